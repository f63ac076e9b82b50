#include "precision.sh"
uniform sampler2D s_texture1;
uniform vec2 u_resolution;
varying vec2 v_uv;
void main() {
    gl_FragColor = 0.5 * texture2D(s_texture1, v_uv) + 0.25 * texture2D(s_texture1, v_uv - u_resolution)
        + 0.25 * texture2D(s_texture1, v_uv + u_resolution);
}
