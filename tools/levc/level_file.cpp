// Level file writer and careful reader (little-endian, packed records).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "input_file.h"
#include "level.h"
#include "source.h"

namespace levc {

namespace {

// Turns a Level into packed little-endian bytes and back, and decides whether a level that was
// read may be used. Saving goes through write_level and Writer alone. Loading goes from
// read_level_file to read_level, which checks the header and that the sections fit the bytes, then
// to check_level, which tests indices, runs and sizes and ends in check_reals for the
// floating-point values. write_level and read_level share one section and field order, so a change
// to one needs the same change in the other and, if a record grows, in its FILE_..._SIZE constant.
const uint8_t SIGNATURE[4] = {'L', 'E', 'V', 'L'};
const uint8_t VERSION = 1;

// Appends to a vector it does not own, which must outlive it. Bytes are picked out by shifting, so
// the result is the same on a host of either byte order.
struct Writer {
  std::vector<uint8_t>* out;
  void u8(uint8_t v) { out->push_back(v); }
  // Goes through the unsigned type so that the shift brings in zero bits: -1 is written as FF FF,
  // and 258 (0x0102) as 02 01.
  void i16(int16_t v) {
    uint16_t u = static_cast<uint16_t>(v);
    u8(u & 0xFF);
    u8(u >> 8);
  }
  void i32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++) u8((u >> (8 * i)) & 0xFF);
  }
  // Stores the double's bit pattern, low byte first, so that Reader::f64 gets the value back bit
  // for bit.
  void f64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; i++) u8((u >> (8 * i)) & 0xFF);
  }
  void vec(Vec3 v) {
    f64(v.x);
    f64(v.y);
    f64(v.z);
  }
};

// Cursor over bytes it does not own. The read methods do no bounds check of their own: have or
// count must first have shown that the bytes are there.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  // Written as a subtraction because pos + n could wrap around for a large n, while size - pos
  // cannot as long as pos <= size.
  bool have(size_t n) const { return n <= size - pos; }
  uint8_t u8() { return data[pos++]; }
  int16_t i16() {
    uint16_t u = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return static_cast<int16_t>(u);
  }
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would run into the sign bit.
  int32_t i32() {
    uint32_t u = 0;
    for (int i = 0; i < 4; i++) u |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
    pos += 4;
    return static_cast<int32_t>(u);
  }
  double f64() {
    uint64_t u = 0;
    for (int i = 0; i < 8; i++) u |= static_cast<uint64_t>(data[pos + i]) << (8 * i);
    pos += 8;
    double v;
    std::memcpy(&v, &u, 8);
    return v;
  }
  Vec3 vec() {
    Vec3 v;
    v.x = f64();
    v.y = f64();
    v.z = f64();
    return v;
  }
  // Reads a section count and checks that count records of record_size bytes follow.
  bool count(const char* section, size_t record_size, int32_t* n, std::string* error) {
    if (!have(4)) {
      *error = std::string("file ends before the ") + section + " count";
      return false;
    }
    *n = i32();
    // Tested before the cast to unsigned below, which would turn -1 into a huge count and give a
    // misleading message.
    if (*n < 0) {
      *error = std::string("negative ") + section + " count " + std::to_string(*n);
      return false;
    }
    // Runs before the caller resizes its vector, so a false count cannot ask for more records than
    // the input has bytes for. The product is taken in 64 bits, as 2147483647 faces of 62 bytes
    // would overflow 32. With 6000 bytes left, 96 faces (5952 bytes) pass and 97 (6014) fail.
    if (static_cast<uint64_t>(*n) * record_size > size - pos) {
      *error = std::string("file ends inside the ") + section + " section (" + std::to_string(*n) + " records announced)";
      return false;
    }
    return true;
  }
};

}  // namespace

