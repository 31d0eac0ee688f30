// The level build from source text to file bytes, and the library's entry points.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "build.h"
#include "levc.h"
#include "texture_names.h"

namespace levc {

namespace {

// Runs the stages of a level build in their fixed order and wraps them in the levc_ entry points.
// compile_level parses the text, resolves textures, builds and checks the cells, then plans and
// emits faces, bakes light and validates the result; the first stage to fail ends the build with
// its message. levc_compile_string reads the texture names and passes through levc_compile_names
// to levc_compile_checked, which turns the finished Level into bytes. levc_info skips the build
// and summarises an existing level file.
std::string where(const Source& source, int line) { return source.name + ":" + std::to_string(line) + ": "; }

bool resolve_texture(const Source& source, const std::vector<std::string>& textures, Surface* s, std::string* error) {
  if (s->texture.size() > 8) {
    *error = where(source, s->line) + "texture name '" + shown(s->texture) + "' is longer than 8 characters";
    return false;
  }
  int i = find_texture(textures, s->texture);
  if (i < 0) {
    *error = where(source, s->line) + "texture '" + shown(s->texture) + "' is not in the texture file";
    return false;
  }
  // The surface takes over the list's own entry, so the length is tested again on the name that
  // will actually be used.
  s->texture = textures[i];
  if (s->texture.size() > 8) {
    *error = where(source, s->line) + "texture file name '" + shown(s->texture) + "' is longer than 8 characters";
    return false;
  }
  return true;
}

}  // namespace

// Builds a level from source text; false with "NAME:LINE: message" in *error.
bool compile_level(const std::string& text, const std::string& name, const std::vector<std::string>& textures,
                   Level* level, std::vector<Warning>* warnings, std::string* error) {
  *level = Level();
  // Cleared up front so that a failed build leaves no warnings from an earlier call. The level, by
  // contrast, may be partly filled after a failure.
  warnings->clear();
  Source source;
  if (!parse_source(text, name, &source, error)) return false;
  // The index used in the message is valid because there are more than MAX_INDEX cells; it picks
  // the first one beyond the limit.
  if (source.cells.size() > MAX_INDEX) {
    *error = where(source, source.cells[MAX_INDEX].line) + "the level has " + std::to_string(source.cells.size()) +
             " cells; the level file holds at most 32767 (the limit is passed at this cell)";
    return false;
  }
  // Must come before build_cell_faces, which copies each rule's surface onto the faces; names
  // resolved later would not reach those copies.
  for (SourceCell& cell : source.cells)
    for (SideRule& rule : cell.rules)
      if (!resolve_texture(source, textures, &rule.surface, error)) return false;
  for (SourceWindow& w : source.windows)
    if (!resolve_texture(source, textures, &w.surface, error)) return false;

  std::vector<CellFaces> cells;
  if (!build_cell_faces(&source, &cells, error)) return false;
  if (!check_overlaps(source, cells, error)) return false;
  // A light exactly on a wall passes, as cell_holding counts the boundary, but one that lies only
  // in a sky cell is refused.
  for (const SourceLight& light : source.lights)
    if (cell_holding(source, cells, light.position) < 0) {
      *error = where(source, light.line) + "light is not inside any cell";
      return false;
    }
  // Only these two kinds need a cell around them; other entities pass without a position check.
  for (const SourceEntity& e : source.entities)
    if ((e.kind == PLAYER_START || e.kind == DYNAMIC_LIGHT) && cell_holding(source, cells, e.position) < 0) {
      *error = where(source, e.line) + (e.kind == PLAYER_START ? "player_start" : "dynamic_light") +
               " is not inside any cell";
      return false;
    }
  std::vector<PlannedFace> planned;
  if (!plan_faces(source, cells, &planned, &source.warnings, error)) return false;
  std::vector<FaceInfo> infos;
  if (!emit_faces(source, planned, level, &infos, error)) return false;

  // One cursor walks the faces, which must be grouped by cell in ascending order. Cells with 6 and
  // 8 faces get first_face 0 and 6; a cell without faces gets a count of 0.
  for (size_t c = 0, f = 0; c < cells.size(); c++) {
    Cell cell{};
    cell.first_face = static_cast<int16_t>(f);
    while (f < infos.size() && infos[f].cell == static_cast<int>(c)) f++;
    cell.face_count = static_cast<int16_t>(f - cell.first_face);
    cell.flags = source.cells[c].flags;
    // The reserved fields carry the two corners of the cell's bounding box.
    cell.reserved_a = cells[c].lo;
    cell.reserved_b = cells[c].hi;
    level->cells.push_back(cell);
  }
  for (const SourceEntity& e : source.entities) level->entities.push_back({e.position, e.kind});
  bake_light_maps(source, infos, level);
  // Checked after baking so that the light maps are covered too. A failure here is not the level
  // author's mistake, hence the wording.
  if (!check_level(*level, error)) {
    *error = where(source, 1) + "internal error, the built level is invalid: " + *error;
    return false;
  }
  // Adds to the list the earlier stages wrote into, so the copy for the caller has to follow it.
  find_warnings(source, cells, *level, &source.warnings);
  *warnings = source.warnings;
  // A stable sort keeps warnings on the same line in the order the stages raised them.
  std::stable_sort(warnings->begin(), warnings->end(), [](const Warning& a, const Warning& b) { return a.line < b.line; });
  return true;
}

}  // namespace levc

bool levc_compile_names(const std::string& source, const std::string& source_name,
                        const std::vector<std::string>& texture_names, std::vector<uint8_t>* out_lev,
                        std::string* summary, std::string* error) {
  // With strict off and no place for warnings, any that are found are dropped silently.
  return levc_compile_checked(source, source_name, texture_names, false, out_lev, summary, nullptr, error);
}

bool levc_compile_checked(const std::string& source, const std::string& source_name,
                          const std::vector<std::string>& texture_names, bool strict, std::vector<uint8_t>* out_lev,
                          std::string* summary, std::string* warnings, std::string* error) {
  // A steady clock keeps the duration right even if the system time is changed meanwhile.
  auto start = std::chrono::steady_clock::now();
  levc::Level level;
  std::vector<levc::Warning> found;
  if (!levc::compile_level(source, source_name, texture_names, &level, &found, error)) return false;
  // The warnings are sorted, so found[0] is the one with the lowest line. Leaving here keeps
  // out_lev untouched.
  if (strict && !found.empty()) {
    *error = source_name + ":" + std::to_string(found[0].line) + ": " + found[0].text + " (an error with --strict)";
    return false;
  }
  if (warnings) {
    warnings->clear();
    for (const levc::Warning& w : found)
      *warnings += source_name + ":" + std::to_string(w.line) + ": warning: " + w.text + "\n";
  }
  *out_lev = levc::write_level(level);
  // Taken after write_level, so the reported time includes making the file bytes.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (summary) *summary = levc::summary_text(levc::summarise_level(level), source_name, seconds);
  return true;
}

bool levc_compile_string(const char* source, const char* source_name, const char* texture_file,
                         std::vector<uint8_t>* out_lev, std::string* error) {
  // Both C strings become std::string in the call below, so neither may be null.
  std::vector<std::string> names;
  if (!levc::read_texture_names(texture_file, &names, error)) return false;
  return levc_compile_names(source, source_name, names, out_lev, nullptr, error);
}

bool levc_info(const char* lev_file, std::string* text, std::string* error) {
  levc::Level level;
  // Nothing is compiled here, so the summary gets -1 in place of a build time.
  if (!levc::read_level_file(lev_file, &level, error)) return false;
  *text = levc::summary_text(levc::summarise_level(level), lev_file, -1);
  return true;
}
