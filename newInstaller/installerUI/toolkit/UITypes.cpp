/*
 * Builds and multiplies the toolkit's column-major matrices for column vectors, so in a product a
 * * b the right-hand b acts on a point first.
 */
#include "newInstaller/installerUI/toolkit/UITypes.h"

#include <cmath>

Mat4 Mat4::operator*(const Mat4& right) const {
    Mat4 product;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += at(row, k) * right.at(k, column);
            product.m[column * 4 + row] = sum;
        }
    }
    return product;
}

Mat4 Mat4::translation(float x, float y, float z) {
    Mat4 t;
    // Elements 12 to 14 are the fourth column, where OpenGL keeps the translation.
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    return t;
}

Mat4 Mat4::scaling(float x, float y, float z) {
    Mat4 s;
    s.m[0] = x;
    s.m[5] = y;
    s.m[10] = z;
    return s;
}

Mat4 Mat4::rotationZ(float degrees) {
    const double radians = static_cast<double>(degrees) * 3.14159265358979323846 / 180.0;
    const float c = static_cast<float>(std::cos(radians));
    const float s = static_cast<float>(std::sin(radians));
    Mat4 r;
    // For 90 degrees c is about 0 and s is 1, so the point (1, 0) goes to (0, 1).
    r.m[0] = c;
    r.m[1] = s;
    r.m[4] = -s;
    r.m[5] = c;
    return r;
}
