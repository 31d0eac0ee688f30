#pragma once
// Double-precision 3-vectors and 3x3 matrices. Points are row vectors multiplied on the
// left of a matrix, so the rows of a matrix are the images of the unit axes.

struct Vec3 {
    double x, y, z;
};

// Row-major: element M[r][c] is m[3 * r + c].
struct Mat3 {
    double m[9];
};

double vec_dot(const Vec3* a, const Vec3* b);                 // y*y' + z*z' + x*x' (x added last)
void vec_cross(const Vec3* a, const Vec3* b, Vec3* out);       // out = a x b; out must not alias a or b
void vec_add(const Vec3* a, const Vec3* b, Vec3* out);         // out = a + b; may alias
void vec_sub(const Vec3* a, const Vec3* b, Vec3* out);         // out = a - b; may alias
void vec_scale(const Vec3* v, double s, Vec3* out);            // out = s * v; may alias
void vec_div(const Vec3* v, double s, Vec3* out);              // out = (1 / s) * v: one division; s must not be 0
double vec_length(const Vec3* v);                              // sqrt(y^2 + z^2 + x^2)
void vec_normalise(const Vec3* v, Vec3* out);                  // out = v / |v| (three divisions); v must not be 0
double vec_distance(const Vec3* a, const Vec3* b);             // |a - b|
void vec_print(const Vec3* v);                                 // prints "{%f,%f,%f}\n" to standard output
void vec_transform(const Vec3* v, const Mat3* m, Vec3* out);   // out = v * M (row vector); may alias v
void mat_rotate_x(double angle, Mat3* out);                    // rotation about x
void mat_rotate_y(double angle, Mat3* out);                    // rotation about y (the vertical)
void mat_rotate_z(double angle, Mat3* out);                    // rotation about z (the view axis)
void mat_mul(const Mat3* a, const Mat3* b, Mat3* out);         // out = A * B; out must not alias a or b
void make_view_matrix(double pitch, double yaw, double roll, Mat3* out); // Ry(yaw) * Rx(pitch) * Rz(roll)
