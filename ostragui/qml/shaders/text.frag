#include "precision.sh"
uniform sampler2D s_texture;  // glyph coverage in red
varying vec4 v_foregroundColor;
varying vec2 v_uv;

void main() {
    float alpha = v_foregroundColor.a * texture2D(s_texture, v_uv).r;
    gl_FragColor = vec4(v_foregroundColor.rgb * alpha, alpha);
}
