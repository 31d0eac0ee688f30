/*
 * Runs shell commands and reads X pixels by letting import write a PPM into a temporary file named
 * after the process id, which is then parsed and deleted.
 */
#include "x_grab.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

bool have_tool(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

bool grab_x_window(const std::string& window, Grab* image)
{
    std::string file = "/tmp/quarnel_grab_" + std::to_string(getpid()) + ".ppm";
    if (!run("import -window " + window + " -depth 8 ppm:" + file + " 2>/dev/null"))
        return false;
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in)
        return false;
    int max = 0;
    // fscanf stops right behind the 255, so fgetc takes the single whitespace byte that separates
    // the header from the pixels.
    bool ok = std::fscanf(in, "P6 %d %d %d", &image->width, &image->height, &max) == 3 && max == 255 &&
              std::fgetc(in) != EOF;
    if (ok) {
        image->rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
        ok = std::fread(image->rgb.data(), 1, image->rgb.size(), in) == image->rgb.size();
    }
    std::fclose(in);
    std::remove(file.c_str());
    return ok;
}
