// The plan of a level seen from above, as a PNG: cell outlines, portals by kind, lights, the
// player start and the source's viewpoints, with a scale bar and a key to the colours. North
// (+z) is up, east (+x) right.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "image/png_file.h"
#include "input_file.h"
#include "levc.h"
#include "level.h"
#include "map_legend.h"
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

// The key under the map names every colour above but the background and the bar's.
const std::vector<LegendEntry> LEGEND = {
    {OUTLINE.r, OUTLINE.g, OUTLINE.b, true, "CELL"},
    {OPEN_PORTAL.r, OPEN_PORTAL.g, OPEN_PORTAL.b, true, "OPEN PORTAL"},
    {GLASS.r, GLASS.g, GLASS.b, true, "GLASS PORTAL"},
    {MIRROR.r, MIRROR.g, MIRROR.b, true, "MIRROR"},
    {SKY_PORTAL.r, SKY_PORTAL.g, SKY_PORTAL.b, true, "SKY PORTAL"},
    {START.r, START.g, START.b, false, "PLAYER START"},
    {VIEWPOINT.r, VIEWPOINT.g, VIEWPOINT.b, false, "VIEWPOINT"},
    {DYNAMIC.r, DYNAMIC.g, DYNAMIC.b, false, "DYNAMIC LIGHT"},
};
const int BAR_ROOM = 24;  // rows between the drawing's bottom margin and the key, for the scale bar

struct Canvas {
  int width, height;
  std::vector<uint8_t> rgb;
  double scale;       // pixels per level unit
  double x0, z1;      // level x at pixel column 0, level z at pixel row 0
  int bar_y;          // pixel row of the scale bar, under the drawing; the key follows it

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

// The source's lights (parsed) and the viewpoints of its header.
bool read_map_source(const char* source_file, Source* source, std::vector<Viewpoint>* viewpoints,
                     std::string* error) {
  std::string src;
  if (!read_input_text(source_file, "cannot read source", &src, error)) return false;
  if (!parse_source(src, source_file, source, error)) return false;
  *viewpoints = header_viewpoints(src);
  return true;
}

Vec3 corner(const Level& level, const Face& face, int k) {
  return level.vertices[level.vert_infos[face.first_corner + k].vertex];
}

// Sky cells are drawn around the camera, not where they stand: they are left out.
std::vector<bool> sky_cells(const Level& level) {
  std::vector<bool> sky(level.cells.size(), false);
  for (size_t c = 0; c < level.cells.size(); c++) {
    const Cell& cell = level.cells[c];
    for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++)
      if (level.faces[f].flags & FACE_SKY) sky[c] = true;
  }
  return sky;
}

// The drawing's extent: the corners of the cells' faces (not the stored bounding boxes,
// which a file need not fill in), finite ones only; a blank canvas that holds it.
bool make_canvas(const char* lev_file, const Level& level, const std::vector<bool>& sky, Canvas* canvas,
                 std::string* error) {
  double lo_x = 1e300, hi_x = -1e300, lo_z = 1e300, hi_z = -1e300;
  for (size_t c = 0; c < level.cells.size(); c++) {
    if (sky[c]) continue;
    const Cell& cell = level.cells[c];
    for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++)
      for (int k = 0; k < level.faces[f].corner_count; k++) {
        Vec3 v = corner(level, level.faces[f], k);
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
  canvas->scale = (MAP_SIDE - 2 * MARGIN) / span;
  canvas->width = static_cast<int>(std::ceil((hi_x - lo_x) * canvas->scale)) + 2 * MARGIN;
  int drawing = static_cast<int>(std::ceil((hi_z - lo_z) * canvas->scale)) + 2 * MARGIN;
  canvas->bar_y = drawing + 8;
  canvas->height = drawing + BAR_ROOM + legend_height(LEGEND, canvas->width, MARGIN);
  canvas->x0 = lo_x;
  canvas->z1 = hi_z;
  canvas->rgb.resize(static_cast<size_t>(canvas->width) * canvas->height * 3);
  for (size_t i = 0; i < canvas->rgb.size(); i += 3)
    canvas->rgb[i] = BACKGROUND.r, canvas->rgb[i + 1] = BACKGROUND.g, canvas->rgb[i + 2] = BACKGROUND.b;
  return true;
}

// Each cell's outline: the convex outline of its corners seen from above.
void draw_outlines(const Level& level, const std::vector<bool>& sky, Canvas* canvas) {
  for (size_t c = 0; c < level.cells.size(); c++) {
    if (sky[c]) continue;
    const Cell& cell = level.cells[c];
    std::vector<std::pair<double, double>> points;
    for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++)
      for (int k = 0; k < level.faces[f].corner_count; k++) {
        Vec3 v = corner(level, level.faces[f], k);
        if (std::isfinite(v.x) && std::isfinite(v.z)) points.push_back({v.x, v.z});  // NaN would break the sort
      }
    std::vector<std::pair<double, double>> ring = outline(points);
    for (size_t k = 0; k < ring.size(); k++) {
      auto a = ring[k], b = ring[(k + 1) % ring.size()];
      canvas->world_line(a.first, a.second, b.first, b.second, OUTLINE, 1);
    }
  }
}

