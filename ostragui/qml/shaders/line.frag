#include "precision.sh"
varying vec4 v_backgroundColor;
varying vec4 v_position;

// Edges of the trackers graph: the colour arrives premultiplied.
void main() {
    gl_FragColor = v_backgroundColor;
}
