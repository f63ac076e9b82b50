#include "precision.sh"
#include "utils.frag"
varying vec4 v_backgroundColor;

void main() {
    gl_FragColor = premultiply(v_backgroundColor);
}
