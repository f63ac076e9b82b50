#include "precision.sh"
uniform sampler2D s_texture;
uniform vec2 u_resolution;  // texel size
varying vec2 v_uv;

// Gaussian blur along one axis: a Gaussian of sigma 1 integrated over each texel, normalised
// over the taps.
void main() {
    vec2 step = vec2(u_resolution.x, 0.0);
#ifdef JV_MOBILE
    vec4 sum = texture2D(s_texture, v_uv) * 0.387740399;
    sum += (texture2D(s_texture, v_uv - step) + texture2D(s_texture, v_uv + step)) * 0.244770220;
    sum += (texture2D(s_texture, v_uv - 2.0 * step) + texture2D(s_texture, v_uv + 2.0 * step)) * 0.061359581;
#else
    vec4 sum = texture2D(s_texture, v_uv) * 0.382927525;
    sum += (texture2D(s_texture, v_uv - step) + texture2D(s_texture, v_uv + step)) * 0.241731980;
    sum += (texture2D(s_texture, v_uv - 2.0 * step) + texture2D(s_texture, v_uv + 2.0 * step)) * 0.060597948;
    sum += (texture2D(s_texture, v_uv - 3.0 * step) + texture2D(s_texture, v_uv + 3.0 * step)) * 0.005977077;
    sum += (texture2D(s_texture, v_uv - 4.0 * step) + texture2D(s_texture, v_uv + 4.0 * step)) * 0.000229233;
#endif
    gl_FragColor = vec4(sum.rgb * sum.a, sum.a * sum.a);
}
