#include "missing.sh"
#include "precision.sh"
void main() {
    gl_FragColor = vec4(1.0);
}
