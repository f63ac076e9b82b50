#include "precision.sh"
uniform sampler2D s_texture1;
varying vec2 v_uv;
varying vec4 v_foregroundColor;
void main() {
    float a = v_foregroundColor.a * texture2D(s_texture1, v_uv).r;
    gl_FragColor = vec4(v_foregroundColor.rgb * a, a);
}
