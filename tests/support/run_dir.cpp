/*
 * Gives an end-to-end test a scratch directory, starts the program there in a forked child and
 * collects what it prints. The constructor makes the directory, put_data fills it, and run sends
 * the child's output to files, waits for it to end and reads them back. Those files have fixed
 * names inside the directory, so runs in one RunDir must follow one another. The functions at the
 * end read files and cut up output and scripts for the tests.
 */
#include "support/run_dir.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

RunDir::RunDir(const std::string& name)
{
    path = fs::temp_directory_path() / ("quarnel_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
}

RunDir::~RunDir()
{
    if (!kept) {
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the test program.
        std::error_code error;
        fs::remove_all(path, error);
    }
}

// The four files the program reads from its current directory, linked or copied in.
static bool put_data(const fs::path& dir, bool copy, std::string* why)
{
    for (const char* f : {"celltest.lev", "test16.mip", "font1.fnt", "smalfont.fnt"}) {
        fs::path source = fs::path(data_dir()) / f;
        if (!fs::exists(source)) {
            *why = source.string() + " is not built";
            return false;
        }
        if (copy)
            fs::copy_file(source, dir / f, fs::copy_options::overwrite_existing);
        else
            fs::create_symlink(source, dir / f);
    }
    return true;
}

bool RunDir::link_data(std::string* why)
{
    return put_data(path, false, why);
}

bool RunDir::copy_data(std::string* why)
{
    return put_data(path, true, why);
}

RunResult RunDir::run(std::vector<std::string> args, const std::string& stdout_file) const
{
    return run(std::move(args), nullptr, stdout_file);
}

RunResult RunDir::run(std::vector<std::string> args, void (*in_child)(), const std::string& stdout_file) const
{
    args.insert(args.begin(), QUARNEL_REPLAY);
    fs::path out = stdout_file.empty() ? path / ".stdout" : fs::path(stdout_file), err = path / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(path.c_str()) != 0)
            _exit(127);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        if (in_child)
            in_child();
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, and the parent sees code 127.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult result;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = read_file(err);
    fs::remove(err);
    if (stdout_file.empty()) {
        result.out = read_file(out);
        fs::remove(out);
    }
    return result;
}

void RunDir::write(const std::string& name, const std::string& text) const
{
    std::ofstream(path / name, std::ios::binary) << text;
}

std::string read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // A line shorter than the prefix compares unequal, so it needs no length check.
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    return lines;
}

std::string script_prefix(const std::string& script, int last_tick)
{
    std::istringstream in(script);
    std::string line, kept;
    while (std::getline(in, line)) {
        int tick = 0;
        // Blank lines, comments and lines without a leading number are dropped.
        if (line.empty() || line[0] == '#' || std::sscanf(line.c_str(), "%d", &tick) != 1)
            continue;
        // The script's own F12 lines go, so the one added below is the only one: with last_tick 5
        // it is "6 down F12".
        if (tick <= last_tick && line.find("F12") == std::string::npos)
            kept += line + "\n";
    }
    return kept + std::to_string(last_tick + 1) + " down F12\n";
}

const char* data_dir()
{
    return QUARNEL_DATA_DIR;
}

const char* scripts_dir()
{
    return QUARNEL_SCRIPTS_DIR;
}
