#include "../precision.sh"
#include "../utils.frag"
uniform vec4 u_foregroundColor;
void main() {
    gl_FragColor = premultiply(u_foregroundColor);
}
