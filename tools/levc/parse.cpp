// Reads the level source text (format in docs/level-format.md) into a Source.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "hull.h"
#include "source.h"

namespace levc {

namespace {

// Turns the text into cells and loose statements line by line, stopping at the first error.
// parse_source splits a line into tokens, takes the first word as the statement, and the helpers
// consume the rest through one shared cursor, pos. Each helper returns false once it has recorded
// an error, so calls chain with && and a failure skips the rest. Only a cell spans several lines:
// while one is open, lines are read as its points or side rules until 'end'.
struct Parser {
  const std::string* name;
  int line = 0;
  std::vector<std::string> tokens;
  size_t pos = 0;
  std::string error;

  // Keeps the first message only, so a later failure cannot hide the cause. Returning false lets
  // callers write return p.fail(...). The message goes through shown because it often quotes
  // tokens straight from the text.
  bool fail(const std::string& message) {
    if (error.empty()) error = *name + ":" + std::to_string(line) + ": " + shown(message);
    return false;
  }
  bool at_end() const { return pos >= tokens.size(); }
  // Does not check the end: call at_end first.
  const std::string& peek() const { return tokens[pos]; }

  bool word(std::string* out, const char* what) {
    if (at_end()) return fail(std::string("missing ") + what);
    *out = tokens[pos++];
    return true;
  }
  static bool to_number(const std::string& s, double* out) {
    if (s.empty()) return false;
    // strtod sets errno on a range error but never clears it, so an old value would make a good
    // number look bad.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // Leftover characters ("12x"), overflow ("1e999") and the "inf" and "nan" that strtod itself
    // accepts are all refused, so later range checks see finite values only.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
  }
  bool number(double* out, const char* what) {
    if (at_end()) return fail(std::string("missing ") + what);
    if (!to_number(tokens[pos], out)) return fail(std::string("expected a number for ") + what + ", found '" + tokens[pos] + "'");
    // The cursor moves only after success, so the message above can still quote the bad token.
    pos++;
    return true;
  }
  // A number within lo..hi; one outside is named with its range.
  bool number_in(double* out, const char* what, double lo, double hi) {
    // Both ends of the range are allowed. A value outside it has already been stored in *out when
    // this returns false.
    if (!number(out, what)) return false;
    if (*out < lo || *out > hi)
      return fail(std::string(what) + " must be from " + number_text(lo) + " to " + number_text(hi) + ", not " +
                  number_text(*out));
    return true;
  }
  // Looks ahead without consuming, which is how optional numbers are told from a following option
  // word.
  bool next_is_number() const {
    double v;
    return !at_end() && to_number(tokens[pos], &v);
  }
  bool vec(Vec3* out, const char* what) {
    const double r = MAX_COORDINATE;
    return number_in(&out->x, what, -r, r) && number_in(&out->y, what, -r, r) && number_in(&out->z, what, -r, r);
  }
  bool cell_name(std::string* out) {
    if (!word(out, "cell name")) return false;
    for (char c : *out)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
        return fail("cell name '" + *out + "' may hold only letters, digits, '_' and '-'");
    return true;
  }
  // Catches extra tokens. Statements with a fixed number of fields end with it; those ending in an
  // option list read to the end of the line themselves.
  bool done() {
    if (!at_end()) return fail("unexpected '" + tokens[pos] + "'");
    return true;
  }
};

// Two results: false means a recorded error, while true with *taken false means the word is no
// mapping option and the caller should try it as something else.
bool parse_mapping_option(Parser& p, const std::string& w, Mapping* m, bool* taken) {
  *taken = true;
  if (w == "scale") {
    if (!p.number_in(&m->scale_u, "scale", MIN_SCALE, MAX_SCALE)) return false;
    m->scale_v = m->scale_u;
    // One number scales both axes and two set them apart: "scale 2" gives 2 and 2, "scale 2 3"
    // gives 2 and 3.
    return !p.next_is_number() || p.number_in(&m->scale_v, "scale", MIN_SCALE, MAX_SCALE);
  }
  if (w == "offset")
    return p.number_in(&m->offset_u, "offset", -MAX_OFFSET, MAX_OFFSET) &&
           p.number_in(&m->offset_v, "offset", -MAX_OFFSET, MAX_OFFSET);
  if (w == "rotate") return p.number_in(&m->rotate, "rotate angle", -MAX_ROTATE, MAX_ROTATE);
  *taken = false;
  return true;
}

// 0 means "not a flag", so no flag returned here may have the value 0.
int flag_named(const std::string& w) {
  if (w == "sky") return FACE_SKY;
  if (w == "mirror") return FACE_MIRROR;
  if (w == "translucent") return FACE_TRANSLUCENT;
  if (w == "wobble") return FACE_WOBBLE;
  if (w == "scroll") return FACE_SCROLL;
  if (w == "dimmable") return FACE_DIMMABLE;
  return 0;
}

// TEXTURE [options]; `allowed` limits the flags (portal surfaces take fewer).
bool parse_surface(Parser& p, Surface* s, int allowed, bool allow_portal) {
  s->line = p.line;
  // The first word is the texture whatever it says: in "floor sky sky" the first "sky" is the
  // texture name and the second the flag.
  if (!p.word(&s->texture, "texture name")) return false;
  while (!p.at_end()) {
    std::string w = p.tokens[p.pos++];
    bool taken = false;
    if (!parse_mapping_option(p, w, &s->mapping, &taken)) return false;
    if (taken) continue;
    int flag = flag_named(w);
    if (flag) {
      if (!(flag & allowed)) return p.fail("flag '" + w + "' is not allowed here");
      // Flags add up and repeats do no harm; a repeated mapping option or portal replaces the
      // earlier one.
      s->flags |= flag;
      continue;
    }
    // Only the name is kept here, so a portal may lead to a cell that comes later in the text.
    if (w == "portal" && allow_portal) {
      if (!p.cell_name(&s->portal_to_name)) return false;
      continue;
    }
    return p.fail("unknown face option '" + w + "'");
  }
  return true;
}

bool parse_rule(Parser& p, const std::string& w, SourceCell* cell) {
  SideRule rule;
  rule.line = p.line;
  rule.direction = {0, 0, 0};
  if (w == "all") rule.selector = SEL_ALL;
  else if (w == "floor") rule.selector = SEL_FLOOR;
  else if (w == "ceiling") rule.selector = SEL_CEILING;
  else if (w == "north") rule.selector = SEL_NORTH;
  else if (w == "south") rule.selector = SEL_SOUTH;
  else if (w == "east") rule.selector = SEL_EAST;
  else if (w == "west") rule.selector = SEL_WEST;
  else if (w == "walls") rule.selector = SEL_WALLS;
  else if (w == "dir") {
    rule.selector = SEL_DIR;
    if (!p.vec(&rule.direction, "direction")) return false;
    // Checked before normalising, since a zero vector has no direction to scale to length 1.
    if (length(rule.direction) < 1e-6) return p.fail("direction must not be zero");
    rule.direction = normalised(rule.direction);
  } else {
    return p.fail("unknown side or statement '" + w + "' inside cell '" + cell->name + "'");
  }
  const int face_flags = FACE_SKY | FACE_MIRROR | FACE_TRANSLUCENT | FACE_WOBBLE | FACE_SCROLL | FACE_DIMMABLE;
  if (!parse_surface(p, &rule.surface, face_flags, true)) return false;
  // Rules keep their order in the text, and one is added only once its whole line has been read.
  cell->rules.push_back(rule);
  return true;
}

bool parse_cell_header(Parser& p, SourceCell* cell) {
  cell->line = p.line;
  if (!p.cell_name(&cell->name)) return false;
  std::string kind;
  if (!p.word(&kind, "cell kind (box or hull)")) return false;
  if (kind == "box") {
    Vec3 a, b;
    if (!p.vec(&a, "box corner") || !p.vec(&b, "box corner")) return false;
    // The two corners may be any opposite pair: 4 0 1 and 0 3 5 give lo 0 0 1 and hi 4 3 5.
    cell->lo = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    cell->hi = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    if (cell->hi.x - cell->lo.x < 1e-3 || cell->hi.y - cell->lo.y < 1e-3 || cell->hi.z - cell->lo.z < 1e-3)
      return p.fail("box of cell '" + cell->name + "' has no volume");
    cell->is_box = true;
  } else if (kind == "hull") {
    // A hull has no size on this line; its shape comes from the 'point' lines that follow.
    cell->is_box = false;
  } else {
    return p.fail("cell kind must be box or hull, not '" + kind + "'");
  }
  while (!p.at_end()) {
    std::string w = p.tokens[p.pos++];
    if (w == "dim") cell->flags |= CELL_DIM;
    else if (w == "sky") cell->sky = true;
    else if (w == "dimmable") cell->dimmable = true;
    else return p.fail("unknown cell option '" + w + "'");
  }
  return true;
}

bool parse_pair(Parser& p, CellPair* pair) {
  pair->line = p.line;
  return p.cell_name(&pair->name_a) && p.cell_name(&pair->name_b);
}

// A '#' starts a comment even inside a word, so "ab#c" yields "ab". The viewpoint lines of a
// source's header begin with '#' and thus give no tokens. A carriage return counts as space, so
// CRLF text reads the same.
void split_line(const std::string& text, std::vector<std::string>* tokens) {
  tokens->clear();
  std::string cur;
  for (char c : text) {
    if (c == '#') break;
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!cur.empty()) tokens->push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) tokens->push_back(cur);
}

}  // namespace

