#include "../precision.sh"
#include "../utils.frag"
uniform samplerCube s_texture1;   // brightness is land
uniform vec4 u_foregroundColor;   // land, not premultiplied
uniform vec4 u_backgroundColor;   // ocean, premultiplied
uniform vec4 u_borderColor;
uniform float u_borderWidth;
varying vec3 v_normal;
varying vec3 v_edge_normal;
varying vec3 v_position;

void main() {
    float intensity = textureCube(s_texture1, v_normal).r;
    float eased = -intensity * (intensity - 2.0);
    vec4 land = premultiply(vec4(u_foregroundColor.rgb, u_foregroundColor.a * eased));
    vec4 color = blend(u_backgroundColor, land, land.a);
    float rim = dot(normalize(v_edge_normal), -normalize(v_position));
    // A select, not an if: llvmpipe runs a branch after the cube lookup about three times
    // slower than the whole shader without it. A zero width leaves the colour as it is.
    float inner = u_borderWidth > 0.0 ? clamp(rim / u_borderWidth, 0.0, 1.0) : 1.0;
    color = mix(premultiply(u_borderColor), color, inner);
    // A soft silhouette: transparent towards the rim.
    gl_FragColor = color * clamp(rim / 0.25, 0.0, 1.0);
}
