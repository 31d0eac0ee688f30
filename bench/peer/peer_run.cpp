/*
 * Starts the benchmark's child processes, turns their printed lines into numbers and sums up the
 * times. run_child collects the whole standard output of a child as text, and the parse functions
 * then pick single lines out of it, ignoring the rest. format_peer_line and parse_peer_line are
 * the two ends of one text format and must change together. The only process-wide state touched is
 * the processor set, narrowed around a spawn and then restored.
 */
#include "peer_run.h"

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

extern char** environ;

int first_allowed_cpu()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &set))
            return cpu;
    return -1;
}

bool cpu_allowed(int cpu)
{
    cpu_set_t set;
    // The range is tested first, so CPU_ISSET is never asked about a number outside the set.
    return cpu >= 0 && cpu < CPU_SETSIZE && sched_getaffinity(0, sizeof set, &set) == 0 && CPU_ISSET(cpu, &set);
}

bool run_child(const std::vector<std::string>& argv, const EnvChanges& env, std::string* out, int* exit_code, int cpu)
{
    // The environment: ours without the names being changed, then the new values.
    std::vector<std::string> entries;
    for (char** e = environ; *e; e++) {
        bool changed = false;
        for (const auto& [name, value] : env)
            if (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=')
                changed = true;
        if (!changed)
            entries.push_back(*e);
    }
    for (const auto& [name, value] : env)
        if (!value.empty())
            entries.push_back(name + "=" + value);
    // These hold pointers into entries and argv_copy, so neither may change until the spawn is
    // done.
    std::vector<char*> envp, args;
    for (std::string& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (std::string& a : argv_copy)
        args.push_back(a.data());
    args.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy onto standard output must come before the closes, which drop the pipe's original
    // descriptors.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    // A child inherits its parent's processors: narrowed for the spawn, then put back.
    cpu_set_t own, one;
    bool pinned = false;
    if (cpu >= 0 && sched_getaffinity(0, sizeof own, &own) == 0) {
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    pid_t pid = 0;
    int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    if (pinned)
        sched_setaffinity(0, sizeof own, &own);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, the read loop below would never see the end of the
    // output.
    close(fds[1]);
    if (started != 0) {
        close(fds[0]);
        return false;
    }
    out->clear();
    char buffer[4096];
    ssize_t n;
    // Read to the end before waiting: a child that fills the pipe would block, and waitpid with
    // it.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            out->append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

bool parse_timedemo_ms(const std::string& output, double* mean_ms, double* median_ms)
{
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        double mean = 0, median = 0;
        // A space in the format matches any run of blanks, so the double space before p50 is
        // accepted.
        if (std::sscanf(line.c_str(), "timedemo frame ms: mean %lf p50 %lf", &mean, &median) == 2) {
            *mean_ms = mean;
            *median_ms = median;
            return true;
        }
    }
    return false;
}

int parse_last_faces(const std::string& output)
{
    std::istringstream lines(output);
    std::string line;
    int faces = -1;
    while (std::getline(lines, line)) {
        unsigned frame = 0;
        int cell = 0, c = 0, p = 0, f = 0, e = 0;
        // Each full match overwrites the last, so the final frame's count remains.
        if (std::sscanf(line.c_str(), "frame %u cell %d C %d P %d F %d E %d", &frame, &cell, &c, &p, &f, &e) == 6)
            faces = f;
    }
    return faces;
}

bool parse_peer_line(const std::string& line, PeerResult* out)
{
    char name[64];
    int faces = 0;
    double median = 0, mean = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "peer %63s %d %lf %lf%n", name, &faces, &median, &mean, &used) != 4)
        return false;
    // "peer a 12 3.5 3.6x" is refused here, as the x is left over after the fourth number.
    if (line.find_first_not_of(" \t\r", static_cast<size_t>(used)) != std::string::npos)
        return false;
    out->viewpoint = name;
    out->faces = faces;
    out->median_ms = median;
    out->mean_ms = mean;
    return true;
}

std::string format_peer_line(const PeerResult& result)
{
    char line[160];
    std::snprintf(line, sizeof line, "peer %s %d %.4f %.4f", result.viewpoint.c_str(), result.faces, result.median_ms,
                  result.mean_ms);
    return line;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    // Sorts its own copy, so callers' lists keep their round order.
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double median_of_round_ratios(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    // With a = 4, 6, -1 and b = 2, 2, 5 the ratios are 2 and 3, and the median is 2.5.
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] > 0 && b[i] > 0)
            ratios.push_back(a[i] / b[i]);
    return median(ratios);
}