// Each section is a 32-bit count followed by its records. Nothing is validated here: the level
// goes out as it stands, so its counts and indices must already be within the file's limits.
std::vector<uint8_t> write_level(const Level& level) {
  std::vector<uint8_t> bytes;
  Writer w{&bytes};
  for (uint8_t b : SIGNATURE) w.u8(b);
  w.u8(VERSION);
  w.i32(static_cast<int32_t>(level.vertices.size()));
  for (const Vec3& v : level.vertices) w.vec(v);
  w.i32(static_cast<int32_t>(level.faces.size()));
  // A face takes 62 bytes: 24 + 8 for the plane, 2 + 2 for first corner and portal cell, 9 + 1 for
  // name and corner count, 4 x 2 for the light-map sizes and texture origins, 4 + 4 for offset and
  // flags. read_level relies on this sum through FILE_FACE_SIZE.
  for (const Face& f : level.faces) {
    w.vec(f.normal);
    w.f64(f.distance);
    w.i16(f.first_corner);
    w.i16(f.portal_cell);
    // All nine bytes go out, also those after the NUL, so the record keeps its fixed length.
    for (int i = 0; i < 9; i++) w.u8(static_cast<uint8_t>(f.texture_name[i]));
    w.u8(f.corner_count);
    w.i16(f.light_map_cells_u);
    w.i16(f.light_map_cells_v);
    w.i16(f.texture_u_origin);
    w.i16(f.texture_v_origin);
    w.i32(f.light_map_offset);
    w.i32(f.flags);
  }
  w.i32(static_cast<int32_t>(level.cells.size()));
  for (const Cell& c : level.cells) {
    w.i16(c.first_face);
    w.i16(c.face_count);
    w.i32(c.flags);
    w.vec(c.reserved_a);
    w.vec(c.reserved_b);
  }
  w.i32(static_cast<int32_t>(level.vert_infos.size()));
  for (const VertInfo& vi : level.vert_infos) {
    w.i16(vi.vertex);
    w.f64(vi.u);
    w.f64(vi.v);
  }
  // The count is in samples of four bytes, not in bytes. Rounding down keeps count and data in
  // step: 11 bytes would be announced as 2 samples and written as 8 bytes.
  w.i32(static_cast<int32_t>(level.light_maps.size() / 4));
  bytes.insert(bytes.end(), level.light_maps.begin(), level.light_maps.begin() + (level.light_maps.size() / 4) * 4);
  w.i32(static_cast<int32_t>(level.entities.size()));
  for (const Entity& e : level.entities) {
    w.vec(e.position);
    w.i32(e.kind);
  }
  return bytes;
}

// Checks the structure alone; indices may still point anywhere until check_level has passed them.
// *level is cleared first, and after a failure it holds whatever was read up to then.
bool read_level(const uint8_t* data, size_t size, Level* level, std::string* error) {
  *level = Level();
  Reader r{data, size};
  // Covers the four signature bytes and the version byte, which are then read without another
  // check.
  if (!r.have(5)) {
    *error = "file too short for the header";
    return false;
  }
  if (std::memcmp(data, SIGNATURE, 4) != 0) {
    *error = "not a level file (signature is not LEVL)";
    return false;
  }
  // The comparison looked at data directly, so the cursor has to be moved past the signature by
  // hand.
  r.pos = 4;
  uint8_t version = r.u8();
  if (version != VERSION) {
    *error = "unsupported level file version " + std::to_string(version);
    return false;
  }
  int32_t n;
  // Once count has shown that n records lie ahead, the loop reads without checks; for that to hold
  // it must take exactly FILE_VERTEX_SIZE bytes a record. The other sections follow the same
  // pattern.
  if (!r.count("vertices", FILE_VERTEX_SIZE, &n, error)) return false;
  level->vertices.resize(n);
  for (Vec3& v : level->vertices) v = r.vec();
  if (!r.count("faces", FILE_FACE_SIZE, &n, error)) return false;
  level->faces.resize(n);
  for (Face& f : level->faces) {
    f.normal = r.vec();
    f.distance = r.f64();
    f.first_corner = r.i16();
    f.portal_cell = r.i16();
    for (int i = 0; i < 9; i++) f.texture_name[i] = static_cast<char>(r.u8());
    f.corner_count = r.u8();
    f.light_map_cells_u = r.i16();
    f.light_map_cells_v = r.i16();
    f.texture_u_origin = r.i16();
    f.texture_v_origin = r.i16();
    f.light_map_offset = r.i32();
    f.flags = r.i32();
  }
  if (!r.count("cells", FILE_CELL_SIZE, &n, error)) return false;
  level->cells.resize(n);
  for (Cell& c : level->cells) {
    c.first_face = r.i16();
    c.face_count = r.i16();
    c.flags = r.i32();
    c.reserved_a = r.vec();
    c.reserved_b = r.vec();
  }
  if (!r.count("vert infos", FILE_VERT_INFO_SIZE, &n, error)) return false;
  level->vert_infos.resize(n);
  for (VertInfo& vi : level->vert_infos) {
    vi.vertex = r.i16();
    vi.u = r.f64();
    vi.v = r.f64();
  }
  if (!r.count("light maps", 4, &n, error)) return false;
  // The samples are copied straight from the input, so the cursor is moved on separately. n is
  // widened before the multiplication because n * 4 can pass the range of a 32-bit int.
  level->light_maps.assign(data + r.pos, data + r.pos + static_cast<size_t>(n) * 4);
  r.pos += static_cast<size_t>(n) * 4;
  if (!r.count("entities", FILE_ENTITY_SIZE, &n, error)) return false;
  level->entities.resize(n);
  for (Entity& e : level->entities) {
    e.position = r.vec();
    e.kind = r.i32();
  }
  // The sections must use up the input exactly, so a file with anything appended is refused.
  if (r.pos != size) {
    *error = std::to_string(size - r.pos) + " stray bytes after the entities section";
    return false;
  }
  return true;
}

