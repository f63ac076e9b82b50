#include "precision.sh"
uniform sampler2D s_texture1;
uniform float u_opacity;
varying vec2 v_uv;
void main() {
    gl_FragColor = texture2D(s_texture1, v_uv) * u_opacity;
}
