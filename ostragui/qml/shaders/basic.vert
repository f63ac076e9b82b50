#include "precision.sh"
uniform mat4 u_modelViewMatrix;
uniform mat4 u_projectionMatrix;
uniform vec4 u_backgroundColor;
attribute vec4 a_position;
attribute vec2 a_uv;
varying vec4 v_backgroundColor;
varying vec4 v_position;
varying vec2 v_uv;

void main() {
    v_backgroundColor = u_backgroundColor;
    v_position = a_position;
    v_uv = a_uv;
    gl_Position = u_projectionMatrix * u_modelViewMatrix * a_position;
}
