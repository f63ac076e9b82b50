#include "precision.sh"
uniform sampler2D s_texture1;
uniform vec4 u_foregroundColor;
varying vec2 v_uv;
void main() {
    gl_FragColor = texture2D(s_texture1, v_uv) + u_foregroundColor;
}
