#pragma once
// Child processes of the peer benchmark and the lines they print: the scripted runner's
// timedemo and statistics, and this program's own peer runs (llvmpipe reads its thread
// count once per process, so every thread count is a process of its own).

#include <string>
#include <utility>
#include <vector>

using EnvChanges = std::vector<std::pair<std::string, std::string>>;  // name, value; an empty value unsets

// Runs argv[0] (a path) with the environment changed, standard output captured; false if
// it cannot be started. exit_code gets the exit status, or -1 when a signal ended it.
// cpu: the one processor the child may run on, or -1 for the caller's own set.
bool run_child(const std::vector<std::string>& argv, const EnvChanges& env, std::string* out, int* exit_code,
               int cpu = -1);

// The first processor this process may run on (for the one-thread runs), -1 if unknown.
int first_allowed_cpu();
// Whether this process may run on processor cpu.
bool cpu_allowed(int cpu);

// The timedemo's "timedemo frame ms: mean M  p50 P ..." line; false if there is none.
bool parse_timedemo_ms(const std::string& output, double* mean_ms, double* median_ms);
// F of the last "frame N cell K C c P p F f E e" line the runner's --stats prints; -1 for none.
int parse_last_faces(const std::string& output);

struct PeerResult {
    std::string viewpoint;
    int faces;
    double median_ms;
    double mean_ms;
};
// A child's "peer NAME FACES MEDIAN MEAN" line; false for any other.
bool parse_peer_line(const std::string& line, PeerResult* out);
std::string format_peer_line(const PeerResult& result);  // the line parse_peer_line reads

// The median of the values (the mean of the middle two for an even count); 0 for none.
double median(std::vector<double> values);
// The median over rounds of a[i] / b[i], the two timed one after the other in round i:
// the host's speed changes from second to second, so each ratio is taken within a round.
// Rounds where either run failed (a value <= 0) are left out; 0 when none is left.
double median_of_round_ratios(const std::vector<double>& a, const std::vector<double>& b);
