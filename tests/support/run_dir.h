#pragma once
// Runs of quarnel-replay for end-to-end tests, shared by every test that runs the program:
// a fresh directory holding the four data files, the runner started in it, its exit code
// and output collected, and the files it leaves there read back.

#include <filesystem>
#include <string>
#include <vector>

struct RunResult {
    int code = -1;      // exit code, or -1 when the process did not exit normally
    std::string out, err;
};

class RunDir {
public:
    explicit RunDir(const std::string& name);  // a fresh directory named after the test
    ~RunDir();                                  // removed, unless keep() was called
    // Links the four data files in; false (with the reason) when the build has not made them.
    bool link_data(std::string* why);
    // Copies them in instead, for a test that changes or removes one.
    bool copy_data(std::string* why);
    // quarnel-replay ARGS in the directory; in_child, when given, runs in the child just
    // before the program starts (to set limits or the environment).
    // Its standard output goes to stdout_file instead of RunResult::out when one is named
    // (/dev/full, say).
    RunResult run(std::vector<std::string> args, void (*in_child)() = nullptr,
                  const std::string& stdout_file = "") const;
    RunResult run(std::vector<std::string> args, const std::string& stdout_file) const;
    void write(const std::string& name, const std::string& text) const;
    void keep() { kept = true; }                // leave it for a look after a failure
    std::filesystem::path path;

private:
    bool kept = false;
};

// A whole file (one the run left in path, say); "" when there is none.
std::string read_file(const std::filesystem::path& file);
// The lines of text that start with prefix, in order.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix);
// A script's text cut after tick last_tick, ending with F12 at the next tick.
std::string script_prefix(const std::string& script, int last_tick);

// The data directory and the scripts folder the build gives the tests.
const char* data_dir();
const char* scripts_dir();

// Skips the test when the data files are not built.
#define NEED_DATA(run_dir)                 \
    do {                                   \
        std::string why_;                  \
        if (!(run_dir).link_data(&why_))   \
            GTEST_SKIP() << why_;          \
    } while (0)
// The same with copies of the data files.
#define NEED_DATA_COPIES(run_dir)          \
    do {                                   \
        std::string why_;                  \
        if (!(run_dir).copy_data(&why_))   \
            GTEST_SKIP() << why_;          \
    } while (0)
