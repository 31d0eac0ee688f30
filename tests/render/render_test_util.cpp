/*
 * Gives each test a reset renderer and a temporary folder as its current directory, then leaves
 * and deletes the folder; the free functions read a frame's counters and measure polygons.
 */
#include "render_test_util.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

void RenderTest::SetUp()
{
    render_state = RenderState{};
    clear_drawn();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_dir = cwd;
    std::string pattern = (std::filesystem::temp_directory_path() / "render_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // mkdtemp has replaced the X characters in place, so pattern now holds the real path.
    work_dir = pattern;
    ASSERT_EQ(chdir(work_dir.c_str()), 0);
}

void RenderTest::TearDown()
{
    clear_drawn();
    // Leave the folder before deleting it; if that fails, it stays.
    if (chdir(old_dir.c_str()) == 0)
        std::filesystem::remove_all(work_dir);
}

std::string RenderTest::error_report()
{
    std::ifstream in(work_dir + "/error.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Counters last_counters()
{
    Counters k;
    render_stats(&k.c, &k.p, &k.f, &k.e);
    return k;
}

void PrintTo(const Counters& k, std::ostream* os)
{
    *os << "C" << k.c << " P" << k.p << " F" << k.f << " E" << k.e;
}

double signed_area(const std::vector<ClipVertex>& v)
{
    double a = 0.0;
    for (size_t i = 0; i < v.size(); i++) {
        const ClipVertex& p = v[i];
        const ClipVertex& q = v[(i + 1) % v.size()];
        // Shoelace term: the square (0,0), (10,0), (10,10), (0,10) sums to 200, twice its area.
        a += p.x * q.y - q.x * p.y;
    }
    return a;
}
