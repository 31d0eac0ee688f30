/*
 * Checks the routines that stop the program on a fatal condition, and the guards for allocation,
 * file reads, indices and denominators that end in them. EXPECT_EXIT runs a stopping call in a
 * child process and matches its exit code and standard error, while the test carries on in the
 * parent. The child shares the working directory, so the parent can then read the "error.txt" the
 * child left behind. Calls that must pass are made directly in the test process, where an unwanted
 * stop would end the whole run. The last test instead installs an exit handler that throws, and so
 * sees a fatal stop without losing the process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "diag/diag.h"

// Under AddressSanitizer or ThreadSanitizer an impossible allocation must come back as
// null, as malloc's does, so that the out-of-memory stop is what the test sees. Set here
// rather than in the test's environment, which carries only one variable per test.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

namespace fs = std::filesystem;

// Gives an empty string when the file can't be opened, so a missing report fails a comparison with
// the expected text. Binary mode keeps line ends exactly as written.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test runs in its own directory, since the fatal routines write "error.txt" there.
class DiagTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The old directory has to be saved before the change, because TearDown returns to it
        // before deleting the test's own.
        old_dir = fs::current_path();
        // Process id and test name together keep tests running at the same time from sharing an
        // "error.txt".
        dir = fs::temp_directory_path() /
              ("quarnel_diag_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
    }
    void TearDown() override
    {
        fs::current_path(old_dir);
        fs::remove_all(dir);
    }
    fs::path old_dir, dir;
};

TEST_F(DiagTest, FatalErrorWritesReportShowsBoxAndExits1)
{
    EXPECT_EXIT(fatal_error("cache_init", "Too many caches"), testing::ExitedWithCode(1),
                "^Fatal error: Too many caches\n$");
    EXPECT_EQ(read_file("error.txt"), "Error in function cache_init:\nToo many caches");
}

// The box text gets a line end only if the message lacks one, while the report file takes the
// message as it is. Here both show exactly one; in the test above only the box text has it.
TEST_F(DiagTest, MessageEndingInLineEndKeepsIt)
{
    EXPECT_EXIT(fatal_error("cache_item_space", "Too many lumps in cache %d\n", 2), testing::ExitedWithCode(1),
                "^Fatal error: Too many lumps in cache 2\n$");
    EXPECT_EQ(read_file("error.txt"), "Error in function cache_item_space:\nToo many lumps in cache 2\n");
}

// The formatted message must be passed on as data. If it served as a format string again, the
// "%d%s" from the argument would be expanded with no arguments behind it.
TEST_F(DiagTest, PercentInAnArgumentIsNotExpandedAgain)
{
    EXPECT_EXIT(fatal_error("texture_ptr", "Texture '%s' not found", "50%d%s"), testing::ExitedWithCode(1),
                "Fatal error: Texture '50%d%s' not found");
    EXPECT_EQ(read_file("error.txt"), "Error in function texture_ptr:\nTexture '50%d%s' not found");
}

TEST_F(DiagTest, OverlongMessageIsCutAtTheBuffer)
{
    std::string name(2000, 'x');
    EXPECT_EXIT(fatal_error("texture_ptr", "Texture '%s' not found", name.c_str()), testing::ExitedWithCode(1),
                "Fatal error");
    std::string report = read_file("error.txt");
    // The message is cut to 511 characters. "Texture '" takes 9 of them, which leaves 502 of the
    // 2000 x's and drops the closing words. The heading line doesn't count towards the limit.
    EXPECT_EQ(report, "Error in function texture_ptr:\nTexture '" + std::string(511 - 9, 'x'));
}

TEST_F(DiagTest, FatalErrorWithoutWritableDirectoryStillExits1)
{
    fs::create_directory("error.txt");  // cannot be opened as a file
    EXPECT_EXIT(fatal_error("f", "m"), testing::ExitedWithCode(1), "Fatal error: m");
}

TEST_F(DiagTest, FatalErrorBoxWritesNoFile)
{
    { std::ofstream("error.txt") << "earlier"; }
    EXPECT_EXIT(fatal_error_box("load_level", "Invalid level file version"), testing::ExitedWithCode(1),
                "^Fatal error in function: Invalid level file version\n$");
    // The earlier text must survive unchanged, which rules out both overwriting and appending.
    EXPECT_EQ(read_file("error.txt"), "earlier");
}

TEST_F(DiagTest, OutOfMemoryShowsItsBoxOnly)
{
    EXPECT_EXIT(out_of_memory("cache_init"), testing::ExitedWithCode(1), "^Error: Out of memory\n$");
    EXPECT_FALSE(fs::exists("error.txt"));
}

TEST_F(DiagTest, MustAllocNeverReturnsNull)
{
    // malloc may answer a request for zero bytes with null, but must_alloc has to return a pointer
    // that free accepts even then.
    void* a = must_alloc(0, "t");
    void* b = must_alloc(100, "t");
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    free(a);
    free(b);
    EXPECT_EXIT(must_alloc(std::numeric_limits<size_t>::max() / 2, "cache_init"), testing::ExitedWithCode(1),
                "Error: Out of memory");
}

TEST_F(DiagTest, MustReadReadsExactlyOrStops)
{
    { std::ofstream("data.bin", std::ios::binary) << "abcdef"; }
    int fd = open("data.bin", O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[4] = {};
    // Moves the file position to 4, leaving 2 of the 6 bytes for the next read. A short read must
    // stop the program just as a failed one does, such as that on descriptor -1 below.
    must_read(fd, buf, 4, "lev_load");
    EXPECT_EQ(std::string(buf, 4), "abcd");
    // Asked for 4 bytes at 2 bytes before the end.
    EXPECT_EXIT(must_read(fd, buf, 4, "read_faces"), testing::ExitedWithCode(1),
                "Fatal error: Couldn't read from external file");
    EXPECT_EQ(read_file("error.txt"), "Error in function read_faces:\nCouldn't read from external file");
    close(fd);
    EXPECT_EXIT(must_read(-1, buf, 1, "font_load"), testing::ExitedWithCode(1), "Couldn't read from external file");
}

struct IndexCase {
    const char* name;
    void (*check)(const char*, int);
    int index;
    bool fails;
    const char* message;
};

TEST_F(DiagTest, IndexChecksCompareAgainstTheFrameCounts)
{
    // The limits are counts, so the highest valid index is one less: with 20 faces, 19 passes and
    // 20 stops. The child processes inherit these values from the test process.
    set_index_limits(10, 20, 5);  // vertices, faces, cells
    const IndexCase cases[] = {
        {"face count - 1", check_face_index, 19, false, ""},
        {"face count", check_face_index, 20, true, "invalid face no."},
        {"cell count - 1", check_cell_index, 4, false, ""},
        {"cell count", check_cell_index, 5, true, "invalid cell no."},
        {"vertex count - 1", check_vertex_index, 9, false, ""},
        {"vertex count", check_vertex_index, 10, true, "invalid vertex no."},
        {"far beyond", check_face_index, 1 << 30, true, "invalid face no."},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fails) {
            EXPECT_EXIT(c.check("draw_cell", c.index), testing::ExitedWithCode(1),
                        std::string("Fatal error: ") + c.message);
            EXPECT_EQ(read_file("error.txt"), std::string("Error in function draw_cell:\n") + c.message);
        } else {
            c.check("draw_cell", c.index);
        }
    }
}

// There is no tolerance around zero: 1e-300 of either sign passes. NaN needs its own case because
// it compares unequal to everything, so a plain test for equality with zero would let it through.
TEST_F(DiagTest, DenominatorFailsOnZeroEitherSignAndNaN)
{
    check_denominator("render (invz)", 1e-300);
    check_denominator("render (invz)", -1e-300);
    check_denominator("render (invz)", std::numeric_limits<double>::infinity());
    for (double bad : {0.0, -0.0, std::nan("")}) {
        EXPECT_EXIT(check_denominator("render (next_invz)", bad), testing::ExitedWithCode(1),
                    "Fatal error: 0 denominator");
        EXPECT_EQ(read_file("error.txt"), "Error in function render (next_invz):\n0 denominator");
    }
}

TEST_F(DiagTest, ExitHandlerReplacesTheProcessEnd)
{
    // Static, so that the handler can set it without a capture; a lambda with captures would not
    // convert to a plain function pointer.
    static int seen = -1;
    set_exit_handler([](int code) {
        seen = code;
        // Throwing leaves fatal_error by unwinding, so control comes back to the catch below in
        // the same process.
        throw code;
    });
    try {
        fatal_error("lev_load", "face %d: bad", 3);
    } catch (int code) {
        EXPECT_EQ(code, 1);
    }
    // The handler outlives the call, so it is removed before another test can meet it.
    set_exit_handler(nullptr);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(read_file("error.txt"), "Error in function lev_load:\nface 3: bad");
}

}  // namespace