// The reals the program computes with, bounded as its loader bounds them: positions and
// plane distances within MAX_FILE_COORDINATE (eight times the source's coordinate range),
// normal components within 2, texture coordinates finite; the cells' stored boxes and
// entities other than player starts are never read.
bool check_reals(const Level& level, std::string* error) {
  // Returns false so that a caller can report and leave in one statement.
  auto fail = [&](const std::string& record, long long i, const char* field, double value, const char* why) {
    *error = record + " " + std::to_string(i) + ": " + field + " " + number_text(value) + " " + why;
    return false;
  };
  auto real = [&](const std::string& record, long long i, const char* field, double value, double bound) {
    // The finiteness test comes first because a NaN compares false with the bound and would pass
    // the test after it.
    if (!std::isfinite(value)) return fail(record, i, field, value, "is not a finite number");
    if (std::fabs(value) > bound) return fail(record, i, field, value, ("is beyond " + number_text(bound)).c_str());
    return true;
  };
  auto position = [&](const std::string& record, long long i, Vec3 p) {
    return real(record, i, "x", p.x, MAX_FILE_COORDINATE) && real(record, i, "y", p.y, MAX_FILE_COORDINATE) &&
           real(record, i, "z", p.z, MAX_FILE_COORDINATE);
  };
  for (size_t i = 0; i < level.vertices.size(); i++)
    if (!position("vertex", static_cast<long long>(i), level.vertices[i])) return false;
  for (size_t i = 0; i < level.faces.size(); i++) {
    const Face& f = level.faces[i];
    long long n = static_cast<long long>(i);
    // Normals are held to 2 per component, not to unit length. A plane distance may reach 2097152,
    // twice the limit for a position: a point with all three coordinates at that limit lies about
    // 1.73 times as far from the origin.
    if (!real("face", n, "normal x", f.normal.x, 2) || !real("face", n, "normal y", f.normal.y, 2) ||
        !real("face", n, "normal z", f.normal.z, 2) || !real("face", n, "distance", f.distance, 2 * MAX_FILE_COORDINATE))
      return false;
  }
  for (size_t i = 0; i < level.vert_infos.size(); i++) {
    long long n = static_cast<long long>(i);
    // With HUGE_VAL as the bound only the finiteness test is left, as no finite number lies beyond
    // it.
    if (!real("corner", n, "u", level.vert_infos[i].u, HUGE_VAL) || !real("corner", n, "v", level.vert_infos[i].v, HUGE_VAL))
      return false;
  }
  for (size_t i = 0; i < level.entities.size(); i++)
    if (level.entities[i].kind == 0 && !position("player start", static_cast<long long>(i), level.entities[i].position))
      return false;
  return true;
}

