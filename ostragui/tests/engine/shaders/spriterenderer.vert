#include "precision.sh"
attribute float a_instanceId;
attribute vec3 a_position;
attribute vec2 a_uv;
uniform mat4 u_modelMatrix[24];
uniform vec4 u_foregroundColors[24];
uniform vec4 u_backgroundColors[24];
uniform mat4 u_viewMatrix;
uniform mat4 u_projectionMatrix;
varying vec2 v_uv;
varying vec4 v_foregroundColor;
varying vec4 v_backgroundColor;
void main() {
    int id = int(a_instanceId);
    v_uv = a_uv;
    v_foregroundColor = u_foregroundColors[id];
    v_backgroundColor = u_backgroundColors[id];
    gl_Position = u_projectionMatrix * u_viewMatrix * u_modelMatrix[id] * vec4(a_position, 1.0);
}
