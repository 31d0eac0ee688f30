// The plan of a level seen from above, as a PNG: cell outlines, portals by kind, lights, the
// player start and the source's viewpoints, with a scale bar. North (+z) is up, east (+x) right.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "image/png_file.h"
#include "levc.h"
#include "level.h"
#include "source.h"

namespace levc {

namespace {

const int MAP_SIDE = 1024;  // the longer side of the drawing, in pixels
const int MARGIN = 24;

struct Rgb {
  uint8_t r, g, b;
};

const Rgb BACKGROUND{24, 24, 28}, OUTLINE{150, 150, 160}, OPEN_PORTAL{60, 220, 80}, GLASS{80, 200, 255},
    MIRROR{240, 80, 220}, SKY_PORTAL{90, 110, 255}, START{255, 255, 255}, VIEWPOINT{255, 160, 40},
    DYNAMIC{255, 240, 60}, BAR{230, 230, 230};

struct Canvas {
  int width, height;
  std::vector<uint8_t> rgb;
  double scale;       // pixels per level unit
  double x0, z1;      // level x at pixel column 0, level z at pixel row 0

  void plot(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    p[0] = c.r, p[1] = c.g, p[2] = c.b;
  }
  double px(double x) const { return (x - x0) * scale + MARGIN; }
  double py(double z) const { return (z1 - z) * scale + MARGIN; }
  // A level file may hold any real (NaN, infinities, 1e300) and a source header's viewpoints
  // any finite one: what lies far off the canvas is not drawn, so every conversion to int fits.
  static bool near(double v) { return std::isfinite(v) && std::fabs(v) < 1e6; }
  void line(double xa, double ya, double xb, double yb, Rgb c, int thick) {
    if (!near(xa) || !near(ya) || !near(xb) || !near(yb)) return;
    double steps = std::ceil(std::max(std::fabs(xb - xa), std::fabs(yb - ya)));
    steps = std::min(std::max(steps, 1.0), 8192.0);
    for (int k = 0; k <= static_cast<int>(steps); k++) {
      double t = k / steps;
      int x = static_cast<int>(std::lround(xa + (xb - xa) * t)), y = static_cast<int>(std::lround(ya + (yb - ya) * t));
      for (int dy = 0; dy < thick; dy++)
        for (int dx = 0; dx < thick; dx++) plot(x + dx - thick / 2, y + dy - thick / 2, c);
    }
  }
  void world_line(double xa, double za, double xb, double zb, Rgb c, int thick) {
    line(px(xa), py(za), px(xb), py(zb), c, thick);
  }
  void disc(double cx, double cy, double r, Rgb c) {
    if (!near(cx) || !near(cy)) return;
    for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; y++)
      for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; x++)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) plot(x, y, c);
  }
  // A marker at level (x, z) with an arrow along the direction a camera of this yaw looks.
  void facing(double x, double z, double yaw, Rgb c) {
    double cx = px(x), cy = py(z);
    if (!near(cx) || !near(cy) || !std::isfinite(yaw)) return;
    double dx = -std::sin(yaw), dz = std::cos(yaw);  // yaw 0 looks along +z, yaw pi/2 along -x
    double ex = cx + dx * 14, ey = cy - dz * 14;
    disc(cx, cy, 3.5, c);
    line(cx, cy, ex, ey, c, 2);
    for (double side : {-1.0, 1.0}) {
      double hx = -dx * 5 + side * dz * 4, hy = dz * 5 + side * dx * 4;
      line(ex, ey, ex + hx, ey + hy, c, 2);
    }
  }
};

// Convex outline of points in the x-z plane (monotone chain).
std::vector<std::pair<double, double>> outline(std::vector<std::pair<double, double>> p) {
  std::sort(p.begin(), p.end());
  p.erase(std::unique(p.begin(), p.end()), p.end());
  if (p.size() < 3) return p;
  auto cross = [](std::pair<double, double> o, std::pair<double, double> a, std::pair<double, double> b) {
    return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
  };
  std::vector<std::pair<double, double>> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); i++) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 1e-9) k--;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 1e-9) k--;
    h[k++] = p[i];
  }
  h.resize(k - 1);
  return h;
}

