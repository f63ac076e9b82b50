#version 100
#include "precision.sh"
void main() {
    gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0);
}
