// Texture axes of a face: textures stand upright on walls and run east/north on floors and ceilings.
#include <cmath>

#include "build.h"

namespace levc {

TexAxes texture_axes(Vec3 n, const Mapping& m) {
  // v runs down the face as a viewer inside the cell sees it, u to the viewer's right (v x n).
  Vec3 v;
  if (n.y > 0.999) v = {0, 0, -1};        // floor: seen from above at yaw 0, north is up the screen
  else if (n.y < -0.999) v = {0, 0, 1};   // ceiling: seen from below, north is down the screen
  else v = normalised(Vec3{0, -1, 0} + n * n.y);
  Vec3 u = cross(v, n);
  double a = m.rotate * (3.14159265358979323846 / 180.0);
  double c = std::cos(a), s = std::sin(a);
  TexAxes axes;
  axes.u_axis = u * c + v * s;
  axes.v_axis = v * c - u * s;
  axes.normal = n;
  axes.mapping = m;
  return axes;
}

void texel_of(const TexAxes& a, Vec3 p, double* s, double* t) {
  *s = dot(p, a.u_axis) / a.mapping.scale_u + a.mapping.offset_u;
  *t = dot(p, a.v_axis) / a.mapping.scale_v + a.mapping.offset_v;
}

Vec3 point_of(const TexAxes& a, double d, double s, double t) {
  return a.u_axis * ((s - a.mapping.offset_u) * a.mapping.scale_u) +
         a.v_axis * ((t - a.mapping.offset_v) * a.mapping.scale_v) + a.normal * d;
}

}  // namespace levc
