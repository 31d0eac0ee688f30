// The program's own end-to-end behaviour through the runner: the statistics file after a
// run closed by the window, a damaged level file, and the menu session script.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/run_dir.h"

namespace {

namespace fs = std::filesystem;

// The five counts of the statistics file, in file order; false unless the text is exactly
// the five writes.
bool read_debug(const std::string& text, long counts[5])
{
    int end = 0;
    if (std::sscanf(text.c_str(), "Glide\n-----\nHits %ld Misses %ld\n\nSoftware\n-----\nHits %ld Misses %ld\nNum game "
                                  "refreshes %ld\n%n",
                    &counts[0], &counts[1], &counts[2], &counts[3], &counts[4], &end) != 5)
        return false;
    char again[160];
    std::snprintf(again, sizeof again,
                  "Glide\n-----\nHits %ld Misses %ld\n\nSoftware\n-----\nHits %ld Misses %ld\nNum game refreshes %ld\n",
                  counts[0], counts[1], counts[2], counts[3], counts[4]);
    return text == again;
}

TEST(ProgramDebugTxt, HitsAndMissesAddUpToTheFacesDrawn)
{
    RunDir dir("program_debug_totals");
    NEED_DATA(dir);
    // Flying from the start into the courtyard and on to the pool room: caches fill, miss,
    // and hit again; the window is closed after the last frame, so the shutdown writes the file.
    std::string script = read_file(fs::path(scripts_dir()) / "tour.txt");
    dir.write("flight.txt", script_prefix(script, 2000));
    for (const char* rasteriser : {"software", "board"}) {
        SCOPED_TRACE(rasteriser);
        fs::remove(dir.path / "debug.txt");
        RunResult run = dir.run({"--rasteriser", rasteriser, "--script", "flight.txt", "--frames", "1200", "--stats"});
        ASSERT_EQ(run.code, 0) << run.err;
        long faces = 0, frames = 0;
        for (const std::string& line : lines_starting(run.out, "frame ")) {
            int f = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "frame %*u cell %*d C %*d P %*d F %d", &f), 1) << line;
            faces += f;
            frames += 1;
        }
        EXPECT_EQ(frames, 1200);
        std::string debug = read_file(dir.path / "debug.txt");
        long m[5];
        ASSERT_TRUE(read_debug(debug, m)) << debug;
        long glide = m[0] + m[1];
        long software = m[2] + m[3];
        bool board = std::string(rasteriser) == "board";
        EXPECT_EQ(board ? glide : software, faces);
        EXPECT_EQ(board ? software : glide, 0);
        EXPECT_GT(m[board ? 1 : 3], 0) << "some faces missed the cache";
        // One tick per frame at the default step, and the close comes after the last frame.
        EXPECT_EQ(m[4], 1200);
    }
}

int32_t le32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return static_cast<int32_t>(v);
}

TEST(ProgramDamagedLevel, ATruncatedLevelNamesItsReaderInErrorTxt)
{
    RunDir dir("program_truncated_level");
    NEED_DATA(dir);
    std::string level = read_file(fs::path(data_dir()) / "celltest.lev");
    // The six sections in file order: a 32-bit count, then that many records of a fixed size.
    struct Section {
        const char* reader;
        size_t record;
    } sections[] = {{"read_vertices", 24}, {"read_faces", 62}, {"read_cells", 56},
                    {"read_vert_infos", 18}, {"read_light_maps", 4}, {"read_entities", 28}};
    struct Cut {
        std::string reader;
        size_t length;
    };
    std::vector<Cut> cuts = {{"lev_load", 3}, {"lev_load", 4}};
    size_t at = 5;
    for (const Section& s : sections) {
        ASSERT_LE(at + 4, level.size());
        int32_t n = le32(level, at);
        ASSERT_GT(n, 0) << s.reader;
        cuts.push_back({s.reader, at + 2});                          // inside the count
        cuts.push_back({s.reader, at + 4 + s.record * (n / 2) + 1}); // inside a record half way
        cuts.push_back({s.reader, at + 4 + s.record * n - 1});       // one byte short of the end
        at += 4 + s.record * static_cast<size_t>(n);
    }
    ASSERT_EQ(at, level.size()) << "the sections account for the whole file";

    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.reader + " at " + std::to_string(cut.length));
        fs::remove(dir.path / "celltest.lev");
        fs::remove(dir.path / "error.txt");
        std::ofstream(dir.path / "celltest.lev", std::ios::binary) << level.substr(0, cut.length);
        RunResult run = dir.run({"--frames", "1"});
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(read_file(dir.path / "error.txt"),
                  "Error in function " + cut.reader + ":\nCouldn't read from external file");
        EXPECT_NE(run.err.find("Couldn't read from external file"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir.path / "debug.txt"));
    }
}

TEST(ProgramMenuScript, ChoosesEveryModeOfBothRasterisersAndQuits)
{
    RunDir dir("program_menu_script");
    NEED_DATA(dir);
    dir.write("debug.txt", "earlier run\n");
    RunResult run = dir.run({"--script", (fs::path(scripts_dir()) / "menu.txt").string(), "--frame-hash"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(read_file(dir.path / "debug.txt"), "earlier run\n") << "QUIT writes no statistics";
    std::set<std::string> sizes;
    for (const std::string& line : lines_starting(run.out, "hash ")) {
        char size[32];
        ASSERT_EQ(std::sscanf(line.c_str(), "hash %*u %31s", size), 1);
        sizes.insert(size);
    }
    // Both board modes and every 16-bit mode of the 2D display (its 15-bit modes share
    // their sizes with 16-bit ones).
    EXPECT_EQ(sizes, (std::set<std::string>{"320x200", "320x240", "400x300", "512x384", "640x400", "640x480",
                                            "800x600", "1024x768", "1152x864", "1280x960", "1280x1024", "1600x1200"}));
    std::vector<std::string> hashes = lines_starting(run.out, "hash ");
    ASSERT_FALSE(hashes.empty());
    EXPECT_NE(hashes.back().find(" 640x480 "), std::string::npos) << "back on the board at 640 x 480";
}

}  // namespace
