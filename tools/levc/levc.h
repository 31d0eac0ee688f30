// Level compiler: builds level files from level source text (docs/level-format.md) and grids.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

bool levc_compile_string(const char* source, const char* source_name, const char* texture_file,
                         std::vector<uint8_t>* out_lev, std::string* error);
// Compiles level source text into the bytes of a level file, checking texture names against the
// texture file; false with "SOURCE_NAME:LINE: message" (or "FILE: message") in *error.
bool levc_compile_names(const std::string& source, const std::string& source_name,
                        const std::vector<std::string>& texture_names, std::vector<uint8_t>* out_lev,
                        std::string* summary, std::string* error);
// The same with the texture names given as a list; *summary (may be null) gets the summary text.
bool levc_compile_checked(const std::string& source, const std::string& source_name,
                          const std::vector<std::string>& texture_names, bool strict, std::vector<uint8_t>* out_lev,
                          std::string* summary, std::string* warnings, std::string* error);
// As levc_compile_names, with the warnings as lines "SOURCE_NAME:LINE: warning: text" in
// *warnings (may be null); strict: a source with a warning fails, the first warning its error.
bool levc_grid_source(int n, int m, std::string* source, std::string* error);
// Source text of an N x M grid of rooms joined by doors; false when the grid cannot fit a level file.
bool levc_generate_grid(int n, int m, const char* texture_file, std::vector<uint8_t>* out_lev, std::string* error);
// Compiles the N x M grid level; false with a message when it does not fit or textures are missing.
int levc_grid_max_square();
// Side of the largest square grid whose level fits the file's 16-bit indices.
bool levc_maze_source(int n, int m, unsigned seed, std::string* source, std::string* error);
// Source text of a random N x M maze on the grid's rooms: a door on every edge of a spanning
// tree, a solid wall on every other shared wall; the same seed gives the same text.
int levc_maze_max_rooms();
// Most rooms a maze may have (N * M) for its level to fit the file's 16-bit indices.
bool levc_map(const char* lev_file, const char* png_file, const char* source_file, std::string* text,
              std::string* error);
// Draws the plan of a level file from above into a PNG (with its source, also lights and
// viewpoints); *text gets a line naming the scale; false with "FILE: message".
bool levc_info(const char* lev_file, std::string* text, std::string* error);
// Reads a level file, checks it, and describes it in *text; false with "FILE: message" when malformed.
