// scripts/headless-tour.sh, what ./run does without a display: both rasterisers' frames,
// contact sheets and timedemo figures, and exit code 0. Played at a coarse step here, so
// the board's run stays short; the flight is the same at any step.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "image/png_file.h"
#include "support/run_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(HeadlessTour, WritesFramesAndSheetsAndPrintsTheTimedemo)
{
    RunDir dir("headless_tour");
    NEED_DATA(dir);
    fs::path out = dir.path / "out", log = dir.path / "log.txt";
    pid_t pid = fork();
    if (pid == 0) {
        setenv("QUARNEL_BUILD", QUARNEL_BUILD_DIR, 1);
        setenv("QUARNEL_OUT", out.c_str(), 1);
        setenv("QUARNEL_TOUR_STEP", "400", 1);
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execl("/bin/bash", "bash", QUARNEL_SOURCE_DIR "/scripts/headless-tour.sh", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string text = read_file(log);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    for (const char* rasteriser : {"software", "board"}) {
        SCOPED_TRACE(rasteriser);
        std::string name = rasteriser;
        int frames = 0;
        for (const auto& entry : fs::directory_iterator(out / ("tour-" + name)))
            frames += entry.path().extension() == ".png";
        EXPECT_GE(frames, 40);
        std::vector<uint8_t> rgb;
        int32_t w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(read_png_rgb((out / ("tour-" + name + ".png")).string(), &rgb, &w, &h, &error)) << error;
        EXPECT_EQ(w, 6 * 164 + 4);
        EXPECT_GE(h, 7 * 124 + 4);
        // The first line names the rasteriser and the mode (and the board's threads and loops).
        EXPECT_NE(text.find("timedemo " + name + " 640x480"), std::string::npos) << text;
    }
    EXPECT_EQ(lines_starting(text, "  timedemo floor: ").size(), 2u) << text;
}

}  // namespace
