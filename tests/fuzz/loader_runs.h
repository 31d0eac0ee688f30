#pragma once
// One input file through the real loader, called as start-up calls it, and then put to the
// use the program makes of it. Shared by the fuzz targets, the truncation sweep and the
// malformed-file driver. Each returns -1 when the file was loaded and used, or the exit
// code a fatal error asked for (only when the harness unwinds; otherwise a fatal error
// ends the process as it does in the program). Module state is released either way.

#include <cstdint>

int run_level_file(const char* path);    // lev_load; then, if frames are set up, one frame on each set-up rasteriser
int run_texture_file(const char* path);  // init_textures; texture_ptr of every directory name, forwards then backwards
int run_font_file(const char* path);     // font_init, font_load; every code drawn into a small buffer with tight limits

// The frame set-up run_level_file draws with: the texture library opened on texture_file
// as start-up opens it, a lump cache, a 640 x 480 16-bit frame buffer and, when board is
// true, the emulated board's window at 640 x 480. Fatal errors are not unwound here.
void frames_set_up(const char* texture_file, bool board);
void frames_tear_down();                 // releases what frames_set_up made
