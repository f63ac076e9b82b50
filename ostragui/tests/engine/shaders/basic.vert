#include "precision.sh"
attribute vec3 a_position;
attribute vec2 a_uv;
uniform mat4 u_projectionMatrix;
uniform mat4 u_modelViewMatrix;
varying vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = u_projectionMatrix * u_modelViewMatrix * vec4(a_position, 1.0);
}