struct Viewpoint {
  double x, z, yaw;
};

// The viewpoints of a source's header: "#  name x y z pitch yaw roll ..." lines between
// #VIEWPOINTS-BEGIN and #VIEWPOINTS-END (lines that do not read as a pose are skipped).
std::vector<Viewpoint> header_viewpoints(const std::string& text) {
  std::vector<Viewpoint> out;
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("#VIEWPOINTS-BEGIN", 0) == 0) inside = true;
    else if (line.rfind("#VIEWPOINTS-END", 0) == 0) inside = false;
    else if (inside && !line.empty() && line[0] == '#') {
      std::istringstream words(line.substr(1));
      std::string name;
      double v[6];
      if (!(words >> name)) continue;
      bool ok = true;
      for (double& d : v) ok = ok && static_cast<bool>(words >> d) && std::isfinite(d);
      if (ok) out.push_back({v[0], v[2], v[4]});
    }
  }
  return out;
}

}  // namespace

}  // namespace levc

bool levc_map(const char* lev_file, const char* png_file, const char* source_file, std::string* text,
              std::string* error) {
  using namespace levc;
  std::ifstream in(lev_file, std::ios::binary);
  if (!in) {
    *error = std::string(lev_file) + ": cannot open";
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Level level;
  std::string why;
  if (!read_level(bytes.data(), bytes.size(), &level, &why) || !check_level(level, &why)) {
    *error = std::string(lev_file) + ": " + why;
    return false;
  }
  Source source;
  std::vector<Viewpoint> viewpoints;
  if (source_file) {
    std::ifstream sin(source_file, std::ios::binary);
    std::string src((std::istreambuf_iterator<char>(sin)), std::istreambuf_iterator<char>());
    if (!sin.good() && !sin.eof()) {
      *error = std::string(source_file) + ": cannot read source";
      return false;
    }
    if (!parse_source(src, source_file, &source, error)) return false;
    viewpoints = header_viewpoints(src);
  }
  // Sky cells are drawn around the camera, not where they stand: they are left out.
  std::vector<bool> sky(level.cells.size(), false);
  for (size_t c = 0; c < level.cells.size(); c++) {
    const Cell& cell = level.cells[c];
    for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++)
      if (level.faces[f].flags & FACE_SKY) sky[c] = true;
  }
  // The drawing's extent: the corners of the cells' faces (not the stored bounding boxes,
  // which a file need not fill in), finite ones only.
  auto corner = [&](const Face& face, int k) { return level.vertices[level.vert_infos[face.first_corner + k].vertex]; };
  double lo_x = 1e300, hi_x = -1e300, lo_z = 1e300, hi_z = -1e300;
  for (size_t c = 0; c < level.cells.size(); c++) {
    if (sky[c]) continue;
    const Cell& cell = level.cells[c];
    for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++)
      for (int k = 0; k < level.faces[f].corner_count; k++) {
        Vec3 v = corner(level.faces[f], k);
        if (!std::isfinite(v.x) || !std::isfinite(v.z)) continue;
        lo_x = std::min(lo_x, v.x), hi_x = std::max(hi_x, v.x);
        lo_z = std::min(lo_z, v.z), hi_z = std::max(hi_z, v.z);
      }
  }
  if (lo_x > hi_x) {
    *error = std::string(lev_file) + ": the level has no cells to draw";
    return false;
  }
  double span = std::max({hi_x - lo_x, hi_z - lo_z, 1.0});
  if (!std::isfinite(span) || span > 1e12) {
    *error = std::string(lev_file) + ": the level's corners spread too far to draw";
    return false;
  }
  Canvas canvas;
  canvas.scale = (MAP_SIDE - 2 * MARGIN) / span;
  canvas.width = static_cast<int>(std::ceil((hi_x - lo_x) * canvas.scale)) + 2 * MARGIN;
  canvas.height = static_cast<int>(std::ceil((hi_z - lo_z) * canvas.scale)) + 2 * MARGIN + 24;  // room for the bar
  canvas.x0 = lo_x;
  canvas.z1 = hi_z;
  canvas.rgb.resize(static_cast<size_t>(canvas.width) * canvas.height * 3);
  for (size_t i = 0; i < canvas.rgb.size(); i += 3)
    canvas.rgb[i] = BACKGROUND.r, canvas.rgb[i + 1] = BACKGROUND.g, canvas.rgb[i + 2] = BACKGROUND.b;

  for (size_t c = 0; c < level.cells.size(); c++) {
    if (sky[c]) continue;
    const Cell& cell = level.cells[c];
    std::vector<std::pair<double, double>> points;
    for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++)
      for (int k = 0; k < level.faces[f].corner_count; k++) {
        Vec3 v = corner(level.faces[f], k);
        if (std::isfinite(v.x) && std::isfinite(v.z)) points.push_back({v.x, v.z});  // NaN would break the sort
      }
    std::vector<std::pair<double, double>> ring = outline(points);
    for (size_t k = 0; k < ring.size(); k++) {
      auto a = ring[k], b = ring[(k + 1) % ring.size()];
      canvas.world_line(a.first, a.second, b.first, b.second, OUTLINE, 1);
    }
  }
  // Portals over the outlines, each kind in its colour; a portal seen edge-on is a thick line.
  for (size_t c = 0; c < level.cells.size(); c++) {
    if (sky[c]) continue;
    const Cell& cell = level.cells[c];
    for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++) {
      const Face& face = level.faces[f];
      if (face.portal_cell < 0) continue;
      Rgb colour = face.portal_cell == static_cast<int>(c) ? MIRROR
                   : sky[face.portal_cell]                 ? SKY_PORTAL
                   : (face.flags & FACE_TRANSLUCENT)       ? GLASS
                                                           : OPEN_PORTAL;
      for (int k = 0; k < face.corner_count; k++) {
        Vec3 a = corner(face, k), b = corner(face, (k + 1) % face.corner_count);
        canvas.world_line(a.x, a.z, b.x, b.z, colour, 3);
      }
    }
  }
  for (const SourceLight& light : source.lights) {
    double top = std::max({light.colour[0], light.colour[1], light.colour[2], 1.0});
    Rgb c{static_cast<uint8_t>(255 * light.colour[0] / top), static_cast<uint8_t>(255 * light.colour[1] / top),
          static_cast<uint8_t>(255 * light.colour[2] / top)};
    canvas.disc(canvas.px(light.position.x), canvas.py(light.position.z), 5, {0, 0, 0});
    canvas.disc(canvas.px(light.position.x), canvas.py(light.position.z), 4, c);
  }
  for (const Viewpoint& v : viewpoints) canvas.facing(v.x, v.z, v.yaw, VIEWPOINT);
  for (const Entity& e : level.entities) {
    if (e.kind == DYNAMIC_LIGHT) canvas.disc(canvas.px(e.position.x), canvas.py(e.position.z), 3, DYNAMIC);
    if (e.kind == PLAYER_START) canvas.facing(e.position.x, e.position.z, 0.0, START);  // the camera starts at yaw 0
  }
  // Scale bar: a round length (1, 2 or 5 times a power of ten) near a fifth of the width.
  double want = (canvas.width - 2 * MARGIN) / canvas.scale / 5;
  double bar = std::pow(10.0, std::floor(std::log10(want)));
  if (bar * 5 <= want) bar *= 5;
  else if (bar * 2 <= want) bar *= 2;
  double bx = MARGIN, by = canvas.height - 16, bw = bar * canvas.scale;
  canvas.line(bx, by, bx + bw, by, BAR, 3);
  canvas.line(bx, by - 6, bx, by + 6, BAR, 2);
  canvas.line(bx + bw, by - 6, bx + bw, by + 6, BAR, 2);
  if (!write_png_rgb(png_file, canvas.rgb.data(), canvas.width, canvas.height)) {
    *error = std::string(png_file) + ": cannot write the map";
    return false;
  }
  char line[256];
  std::snprintf(line, sizeof line, "%s: %d x %d pixels, 1 pixel = %.3g units, scale bar %s units\n", png_file,
                canvas.width, canvas.height, 1 / canvas.scale, number_text(bar).c_str());
  *text = line;
  return true;
}