// Stops at the first violation. After it returns true, vertex indices, corner runs, cell face runs
// and portal cells other than -1 lie inside their vectors.
bool check_level(const Level& level, std::string* error) {
  const long long vertex_count = static_cast<long long>(level.vertices.size());
  const long long face_count = static_cast<long long>(level.faces.size());
  const long long cell_count = static_cast<long long>(level.cells.size());
  const long long corner_count = static_cast<long long>(level.vert_infos.size());
  const long long lm_bytes = static_cast<long long>(level.light_maps.size());
  auto fail = [&](const std::string& m) {
    *error = m;
    return false;
  };
  if (cell_count < 1) return fail("level has no cells");
  if (vertex_count > MAX_INDEX || face_count > MAX_INDEX || cell_count > MAX_INDEX || corner_count > MAX_INDEX)
    return fail("level has more than 32767 vertices, faces, cells or corner records");
  // Corner records are tested once here, so the face loop only has to test that a face's run stays
  // within the records.
  for (long long i = 0; i < corner_count; i++) {
    int v = level.vert_infos[i].vertex;
    if (v < 0 || v >= vertex_count)
      return fail("corner " + std::to_string(i) + ": vertex " + std::to_string(v) + " out of range");
  }
  for (long long i = 0; i < face_count; i++) {
    const Face& f = level.faces[i];
    std::string at = "face " + std::to_string(i) + ": ";
    if (f.corner_count < MIN_CORNERS || f.corner_count > MAX_CORNERS)
      return fail(at + "corner count " + std::to_string(f.corner_count) + " is outside 3..31");
    // A run may end exactly at the last record: first_corner 8 with 4 corners needs at least 12
    // records.
    if (f.first_corner < 0 || f.first_corner + static_cast<long long>(f.corner_count) > corner_count)
      return fail(at + "corner run lies outside the corner records");
    if (f.portal_cell < -1 || f.portal_cell >= cell_count)
      return fail(at + "portal cell " + std::to_string(f.portal_cell) + " out of range");
    // The reader takes the nine bytes as they come; without a NUL among them, use as a C string
    // would run on past the field.
    if (std::memchr(f.texture_name, 0, 9) == nullptr) return fail(at + "texture name is not NUL-terminated");
    // Solid faces and translucent portals are drawn (with a light map's size); solid faces
    // other than sky are lit from the block.
    bool drawn = f.portal_cell == -1 || (f.flags & 1);
    bool lit = f.portal_cell == -1 && !(f.flags & 2);
    if (drawn && (f.light_map_cells_u < 1 || f.light_map_cells_v < 1)) return fail(at + "light-map size below 1");
    if (drawn && (f.light_map_cells_u + 1 > MAX_LIGHT_MAP_SIDE || f.light_map_cells_v + 1 > MAX_LIGHT_MAP_SIDE))
      return fail(at + "light-map size above " + std::to_string(MAX_LIGHT_MAP_SIDE - 1));
    // A map of A by B cells has samples on both edges, so 7 by 3 cells need 8 * 4 * 4 = 128 bytes.
    // A lit face has also passed the size tests for drawn faces, so need is positive when it is
    // used. The sum with the offset is in 64 bits and cannot wrap.
    long long need = (f.light_map_cells_u + 1LL) * (f.light_map_cells_v + 1LL) * 4;
    if (lit && (f.light_map_offset < 0 || f.light_map_offset + need > lm_bytes))
      return fail(at + "light map lies outside the light-map block");
  }
  for (long long i = 0; i < cell_count; i++) {
    const Cell& c = level.cells[i];
    // A cell without faces passes, even with first_face equal to the face count.
    if (c.first_face < 0 || c.face_count < 0 || c.first_face + static_cast<long long>(c.face_count) > face_count)
      return fail("cell " + std::to_string(i) + ": face run lies outside the faces");
  }
  return check_reals(level, error);
}