// Bytes outside printable ASCII become \xNN, so a tab shows as \x09; a UTF-8 letter shows as one
// escape per byte.
std::string shown(const std::string& text) {
  std::string out;
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);  // as the summary shows names
      out += hex;
    }
  }
  return out;
}

std::string number_text(double v) {
  v += 0.0;  // -0 becomes 0
  char buf[40];
  // Whole numbers are handled apart because %g at precision 1 would print 100 as "1e+02", which
  // reads back equal and would be accepted.
  if (v == std::floor(v) && std::fabs(v) < 1e9) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  // Finds the shortest text that reads back as the same double: 2.5 fails at one digit and passes
  // at two. 17 digits are enough for any finite double.
  for (int precision = 1; precision <= 17; precision++) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

// On failure *error is set and *source may hold what was read up to the bad line, including a
// half-read cell. On success *error is left alone.
bool parse_source(const std::string& text, const std::string& name, Source* source, std::string* error) {
  *source = Source();
  source->name = name;
  Parser p;
  p.name = &name;
  std::istringstream in(text);
  std::string line_text;
  SourceCell* open = nullptr;
  bool ok = true;
  while (ok && std::getline(in, line_text)) {
    // Counted before blank lines are skipped, so messages give the true line, starting from 1.
    p.line++;
    split_line(line_text, &p.tokens);
    p.pos = 0;
    if (p.tokens.empty()) continue;
    std::string w = p.tokens[p.pos++];
    if (open) {
      if (w == "end") {
        ok = p.done();
        open = nullptr;
      } else if (w == "point") {
        Vec3 v;
        if (open->is_box) ok = p.fail("'point' belongs in a hull cell, and '" + open->name + "' is a box");
        else if ((ok = p.vec(&v, "point") && p.done())) {
          open->points.push_back(v);
          open->point_lines.push_back(p.line);
        }
        // Tested after the point is added, so exactly MAX_HULL_POINTS pass and the next one fails
        // on its own line.
        if (ok && open->points.size() > MAX_HULL_POINTS)
          ok = p.fail("a hull holds at most " + std::to_string(MAX_HULL_POINTS) + " points");
      } else if (w == "cell") {
        ok = p.fail("cell '" + open->name + "' is not closed with 'end' before the next cell");
      } else {
        ok = parse_rule(p, w, open);
      }
      continue;
    }
    if (w == "cell") {
      source->cells.emplace_back();
      // Points into the vector, which could move its cells when it grows. That cannot happen while
      // this is in use, because 'cell' is refused until 'end' clears the pointer.
      open = &source->cells.back();
      ok = parse_cell_header(p, open);
    } else if (w == "ambient") {
      double* a = source->ambient;
      ok = p.number_in(&a[0], "ambient level", 0, MAX_AMBIENT);
      // "ambient 0.2" sets all three channels to 0.2. A second number makes the third required, so
      // "ambient 0.2 0.3" fails for want of blue.
      if (ok && p.next_is_number())
        ok = p.number_in(&a[1], "ambient green", 0, MAX_AMBIENT) && p.number_in(&a[2], "ambient blue", 0, MAX_AMBIENT);
      else a[1] = a[2] = a[0];
      ok = ok && p.done();
    } else if (w == "light") {
      SourceLight light;
      light.line = p.line;
      ok = p.vec(&light.position, "light position") &&
           p.number_in(&light.colour[0], "light red", 0, MAX_LIGHT_COLOUR) &&
           p.number_in(&light.colour[1], "light green", 0, MAX_LIGHT_COLOUR) &&
           p.number_in(&light.colour[2], "light blue", 0, MAX_LIGHT_COLOUR) &&
           p.number_in(&light.radius, "light radius", 0, MAX_RADIUS) && p.done();
      // number_in lets its lower end through, so a radius of exactly 0 has to be refused here.
      if (ok && light.radius <= 0) ok = p.fail("light radius must be greater than 0");
      if (ok) source->lights.push_back(light);
    } else if (w == "player_start" || w == "dynamic_light" || w == "entity") {
      SourceEntity e;
      e.line = p.line;
      e.kind = w == "player_start" ? PLAYER_START : DYNAMIC_LIGHT;
      if (w == "entity") {
        std::string kind;
        double k;
        ok = p.word(&kind, "entity kind");
        if (ok && kind == "player_start") e.kind = PLAYER_START;
        else if (ok && kind == "dynamic_light") e.kind = DYNAMIC_LIGHT;
        else if (ok && Parser::to_number(kind, &k) && k >= MIN_KIND && k <= MAX_KIND && k == std::floor(k))
          e.kind = static_cast<int>(k);
        else if (ok)
          ok = p.fail("entity kind must be player_start, dynamic_light or a whole number from -2147483648 to "
                      "2147483647, not '" + kind + "'");
      }
      ok = ok && p.vec(&e.position, "entity position") && p.done();
      if (ok) source->entities.push_back(e);
    } else if (w == "door") {
      SourceDoor door;
      Vec3 a, b;
      ok = parse_pair(p, &door.pair) && p.vec(&a, "door box corner") && p.vec(&b, "door box corner") && p.done();
      door.lo = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
      door.hi = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
      if (ok) source->doors.push_back(door);
    } else if (w == "wall") {
      CellPair pair;
      ok = parse_pair(p, &pair) && p.done();
      if (ok) source->walls.push_back(pair);
    } else if (w == "translucent") {
      SourceWindow window;
      ok = parse_pair(p, &window.pair) &&
           parse_surface(p, &window.surface, FACE_WOBBLE | FACE_SCROLL | FACE_TRANSLUCENT, false);
      // The statement itself implies the flag, so writing "translucent" again among the options is
      // allowed but changes nothing.
      window.surface.flags |= FACE_TRANSLUCENT;
      if (ok) source->windows.push_back(window);
    } else if (w == "end") {
      ok = p.fail("'end' without an open cell");
    } else {
      ok = p.fail("unknown statement '" + w + "'");
    }
  }
  if (ok && open) {
    // The text has run out by now, so the message is pointed back at the line that opened the
    // cell.
    p.line = open->line;
    ok = p.fail("cell '" + open->name + "' is not closed with 'end'");
  }
  if (!ok) *error = p.error;
  return ok;
}

}  // namespace levc
