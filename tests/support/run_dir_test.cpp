// The run folder itself: linked and copied data files, and what a run hands back.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/run_dir.h"

namespace {

namespace fs = std::filesystem;

// A test that rewrites a data file must get a copy: through a link it would change the
// build's own file for every later test.
TEST(RunDir, LinksOrCopiesTheFourDataFiles)
{
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "link");
        RunDir dir(copy ? "support_copy" : "support_link");
        std::string why;
        if (!(copy ? dir.copy_data(&why) : dir.link_data(&why)))
            GTEST_SKIP() << why;
        for (const char* f : {"celltest.lev", "test16.mip", "font1.fnt", "smalfont.fnt"}) {
            fs::path put = dir.path / f, source = fs::path(data_dir()) / f;
            EXPECT_EQ(fs::is_symlink(put), !copy) << f;
            EXPECT_EQ(read_file(put), read_file(source)) << f;
        }
    }
}

TEST(RunDir, IsRemovedUnlessKept)
{
    fs::path removed, kept;
    {
        RunDir a("support_removed"), b("support_kept");
        a.write("note.txt", "a\n");
        b.write("note.txt", "b\n");
        b.keep();
        removed = a.path;
        kept = b.path;
    }
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_EQ(read_file(kept / "note.txt"), "b\n");
    fs::remove_all(kept);
}

void print_and_exit_seven()
{
    std::printf("out of the child\n");
    std::fprintf(stderr, "err of the child\n");
    std::fflush(nullptr);
    _exit(7);
}

// The hook runs in the child, inside the folder, after the output is redirected; the exit
// code and both outputs come back.
TEST(RunDir, RunHandsBackExitCodeAndOutputs)
{
    RunDir dir("support_run");
    RunResult run = dir.run({"--help"}, print_and_exit_seven);
    EXPECT_EQ(run.code, 7);
    EXPECT_EQ(run.out, "out of the child\n");
    EXPECT_EQ(run.err, "err of the child\n");
    EXPECT_FALSE(fs::exists(dir.path / ".stdout"));
}

TEST(RunDir, LinesStartingAndScriptPrefix)
{
    EXPECT_EQ(lines_starting("frame 1\nhash 2\nframe 3\n", "frame "),
              (std::vector<std::string>{"frame 1", "frame 3"}));
    EXPECT_EQ(script_prefix("# keys\n2 down UP\n9 up UP\n12 down F12\n", 5), "2 down UP\n6 down F12\n");
}

} // namespace
