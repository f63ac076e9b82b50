#include "precision.sh"
#include "utils.frag"
uniform sampler2D s_texture1;  // icon
uniform sampler2D s_texture2;  // shape
varying vec4 v_backgroundColor;
varying vec4 v_foregroundColor;
varying vec2 v_uv;

// A coloured disc with a coloured icon on top.
void main() {
    float backgroundAlpha = v_backgroundColor.a * texture2D(s_texture2, v_uv).r;
    float foregroundAlpha = v_foregroundColor.a * texture2D(s_texture1, v_uv).r;
    vec4 background = premultiply(vec4(v_backgroundColor.rgb, backgroundAlpha));
    vec4 foreground = premultiply(vec4(v_foregroundColor.rgb, foregroundAlpha));
    gl_FragColor = blend(background, foreground, foregroundAlpha);
}
