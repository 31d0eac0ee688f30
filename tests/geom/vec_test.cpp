/*
 * Pins down the vector and matrix functions where a rewrite could change results unnoticed: the
 * order of floating-point sums, the row-vector layout of matrices, the sign of each rotation and
 * the order in which a view matrix is multiplied. Simple algebra is compared with a small
 * tolerance, and the order-sensitive cases with exact equality.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geom/vec.h"

namespace {

// The tolerance is absolute. It is needed because cos(M_PI / 2) comes out near 6e-17 and not as
// zero.
void expect_vec(const Vec3& v, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST(Vec, DotAddsXLast)
{
    // (y*y' + z*z') + x*x': -1e16 + 1 rounds to -1e16, so the sum is 0; adding x first would give 1.
    Vec3 a{1e16, -1e16, 1.0};
    Vec3 b{1.0, 1.0, 1.0};
    // Doubles near 1e16 lie 2 apart, so the added 1 is lost; exact equality is what makes the
    // order visible.
    EXPECT_EQ(vec_dot(&a, &b), 0.0);
    Vec3 c{2, 3, 4};
    EXPECT_EQ(vec_dot(&c, &c), 29.0);
}

TEST(Vec, LengthSumsYAndZFirst)
{
    Vec3 v{3, 4, 12};
    // 16 + 144 + 9 = 169, whose root is whole.
    EXPECT_DOUBLE_EQ(vec_length(&v), 13.0);
    Vec3 a{1, 2, 3}, b{4, 6, 3};
    EXPECT_DOUBLE_EQ(vec_distance(&a, &b), 5.0);
}

TEST(Vec, CrossAddSubScaleDiv)
{
    Vec3 x{1, 0, 0}, y{0, 1, 0}, out;
    vec_cross(&x, &y, &out);
    expect_vec(out, 0, 0, 1);
    Vec3 a{1, 2, 3}, b{10, 20, 30};
    vec_add(&a, &b, &out);
    expect_vec(out, 11, 22, 33);
    vec_sub(&b, &a, &out);
    expect_vec(out, 9, 18, 27);
    vec_scale(&a, -2, &out);
    expect_vec(out, -2, -4, -6);
    vec_div(&b, 10, &out);
    expect_vec(out, 1, 2, 3);
    vec_normalise(&b, &out);
    EXPECT_NEAR(vec_length(&out), 1.0, 1e-15);
}

TEST(Vec, OutputsMayAliasInputs)
{
    Vec3 a{1, 2, 3}, b{1, 1, 1};
    vec_add(&a, &b, &a);
    expect_vec(a, 2, 3, 4);
    vec_scale(&a, 2, &a);
    expect_vec(a, 4, 6, 8);
    Mat3 r;
    mat_rotate_z(M_PI / 2, &r);
    Vec3 p{1, 0, 0};
    // The transform has to read all of p before writing it: if the new x, about 0, were stored
    // first, y would come out as 0 instead of 1.
    vec_transform(&p, &r, &p);
    expect_vec(p, 0, 1, 0);
}

TEST(Vec, PrintFormat)
{
    Vec3 v{1.5, -2, 0};
    testing::internal::CaptureStdout();
    vec_print(&v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "{1.500000,-2.000000,0.000000}\n");
}

TEST(Mat, TransformOfUnitXIsRowZero)
{
    Mat3 m{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    Vec3 x{1, 0, 0}, out;
    // Vectors are rows multiplied from the left, so unit x picks m[0..2] and unit z picks m[6..8].
    // A column convention would give 1, 4, 7 here.
    vec_transform(&x, &m, &out);
    expect_vec(out, 1, 2, 3);
    Vec3 z{0, 0, 1};
    vec_transform(&z, &m, &out);
    expect_vec(out, 7, 8, 9);
}

TEST(Mat, RotateXQuarterTurn)
{
    Mat3 r;
    mat_rotate_x(M_PI / 2, &r);
    Vec3 y{0, 1, 0}, z{0, 0, 1}, out;
    vec_transform(&y, &r, &out);
    expect_vec(out, 0, 0, 1);
    vec_transform(&z, &r, &out);
    expect_vec(out, 0, -1, 0);
}

TEST(Mat, RotationsMapAxesAsDocumented)
{
    // About y, (x, y, z) -> (x cos + z sin, y, z cos - x sin).
    double a = 0.3;
    Mat3 r;
    mat_rotate_y(a, &r);
    Vec3 p{1, 2, 3}, out;
    vec_transform(&p, &r, &out);
    expect_vec(out, 1 * std::cos(a) + 3 * std::sin(a), 2, 3 * std::cos(a) - 1 * std::sin(a));
    mat_rotate_z(a, &r);
    vec_transform(&p, &r, &out);
    expect_vec(out, 1 * std::cos(a) - 2 * std::sin(a), 1 * std::sin(a) + 2 * std::cos(a), 3);
}

TEST(Mat, MulIsRowTimesColumn)
{
    Mat3 a{{1, 2, 0, 0, 1, 0, 0, 0, 1}};
    Mat3 b{{1, 0, 0, 3, 1, 0, 0, 0, 2}};
    Mat3 out;
    mat_mul(&a, &b, &out);
    // The first element tells the order of the operands: row (1, 2, 0) times column (1, 3, 0) is
    // 7, while b times a would give 1.
    const double want[9] = {7, 2, 0, 3, 1, 0, 0, 0, 2};
    for (int i = 0; i < 9; i++)
        EXPECT_DOUBLE_EQ(out.m[i], want[i]) << i;
}

TEST(ViewMatrix, ZeroAnglesGiveIdentity)
{
    Mat3 m;
    make_view_matrix(0, 0, 0, &m);
    // Indices 0, 4 and 8 are the diagonal. A negative zero elsewhere still passes, as it compares
    // equal to 0.0.
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(m.m[i], (i % 4 == 0) ? 1.0 : 0.0) << i;
}

TEST(ViewMatrix, YawLooksAlongMinusSinCos)
{
    for (double yaw : {0.0, 0.5, 1.7, 3.0, -2.2}) {
        Mat3 m;
        make_view_matrix(0, yaw, 0, &m);
        // At yaw 0 this is +z, and a positive yaw swings it towards -x. The view matrix must bring
        // it back to +z, the forward axis of view space.
        Vec3 dir{-std::sin(yaw), 0, std::cos(yaw)}, out;
        vec_transform(&dir, &m, &out);
        expect_vec(out, 0, 0, 1, 1e-12);
    }
}

TEST(ViewMatrix, IsRyTimesRxTimesRz)
{
    double pitch = 0.4, yaw = 1.1, roll = -0.7;
    Mat3 rx, ry, rz, t, want, got;
    mat_rotate_x(pitch, &rx);
    mat_rotate_y(yaw, &ry);
    mat_rotate_z(roll, &rz);
    // Rx times Rz is formed first and Ry is put on its left. The comparison is exact, so another
    // grouping, though equal in algebra, could fail by rounding. With row vectors this means yaw
    // acts first, then pitch, then roll.
    mat_mul(&rx, &rz, &t);
    mat_mul(&ry, &t, &want);
    make_view_matrix(pitch, yaw, roll, &got);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(got.m[i], want.m[i]) << i;
}

}  // namespace
