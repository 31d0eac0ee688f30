#pragma once
// Running loader inputs one after another in one process (the fuzz targets and the
// truncation sweep): a fatal error unwinds back to the caller instead of ending the
// process, and what the failed load left behind (open files, blocks it allocated but
// never stored) is cleaned up so that the next input starts from a clean state.

#include <cstddef>
#include <cstdint>
#include <string>

// Thrown by the exit handler that harness_init installs; carries program_exit's code.
struct FatalExit {
    int code;
};

void harness_init(bool quiet);           // installs the throwing exit handler; quiet: message boxes and stdout go to /dev/null
bool harness_unwinds();                  // true once harness_init ran (fatal errors come back as codes)
// Runs body: -1 when it returned, else the exit code a fatal error asked for. Every block
// allocated during the call counts as the modules', so body allocates nothing itself.
int harness_call(void (*body)(void* arg), void* arg);
void harness_free_leftovers();           // after a failed call and its modules' own clean-up: frees the blocks the call allocated that are still live
void harness_keep_allocations();         // after a successful call: the blocks it allocated are owned by the modules, forget them
std::string harness_input_file(const uint8_t* data, size_t size, int* fd); // an in-memory file holding the data; its path (close *fd after use)
void harness_enter_scratch_dir();        // moves to a new temporary directory (fatal errors write error.txt there), removed at exit
[[noreturn]] void harness_startup_failure(const char* text, const char* caption); // start-up's own failure: box and exit code 1
