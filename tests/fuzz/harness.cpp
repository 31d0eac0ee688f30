#include "harness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "diag/diag.h"
#include "platform/window/window.h"

// Present only in sanitizer runtimes (ASan, TSan, MSan); without one, the blocks a failed
// load allocated but never stored are simply leaked.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*))
    __attribute__((weak));

namespace {

bool unwinding = false;
std::thread::id harness_thread;

// Blocks allocated during the current call and not yet freed. A call that allocates more
// than this leaks the extra blocks when it fails (the loaders allocate about a dozen).
constexpr int MAX_TRACKED = 256;
void* tracked[MAX_TRACKED];
int tracked_count = 0;
bool tracking = false;

// Descriptors checked for leaks after a failed call; the loaders open one file each.
constexpr int MAX_CHECKED_FD = 256;
bool open_before[MAX_CHECKED_FD];

void malloc_hook(const volatile void* block, size_t)
{
    if (!tracking || std::this_thread::get_id() != harness_thread || tracked_count == MAX_TRACKED)
        return;
    tracked[tracked_count++] = const_cast<void*>(block);
}

void free_hook(const volatile void* block)
{
    if (tracked_count == 0 || std::this_thread::get_id() != harness_thread)
        return;
    for (int i = tracked_count - 1; i >= 0; i--) {
        if (tracked[i] == block) {
            tracked[i] = tracked[--tracked_count];
            return;
        }
    }
}

[[noreturn]] void throwing_exit(int code)
{
    std::fflush(nullptr);
    throw FatalExit{code};
}

void note_open_descriptors()
{
    for (int fd = 0; fd < MAX_CHECKED_FD; fd++)
        open_before[fd] = fcntl(fd, F_GETFD) != -1;
}

// A loader that stops inside its read loop leaves its file open.
void close_new_descriptors()
{
    for (int fd = 0; fd < MAX_CHECKED_FD; fd++) {
        if (!open_before[fd] && fcntl(fd, F_GETFD) != -1)
            close(fd);
    }
}

}  // namespace

void harness_init(bool quiet)
{
    harness_thread = std::this_thread::get_id();
    unwinding = true;
    set_exit_handler(throwing_exit);
    if (__sanitizer_install_malloc_and_free_hooks)
        __sanitizer_install_malloc_and_free_hooks(malloc_hook, free_hook);
    if (quiet) {
        // The stdio streams only: the sanitizers and libFuzzer write their reports to
        // descriptor 2 (or to the stream they took at start), which stays as it is.
        if (FILE* null_out = std::fopen("/dev/null", "w")) {
            stdout = null_out;
            stderr = null_out;
        }
    }
    // Buffers of our own, so that no stream's buffer is first allocated inside a call
    // (and then taken for something the call left behind).
    static char out_buffer[BUFSIZ], err_buffer[BUFSIZ];
    std::setvbuf(stdout, out_buffer, _IOLBF, sizeof out_buffer);
    std::setvbuf(stderr, err_buffer, _IOLBF, sizeof err_buffer);
}

bool harness_unwinds()
{
    return unwinding;
}

int harness_call(void (*body)(void* arg), void* arg)
{
    if (!unwinding) {
        body(arg);
        return -1;
    }
    note_open_descriptors();
    tracked_count = 0;
    tracking = true;
    int code = -1;
    try {
        body(arg);
    } catch (const FatalExit& exit) {
        code = exit.code;
    }
    tracking = false;
    if (code != -1)
        close_new_descriptors();
    return code;
}

void harness_free_leftovers()
{
    // Copy first: each free runs the free hook, which edits the table.
    void* blocks[MAX_TRACKED];
    int n = tracked_count;
    for (int i = 0; i < n; i++)
        blocks[i] = tracked[i];
    tracked_count = 0;
    for (int i = 0; i < n; i++)
        std::free(blocks[i]);
}

void harness_keep_allocations()
{
    tracked_count = 0;
}

std::string harness_input_file(const uint8_t* data, size_t size, int* fd)
{
    // Opening /proc/self/fd/N gives the loader a descriptor of its own, at offset 0.
    *fd = memfd_create("quarnel-input", 0);
    if (*fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(*fd, data + done, size - done);
        if (n <= 0) {
            std::perror("write");
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(*fd);
}

namespace {
char scratch_dir[] = "/tmp/quarnel-harness-XXXXXX";

void remove_scratch_dir()
{
    std::remove((std::string(scratch_dir) + "/error.txt").c_str());
    rmdir(scratch_dir);
}
}  // namespace

void harness_enter_scratch_dir()
{
    if (!mkdtemp(scratch_dir) || chdir(scratch_dir) != 0) {
        std::perror("scratch directory");
        std::abort();
    }
    std::atexit(remove_scratch_dir);
}

void harness_startup_failure(const char* text, const char* caption)
{
    message_box(nullptr, text, caption, MB_ICONERROR | MB_OK);
    program_exit(1);
}
