#include "../precision.sh"
#include "../utils.frag"
uniform sampler2D s_texture1;  // flag
uniform sampler2D s_texture2;  // pin
varying vec2 v_uv;

void main() {
    // Both pictures are stored straight; blend them premultiplied.
    vec4 pin = premultiply(texture2D(s_texture2, v_uv));
    vec2 flagUv = vec2(v_uv.x * 2.0 - 0.5, v_uv.y * 2.0 - 0.8);
    if (flagUv.x >= 0.0 && flagUv.x <= 1.0 && flagUv.y >= 0.0 && flagUv.y <= 1.0) {
        gl_FragColor = blend(premultiply(texture2D(s_texture1, flagUv)), pin, pin.a);
    } else {
        gl_FragColor = pin;
    }
}