// Collects the whole file in memory before parsing it. On failure *level may hold part of the
// refused file.
bool read_level_file(const std::string& path, Level* level, std::string* error) {
  FILE* f = open_input_file(path, "cannot open", error);
  if (!f) return false;
  // The header first: a file that is not a level is refused before the rest is read.
  std::vector<uint8_t> bytes(5);
  size_t got = std::fread(bytes.data(), 1, 5, f);
  bytes.resize(got);
  std::string why;
  // A wrong or short signature skips the loop and goes on with at most five bytes; read_level then
  // finds the same mismatch and supplies the message. An unsupported version is noticed only after
  // the whole file has been read.
  if (got >= 4 && std::memcmp(bytes.data(), SIGNATURE, 4) == 0) {
    uint8_t buf[65536];
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
  }
  // fread gives a short count both at the end of the file and on an error, so the stream is asked
  // which it was while it is still open.
  bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) {
    *error = path + ": cannot read";
    return false;
  }
  // check_level runs only when parsing succeeded. Both write to why, so that the path can be put
  // before the message.
  if (!read_level(bytes.data(), bytes.size(), level, &why) || !check_level(*level, &why)) {
    *error = path + ": " + why;
    return false;
  }
  return true;
}

LevelSummary summarise_level(const Level& level) {
  LevelSummary s;
  s.cells = static_cast<int>(level.cells.size());
  s.faces = static_cast<int>(level.faces.size());
  s.vertices = static_cast<int>(level.vertices.size());
  s.corners = static_cast<int>(level.vert_infos.size());
  s.entities = static_cast<int>(level.entities.size());
  s.light_map_bytes = static_cast<long long>(level.light_maps.size());
  std::set<std::string> seen;
  for (const Face& f : level.faces) {
    // A face is counted under one heading, so mirrors, portals, sky and solid faces add up to the
    // face count. The mirror flag is tested first and wins whatever portal_cell holds.
    if (f.flags & 0x20) s.mirrors++;
    else if (f.portal_cell >= 0) {
      s.portals++;
      if (f.flags & 1) s.translucent_portals++;
    } else if (f.flags & 2) s.sky_faces++;
    else s.solid_faces++;
    // One byte longer than the field and zeroed, so the name ends even when all nine bytes are in
    // use.
    char name[10] = {0};
    std::memcpy(name, f.texture_name, 9);
    // The set tells whether a name is new; the vector keeps the order of first use, which the
    // sorted set would lose.
    if (seen.insert(name).second) s.textures.push_back(name);
    // Taken for portals and mirrors too; 7 by 3 cells give 8 * 4 * 512 = 16384 bytes.
    long long bytes = (f.light_map_cells_u + 1LL) * (f.light_map_cells_v + 1LL) * 512;
    if (bytes > s.largest_surface_bytes) s.largest_surface_bytes = bytes;
  }
  for (const Entity& e : level.entities)
    if (e.kind == 0) s.player_starts++;
  return s;
}

// A negative build_seconds leaves out the build-time line.
std::string summary_text(const LevelSummary& s, const std::string& file_name, double build_seconds) {
  std::string t = file_name + ":\n";
  t += "  cells " + std::to_string(s.cells) + ", faces " + std::to_string(s.faces) + " (solid " +
       std::to_string(s.solid_faces) + ", sky " + std::to_string(s.sky_faces) + ", portal faces " +
       std::to_string(s.portals) + " of which translucent " + std::to_string(s.translucent_portals) +
       ", mirrors " + std::to_string(s.mirrors) + ")\n";
  t += "  vertices " + std::to_string(s.vertices) + ", corner records " + std::to_string(s.corners) +
       ", entities " + std::to_string(s.entities) + " (player starts " + std::to_string(s.player_starts) + ")\n";
  t += "  textures used " + std::to_string(s.textures.size()) + ":";
  for (const std::string& name : s.textures) {
    // Names come from the file; bytes that are not printable are shown as \xNN.
    t += " ";
    // Taken as unsigned so that bytes from 0x80 up do not become negative. A space is escaped as
    // well, as \x20, since spaces separate the names in this list.
    for (unsigned char c : name) {
      if (c > ' ' && c < 0x7F) {
        t += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        t += hex;
      }
    }
  }
  t += "\n  light maps " + std::to_string(s.light_map_bytes) + " bytes, largest surface " +
       std::to_string(s.largest_surface_bytes) + " bytes\n";
  if (build_seconds >= 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "  build time %.2f s\n", build_seconds);
    t += buf;
  }
  return t;
}

}  // namespace levc
