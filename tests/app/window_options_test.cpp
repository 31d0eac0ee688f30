// The window program's command line: every option's value read, every bad value refused
// with a message naming the option, the usage text listing them all.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window_options.h"
#include "display/display.h"

namespace {

// Puts a program name in front of the arguments, so the parser sees the layout main receives, with
// the first option at index 1. The vector is taken by value, so the insert leaves the caller's
// list as it was. No null pointer closes the array: the parser has to stop by the count.
WindowParse parse(std::vector<const char*> args, WindowOptions* options, std::string* message)
{
    args.insert(args.begin(), "quarnel");
    return parse_window_options(static_cast<int>(args.size()), args.data(), options, message);
}

TEST(WindowOptions, NoOptionsChangeNothing)
{
    WindowOptions o;
    std::string m;
    ASSERT_EQ(parse({}, &o, &m), WINDOW_RUN);
    EXPECT_TRUE(o.level_file.empty());
    EXPECT_EQ(o.rasteriser, RASTERISER_NONE);
    EXPECT_EQ(o.mode_width, 0);
    EXPECT_FALSE(o.fullscreen);
    EXPECT_EQ(o.board_threads, 0);
    EXPECT_EQ(o.max_fps, 0);
    EXPECT_FALSE(o.vsync);
    EXPECT_TRUE(o.record_file.empty());
}

TEST(WindowOptions, ReadsEveryValue)
{
    WindowOptions o;
    std::string m;
    ASSERT_EQ(parse({"--level", "maps/grid.lev", "--rasteriser", "software", "--mode", "1600x1200", "--fullscreen",
                     "--board-threads", "16", "--max-fps", "60", "--vsync", "--record", "flight.txt"},
                    &o, &m),
              WINDOW_RUN)
        << m;
    EXPECT_EQ(o.level_file, "maps/grid.lev");
    EXPECT_EQ(o.rasteriser, RASTERISER_SOFTWARE);
    EXPECT_EQ(o.mode_width, 1600);
    EXPECT_EQ(o.mode_height, 1200);
    EXPECT_TRUE(o.fullscreen);
    EXPECT_EQ(o.board_threads, 16);
    EXPECT_EQ(o.max_fps, 60);
    EXPECT_TRUE(o.vsync);
    EXPECT_EQ(o.record_file, "flight.txt");

    // The same options object is parsed into again, so these checks show values being overwritten:
    // 16 threads become 1 and the cap goes from 60 back to 0. With a fresh object the 0 would
    // prove nothing, as it is also the default.
    ASSERT_EQ(parse({"--rasteriser", "board", "--board-threads", "1", "--max-fps", "0"}, &o, &m), WINDOW_RUN) << m;
    // The word on the command line is "board", but the enumerator it selects is RASTERISER_VOODOO.
    EXPECT_EQ(o.rasteriser, RASTERISER_VOODOO);
    EXPECT_EQ(o.board_threads, 1);
    EXPECT_EQ(o.max_fps, 0);
    // A later value wins, as on the runner's command line.
    ASSERT_EQ(parse({"--max-fps", "30", "--max-fps", "1000"}, &o, &m), WINDOW_RUN) << m;
    EXPECT_EQ(o.max_fps, 1000);
}

TEST(WindowOptions, HelpAndVersionStopBeforeAnythingElse)
{
    WindowOptions o;
    std::string m;
    EXPECT_EQ(parse({"--help"}, &o, &m), WINDOW_HELP);
    // The good option before --version is read, then parsing stops there: --bogus would give
    // WINDOW_ERROR if it were reached.
    EXPECT_EQ(parse({"--max-fps", "5", "--version", "--bogus"}, &o, &m), WINDOW_VERSION);
    // Each option is looked for with two spaces before it, so a mention after a single space
    // within a sentence does not count as its entry.
    std::string usage = window_usage();
    for (const char* option : {"--level FILE", "--rasteriser KIND", "--mode WxH", "--fullscreen", "--board-threads N",
                               "--max-fps N", "--vsync", "--record FILE", "--version", "--help"})
        EXPECT_NE(usage.find(std::string("  ") + option), std::string::npos) << option;
}

TEST(WindowOptions, BadValuesAreRefusedNamingTheOption)
{
    // One command line and a part of the message it must give. An empty "says" marks the line that
    // must parse.
    struct Case {
        std::vector<const char*> args;
        const char* says;
    };
    // The numeric cases sit just outside the limits: 0 and 17 for threads, where 1 and 16 are
    // accepted above, and -1 and 1001 for the cap, where 0 and 1000 are. Others have text left
    // over after a valid start, such as "60fps" or "640x480x16", which must not be read as 60 or
    // 640x480.
    const Case cases[] = {
        {{"--level"}, "--level needs a level file"},
        {{"--level", ""}, "--level needs a level file, not ''"},
        {{"--rasteriser"}, "--rasteriser needs software or board"},
        {{"--rasteriser", "glide"}, "--rasteriser needs software or board, not 'glide'"},
        {{"--rasteriser", "Software"}, "--rasteriser needs software or board, not 'Software'"},
        {{"--mode"}, "--mode needs a display mode WxH"},
        {{"--mode", "640"}, "--mode needs a display mode WxH such as 640x480, not '640'"},
        {{"--mode", "640x"}, "not '640x'"},
        {{"--mode", "x480"}, "not 'x480'"},
        {{"--mode", "640x480x16"}, "not '640x480x16'"},
        {{"--mode", "0x480"}, "not '0x480'"},
        {{"--mode", "640x-480"}, "not '640x-480'"},
        {{"--mode", "16385x480"}, "not '16385x480'"},
        {{"--mode", " 640x480"}, "not ' 640x480'"},
        {{"--board-threads"}, "--board-threads needs a number of threads"},
        {{"--board-threads", "0"}, "--board-threads needs a whole number from 1 to 16, not '0'"},
        {{"--board-threads", "17"}, "not '17'"},
        {{"--board-threads", "-1"}, "not '-1'"},
        {{"--board-threads", "2.5"}, "not '2.5'"},
        {{"--max-fps"}, "--max-fps needs a number of frames a second"},
        {{"--max-fps", "-1"}, "--max-fps needs a whole number from 0 to 1000, not '-1'"},
        {{"--max-fps", "1001"}, "not '1001'"},
        {{"--max-fps", "60fps"}, "not '60fps'"},
        {{"--max-fps", ""}, "not ''"},
        {{"--record"}, "--record needs a file"},
        {{"--record", ""}, "--record needs a file, not ''"},
        // A value is never taken from the next option.
        {{"--record", "--vsync"}, ""},
        {{"--fullscreen", "yes"}, "unknown option 'yes'"},
        {{"--frames", "10"}, "unknown option '--frames'"},
        {{"-h"}, "unknown option '-h'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // Fresh options and message for each case: a message left from the case before could
        // otherwise satisfy the search, and the vsync check below needs the default.
        WindowOptions o;
        std::string m;
        if (!*c.says) {
            // "--vsync" is a file name here: the option takes the next word, whatever it is.
            ASSERT_EQ(parse(c.args, &o, &m), WINDOW_RUN);
            EXPECT_EQ(o.record_file, "--vsync");
            EXPECT_FALSE(o.vsync);
            continue;
        }
        EXPECT_EQ(parse(c.args, &o, &m), WINDOW_ERROR);
        // A substring search, so the shorter entries check only how the refused value is quoted.
        EXPECT_NE(m.find(c.says), std::string::npos) << m;
    }
}

}  // namespace
