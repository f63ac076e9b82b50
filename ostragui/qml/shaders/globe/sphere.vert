#include "../precision.sh"
uniform mat4 u_modelViewMatrix;
uniform mat4 u_projectionMatrix;
uniform mat4 u_normalMatrix;
attribute vec4 a_position;
attribute vec4 a_normal;
varying vec3 v_normal;       // object space: the cube-map lookup
varying vec3 v_edge_normal;  // eye space: the rim
varying vec3 v_position;     // eye space

void main() {
    vec4 eyePosition = u_modelViewMatrix * a_position;
    v_normal = a_normal.xyz;
    v_edge_normal = normalize((u_normalMatrix * vec4(a_normal.xyz, 0.0)).xyz);
    v_position = eyePosition.xyz;
    gl_Position = u_projectionMatrix * eyePosition;
}
