#include "precision.sh"
uniform vec4 u_foregroundColor;
varying vec2 v_uv;
void main() {
    gl_FragColor = u_foregroundColor;
}
