// The malformed-file driver: one data file through its real loader, called exactly as
// start-up calls it, then put to the use the program makes of it. A fatal error ends the
// process as it does in the program (message on standard error, "error.txt", exit code 1).
//
//   load_one level FILE [TEXTURES]  lev_load; with TEXTURES (a texture file), one frame from
//                                   the player start on the software rasteriser and the board
//   load_one texture FILE           init_textures, then texture_ptr of every directory name
//   load_one font FILE              font_load, then text drawn with tight limits
//
// Exit code 0: loaded and used; 1: rejected; 2: bad command line.

#include <cstdio>
#include <cstring>

#include "loader_runs.h"

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: load_one level|texture|font FILE [TEXTURES]\n");
        return 2;
    }
    const char* kind = argv[1];
    const char* file = argv[2];
    if (std::strcmp(kind, "level") == 0) {
        if (argc == 4)
            frames_set_up(argv[3], true);
        run_level_file(file);
        if (argc == 4)
            frames_tear_down();
    } else if (argc == 3 && std::strcmp(kind, "texture") == 0) {
        run_texture_file(file);
    } else if (argc == 3 && std::strcmp(kind, "font") == 0) {
        run_font_file(file);
    } else {
        std::fprintf(stderr, "usage: load_one level|texture|font FILE [TEXTURES]\n");
        return 2;
    }
    return 0;
}
