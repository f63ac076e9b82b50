#include "precision.sh"
// Up to 24 sprites per draw call; each vertex picks its sprite by its instance id.
uniform mat4 u_modelMatrix[24];
uniform vec4 u_backgroundColors[24];
uniform vec4 u_foregroundColors[24];
uniform mat4 u_viewMatrix;
uniform mat4 u_projectionMatrix;
attribute highp float a_instanceId;
attribute vec3 a_position;
attribute vec2 a_uv;
varying vec4 v_position;
varying vec4 v_backgroundColor;
varying vec4 v_foregroundColor;
varying vec2 v_uv;

void main() {
    int id = int(a_instanceId);
    v_position = vec4(a_position, 1.0);
    v_backgroundColor = u_backgroundColors[id];
    v_foregroundColor = u_foregroundColors[id];
    v_uv = a_uv;
    gl_Position = u_projectionMatrix * u_viewMatrix * u_modelMatrix[id] * v_position;
}
