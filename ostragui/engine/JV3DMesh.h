#pragma once
// The geometry of a renderable and the builders of the two stock meshes. Plain data.
#include <cstdint>
#include <vector>

struct JV3DMesh {
    std::vector<float> positions;  // 3 per vertex
    std::vector<uint16_t> indices;  // 3 per triangle
    std::vector<float> uvs;         // 2 per vertex
    std::vector<float> normals;     // 3 per vertex
    int indexCount = 0;
    float radius = 0;

    void makeQuad(float size, float cx, float cy, float z);
    bool makeSphere(int segments, float radius);
};
