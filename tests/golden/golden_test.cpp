// Golden frames: each pose of poses.txt rendered by quarnel-replay on each rasteriser must
// match its PNG in this folder pixel for pixel. The test only reads the golden frames;
// tools/regolden writes them, on purpose.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/png_file.h"
#include "support/run_dir.h"

namespace {

namespace fs = std::filesystem;

// Each name serves as the --rasteriser argument, as the subfolder of the golden frames and as the
// start of the test's name, so a change here must be made in all three places.
const char* const RASTERISERS[] = {"software", "board"};

// One pose on one rasteriser; a single pose line therefore makes two of these.
struct GoldenPose {
    std::string rasteriser;
    std::string name;
    std::vector<std::string> pose;  // x y z pitch yaw roll, as written
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same namespace
// as GoldenPose.
void PrintTo(const GoldenPose& g, std::ostream* out)
{
    *out << g.rasteriser << " " << g.name;
}

// The "run" options and the poses of poses.txt.
struct PoseFile {
    std::vector<std::string> run;
    std::vector<GoldenPose> poses;
};

// A later run line replaces an earlier one, and a pose line without exactly seven words after
// "pose" is passed over. A file that cannot be opened gives an empty result, which GoldenSet
// reports.
PoseFile read_pose_file()
{
    PoseFile file;
    std::ifstream in(fs::path(QUARNEL_GOLDEN_DIR) / "poses.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        // On a blank line the extraction fails first, so kind[0] is looked at only when there is a
        // word.
        if (!(words >> kind) || kind[0] == '#')
            continue;
        std::vector<std::string> rest;
        for (std::string w; words >> w;)
            rest.push_back(w);
        if (kind == "run") {
            file.run = rest;
        } else if (kind == "pose" && rest.size() == 7) {
            // The first word is the name; the other six stay text, so the replay gets the numbers
            // exactly as written, with no rounding on the way.
            for (const char* r : RASTERISERS)
                file.poses.push_back({r, rest[0], {rest.begin() + 1, rest.end()}});
        }
    }
    return file;
}

const PoseFile& pose_file()
{
    // Read at the first call and kept, so the parameter list and the test bodies share one set of
    // poses.
    static const PoseFile file = read_pose_file();
    return file;
}

fs::path golden_file(const GoldenPose& g)
{
    return fs::path(QUARNEL_GOLDEN_DIR) / g.rasteriser / (g.name + ".png");
}

class Golden : public testing::TestWithParam<GoldenPose> {};

TEST_P(Golden, FrameMatchesExactly)
{
    const GoldenPose& g = GetParam();
    fs::path golden = golden_file(g);
    ASSERT_TRUE(fs::exists(golden)) << "no golden frame " << golden << "; make the golden frames with tools/regolden";
    std::vector<uint8_t> expected;
    int32_t ew = 0, eh = 0;
    std::string error;
    ASSERT_TRUE(read_png_rgb(golden.string(), &expected, &ew, &eh, &error)) << error;

    RunDir dir("golden_" + g.rasteriser + "_" + g.name);
    NEED_DATA(dir);
    std::vector<std::string> args = {"--rasteriser", g.rasteriser, "--pose"};
    args.insert(args.end(), g.pose.begin(), g.pose.end());
    args.insert(args.end(), pose_file().run.begin(), pose_file().run.end());
    args.insert(args.end(), {"--capture", "frames", "--every", "1000000"});
    RunResult run = dir.run(args);
    ASSERT_EQ(run.code, 0) << run.err;
    fs::path frame = dir.path / "frames" / "frame_000001.png";
    std::vector<uint8_t> actual;
    int32_t aw = 0, ah = 0;
    ASSERT_TRUE(read_png_rgb(frame.string(), &actual, &aw, &ah, &error)) << error;
    // The loop below indexes expected with the size of actual, so a smaller golden frame would be
    // read past its end without these two checks.
    ASSERT_EQ(aw, ew);
    ASSERT_EQ(ah, eh);

    // Count the pixels that differ, with their bounding box, and keep a picture of them.
    long differ = 0;
    // The box starts inside out, so the first differing pixel sets all four sides.
    int x0 = aw, y0 = ah, x1 = -1, y1 = -1;
    std::vector<uint8_t> diff(actual.size());
    for (int y = 0; y < ah; y++) {
        for (int x = 0; x < aw; x++) {
            size_t i = (static_cast<size_t>(y) * aw + x) * 3;
            // The end is written as a pointer plus 3 because, for the last pixel, actual[i + 3]
            // would lie outside the vector.
            bool same = std::equal(&actual[i], &actual[i] + 3, &expected[i]);
            // Equal pixels are dimmed to a quarter, 200 becoming 50, so that the pure red of the
            // others stands out.
            for (int c = 0; c < 3; c++)
                diff[i + c] = same ? static_cast<uint8_t>(actual[i + c] / 4) : (c == 0 ? 255 : 0);
            if (!same) {
                differ += 1;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    }
    if (differ > 0) {
        write_png_rgb((dir.path / "diff.png").string(), diff.data(), aw, ah);
        dir.keep();
        ADD_FAILURE() << differ << " pixels differ from " << golden << ", within x " << x0 << ".." << x1 << ", y "
                      << y0 << ".." << y1 << "; this frame is " << frame << ", the differences (red) "
                      << dir.path / "diff.png"
                      << ". If the change is meant, run tools/regolden and look at the new frames.";
    }
}

INSTANTIATE_TEST_SUITE_P(Poses, Golden, testing::ValuesIn(pose_file().poses),
                         [](const testing::TestParamInfo<GoldenPose>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants each name once, which binds the pose names in poses.txt too.
                             return info.param.rasteriser + "_" + info.param.name;
                         });

TEST(GoldenSet, EveryPoseHasItsFramesAndNoOtherFramesAreKept)
{
    ASSERT_FALSE(pose_file().run.empty()) << "poses.txt has no run line";
    // At least twelve poses, each counted once for each rasteriser. A short or empty list would
    // otherwise pass with little compared.
    ASSERT_GE(pose_file().poses.size(), 2u * 12u);
    std::set<fs::path> wanted, present;
    for (const GoldenPose& g : pose_file().poses)
        wanted.insert(golden_file(g));
    for (const char* r : RASTERISERS) {
        fs::path folder = fs::path(QUARNEL_GOLDEN_DIR) / r;
        // A folder that does not exist is skipped, as the iterator would throw; its frames then
        // show up as missing in the comparison.
        if (fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder))
                present.insert(entry.path());
    }
    // Equality of the sets works both ways: a pose without a frame fails, and so does any other
    // entry left in the folders.
    EXPECT_EQ(present, wanted) << "tools/regolden makes the missing frames and removes the others";
}

}  // namespace
