/*
 * Does double-precision arithmetic on 3-vectors and 3x3 matrices, storing results through the out
 * pointer or returning a number. Nothing is kept between calls. make_view_matrix combines the
 * three rotation builders through mat_mul, and vec_transform applies a matrix to a vector.
 */
#include "geom/vec.h"

#include <cmath>
#include <cstdio>

double vec_dot(const Vec3* a, const Vec3* b)
{
    return a->y * b->y + a->z * b->z + a->x * b->x;
}

void vec_cross(const Vec3* a, const Vec3* b, Vec3* out)
{
    // out->x is stored while a->x and b->x are still to be read, which is why out must be a
    // separate vector.
    out->x = a->y * b->z - a->z * b->y;
    out->y = a->z * b->x - a->x * b->z;
    out->z = a->x * b->y - a->y * b->x;
}

void vec_add(const Vec3* a, const Vec3* b, Vec3* out)
{
    out->x = a->x + b->x;
    out->y = a->y + b->y;
    out->z = a->z + b->z;
}

void vec_sub(const Vec3* a, const Vec3* b, Vec3* out)
{
    out->x = a->x - b->x;
    out->y = a->y - b->y;
    out->z = a->z - b->z;
}

void vec_scale(const Vec3* v, double s, Vec3* out)
{
    out->x = s * v->x;
    out->y = s * v->y;
    out->z = s * v->z;
}

void vec_div(const Vec3* v, double s, Vec3* out)
{
    // Multiplying by a rounded reciprocal can differ in the last bit from the three divisions
    // vec_normalise makes.
    double k = 1.0 / s;
    out->x = k * v->x;
    out->y = k * v->y;
    out->z = k * v->z;
}

double vec_length(const Vec3* v)
{
    return std::sqrt(v->y * v->y + v->z * v->z + v->x * v->x);
}

void vec_normalise(const Vec3* v, Vec3* out)
{
    double length = vec_length(v);
    out->x = v->x / length;
    out->y = v->y / length;
    out->z = v->z / length;
}

double vec_distance(const Vec3* a, const Vec3* b)
{
    Vec3 d;
    vec_sub(a, b, &d);
    return vec_length(&d);
}

void vec_print(const Vec3* v)
{
    std::printf("{%f,%f,%f}\n", v->x, v->y, v->z);
}

void vec_transform(const Vec3* v, const Mat3* m, Vec3* out)
{
    // Every component is computed before any is stored, so out may be v.
    double x = v->x * m->m[0] + v->y * m->m[3] + v->z * m->m[6];
    double y = v->x * m->m[1] + v->y * m->m[4] + v->z * m->m[7];
    double z = v->x * m->m[2] + v->y * m->m[5] + v->z * m->m[8];
    out->x = x;
    out->y = y;
    out->z = z;
}

void mat_rotate_x(double angle, Mat3* out)
{
    // A quarter turn takes the y axis to z: row 1 becomes (0, 0, 1).
    double c = std::cos(angle), s = std::sin(angle);
    *out = Mat3{{1, 0, 0, 0, c, s, 0, -s, c}};
}

void mat_rotate_y(double angle, Mat3* out)
{
    // A quarter turn takes the z axis to x: row 2 becomes (1, 0, 0).
    double c = std::cos(angle), s = std::sin(angle);
    *out = Mat3{{c, 0, -s, 0, 1, 0, s, 0, c}};
}

void mat_rotate_z(double angle, Mat3* out)
{
    // A quarter turn takes the x axis to y: row 0 becomes (0, 1, 0).
    double c = std::cos(angle), s = std::sin(angle);
    *out = Mat3{{c, s, 0, -s, c, 0, 0, 0, 1}};
}

void mat_mul(const Mat3* a, const Mat3* b, Mat3* out)
{
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            out->m[3 * r + c] = a->m[3 * r + 0] * b->m[0 + c] + a->m[3 * r + 1] * b->m[3 + c] +
                                a->m[3 * r + 2] * b->m[6 + c];
        }
    }
}

void make_view_matrix(double pitch, double yaw, double roll, Mat3* out)
{
    // With row vectors the leftmost matrix acts first, so a point is turned by yaw, then pitch,
    // then roll. The partial product needs its own t because mat_mul cannot write over an operand.
    Mat3 rx, rz, t, ry;
    mat_rotate_x(pitch, &rx);
    mat_rotate_z(roll, &rz);
    mat_mul(&rx, &rz, &t);
    mat_rotate_y(yaw, &ry);
    mat_mul(&ry, &t, out);
}
