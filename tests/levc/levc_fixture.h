// Helpers for the level compiler tests: a tiny texture file, compiling to a parsed level, face geometry.
#pragma once
#include <string>
#include <vector>

#include "level.h"

// The texture names every test source may use.
const std::vector<std::string>& test_texture_names();
// Writes a texture file holding only a directory of the test names; returns its path.
std::string write_test_texture_file();
// Compiles source text and parses the written bytes back; fails the test (ADD_FAILURE) on errors.
bool compile_to_level(const std::string& source, levc::Level* level, std::string* error = nullptr);
// Corner positions of face f in file order.
levc::Poly face_corners(const levc::Level& level, int f);
// Area of face f.
double face_area(const levc::Level& level, int f);
// Light-map sample (i, j) of face f: red, green, blue.
void sample_rgb(const levc::Level& level, int f, int i, int j, int rgb[3]);
// World position of surface texel (u, v) of face f (from its corners' texture coordinates).
levc::Vec3 surface_point(const levc::Level& level, int f, double u, double v);
// Index of the face of cell c whose normal is n and whose polygon contains point p, or -1.
int face_at(const levc::Level& level, int c, levc::Vec3 n, levc::Vec3 p);
