#include "precision.sh"
uniform sampler2D s_texture1;
varying vec2 v_uv;
varying vec4 v_foregroundColor;
varying vec4 v_backgroundColor;
void main() {
    gl_FragColor = v_foregroundColor + v_backgroundColor * texture2D(s_texture1, v_uv).a;
}
