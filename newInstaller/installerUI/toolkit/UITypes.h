#pragma once
// Plain value types of the installer's UI toolkit, copied by value. Positions and sizes are
// scene pixels, origin top left, y down.

struct Vec2 {
    float x = 0;
    float y = 0;
};

struct Color {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;

    bool operator==(const Color& other) const {
        return r == other.r && g == other.g && b == other.b && a == other.a;
    }
    bool operator!=(const Color& other) const { return !(*this == other); }

    static Color white() { return {1, 1, 1, 1}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color red() { return {1, 0, 0, 1}; }
    static Color transparent() { return {0, 0, 0, 0}; }
};

// A 4x4 matrix in OpenGL's column-major order (m[column * 4 + row]).
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Mat4 identity() { return Mat4(); }
    float at(int row, int column) const { return m[column * 4 + row]; }
    Mat4 operator*(const Mat4& right) const;
    static Mat4 translation(float x, float y, float z);
    static Mat4 scaling(float x, float y, float z);
    // About the z axis, counter-clockwise for positive degrees (glRotatef's sense).
    static Mat4 rotationZ(float degrees);
};