// Portals over the outlines, each kind in its colour; a portal seen edge-on is a thick line.
// Seen from above, a floor's or ceiling's edges lie on its cell's walls, so faces seen
// face-on are drawn first and walls seen edge-on over them; within each, sky portals first
// and mirrors last. A wall's own kind then shows whichever cell's faces come first.
void draw_portals(const Level& level, const std::vector<bool>& sky, Canvas* canvas) {
  const Rgb KINDS[] = {SKY_PORTAL, OPEN_PORTAL, GLASS, MIRROR};
  auto kind_of = [&](int c, const Face& face) {
    return face.portal_cell == c              ? 3
           : sky[face.portal_cell]            ? 0
           : (face.flags & FACE_TRANSLUCENT)  ? 2
                                              : 1;
  };
  for (int edge_on = 0; edge_on < 2; edge_on++)
    for (int kind = 0; kind < 4; kind++)
      for (size_t c = 0; c < level.cells.size(); c++) {
        if (sky[c]) continue;
        const Cell& cell = level.cells[c];
        for (int f = cell.first_face; f < cell.first_face + cell.face_count; f++) {
          const Face& face = level.faces[f];
          if (face.portal_cell < 0 || kind_of(static_cast<int>(c), face) != kind) continue;
          if ((std::fabs(face.normal.y) <= 0.5) != (edge_on == 1)) continue;
          for (int k = 0; k < face.corner_count; k++) {
            Vec3 a = corner(level, face, k), b = corner(level, face, (k + 1) % face.corner_count);
            canvas->world_line(a.x, a.z, b.x, b.z, KINDS[kind], 3);
          }
        }
      }
}

// The source's lights in their colours, its viewpoints, the dynamic lights and the player start.
void draw_markers(const Level& level, const Source& source, const std::vector<Viewpoint>& viewpoints,
                  Canvas* canvas) {
  for (const SourceLight& light : source.lights) {
    double top = std::max({light.colour[0], light.colour[1], light.colour[2], 1.0});
    Rgb c{static_cast<uint8_t>(255 * light.colour[0] / top), static_cast<uint8_t>(255 * light.colour[1] / top),
          static_cast<uint8_t>(255 * light.colour[2] / top)};
    canvas->disc(canvas->px(light.position.x), canvas->py(light.position.z), 5, {0, 0, 0});
    canvas->disc(canvas->px(light.position.x), canvas->py(light.position.z), 4, c);
  }
  for (const Viewpoint& v : viewpoints) canvas->facing(v.x, v.z, v.yaw, VIEWPOINT);
  for (const Entity& e : level.entities) {
    if (e.kind == DYNAMIC_LIGHT) canvas->disc(canvas->px(e.position.x), canvas->py(e.position.z), 3, DYNAMIC);
    if (e.kind == PLAYER_START) canvas->facing(e.position.x, e.position.z, 0.0, START);  // the camera starts at yaw 0
  }
}

// Scale bar: a round length (1, 2 or 5 times a power of ten) near a fifth of the width; returns it.
double draw_scale_bar(Canvas* canvas) {
  double want = (canvas->width - 2 * MARGIN) / canvas->scale / 5;
  double bar = std::pow(10.0, std::floor(std::log10(want)));
  if (bar * 5 <= want) bar *= 5;
  else if (bar * 2 <= want) bar *= 2;
  double bx = MARGIN, by = canvas->bar_y, bw = bar * canvas->scale;
  canvas->line(bx, by, bx + bw, by, BAR, 3);
  canvas->line(bx, by - 6, bx, by + 6, BAR, 2);
  canvas->line(bx + bw, by - 6, bx + bw, by + 6, BAR, 2);
  return bar;
}

}  // namespace

}  // namespace levc

bool levc_map(const char* lev_file, const char* png_file, const char* source_file, std::string* text,
              std::string* error) {
  using namespace levc;
  Level level;
  if (!read_level_file(lev_file, &level, error)) return false;
  Source source;
  std::vector<Viewpoint> viewpoints;
  if (source_file && !read_map_source(source_file, &source, &viewpoints, error)) return false;
  std::vector<bool> sky = sky_cells(level);
  Canvas canvas;
  if (!make_canvas(lev_file, level, sky, &canvas, error)) return false;
  draw_outlines(level, sky, &canvas);
  draw_portals(level, sky, &canvas);
  draw_markers(level, source, viewpoints, &canvas);
  double bar = draw_scale_bar(&canvas);
  draw_legend(LEGEND, MARGIN, canvas.bar_y + 16, canvas.width, canvas.height, &canvas.rgb);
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
