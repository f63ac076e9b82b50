// The quad and sphere meshes.
#include "ostragui/engine/JV3DMesh.h"

#include <algorithm>
#include <cmath>

// Vertices run bottom left, top left, bottom right, top right. Size 2 around the origin spans -1
// to 1.
void JV3DMesh::makeQuad(float size, float cx, float cy, float z) {
    const float h = static_cast<float>(static_cast<double>(size) * 0.5);
    positions = {cx - h, cy - h, z, cx - h, cy + h, z, cx + h, cy - h, z, cx + h, cy + h, z};
    // Both triangles run counter-clockwise seen from +z, which agrees with the normals; a new
    // order has to keep that for face culling.
    indices = {1, 0, 2, 3, 1, 2};
    uvs = {0.0001f, 0.0001f, 0.0001f, 0.9999f, 0.9999f, 0.0001f, 0.9999f, 0.9999f};
    normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    indexCount = 6;
    radius = h;
}

// n must be from 1 to 255: it divides the angles, and 256 x 256 vertices are the most that 16-bit
// indices reach. r must not be 0, as the normals divide by it.
bool JV3DMesh::makeSphere(int n, float r) {
    radius = r;
    // Each row has one vertex more than it has segments, so the last column repeats the first
    // position with u at 1 instead of 0. For n = 4 that is 25 vertices and 96 indices.
    const std::size_t vertices = static_cast<std::size_t>((n + 1) * (n + 1));
    positions.assign(vertices * 3, 0.0f);
    normals.assign(vertices * 3, 0.0f);
    uvs.assign(vertices * 2, 0.0f);
    indices.clear();
    indices.reserve(static_cast<std::size_t>(6 * n * n));
    const float step = 6.2831855f / static_cast<float>(n);
    for (int i = 0; i <= n; ++i) {
        const float rowAngle = static_cast<float>(i) * step;
        const float rho = static_cast<float>(std::sin(static_cast<double>(rowAngle))) * r;
        const float y = static_cast<float>(std::cos(static_cast<double>(rowAngle))) * r;
        for (int j = 0; j <= n; ++j) {
            const float columnAngle = static_cast<float>(j) * step;
            const float x = static_cast<float>(std::sin(static_cast<double>(columnAngle))) * rho;
            const float z = static_cast<float>(std::cos(static_cast<double>(columnAngle))) * rho;
            const std::size_t v = static_cast<std::size_t>(i * (n + 1) + j);
            positions[v * 3] = x;
            positions[v * 3 + 1] = y;
            positions[v * 3 + 2] = z;
            // The centre is the origin, so a position divided by the radius is the unit normal.
            normals[v * 3] = x / r;
            normals[v * 3 + 1] = y / r;
            normals[v * 3 + 2] = z / r;
            uvs[v * 2] = static_cast<float>(j) / static_cast<float>(n);
            uvs[v * 2 + 1] = std::min(static_cast<float>(1 - i) / static_cast<float>(n), 0.0f);
        }
    }
    for (int k = 0; k < n; ++k) {
        for (int l = 0; l < n; ++l) {
            // e is a cell's corner in row k and f the one below it in row k + 1. With n = 4, k = 1
            // and l = 2 they are 7 and 12, giving triangles 7, 12, 13 and 7, 13, 8.
            const auto e = static_cast<uint16_t>(k * (n + 1) + l);
            const auto f = static_cast<uint16_t>((k + 1) * (n + 1) + l);
            indices.insert(indices.end(), {e, f, static_cast<uint16_t>(f + 1), e, static_cast<uint16_t>(f + 1),
                                           static_cast<uint16_t>(e + 1)});
        }
    }
    indexCount = 6 * n * n;
    return true;
}
