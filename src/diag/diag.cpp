#include "diag/diag.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/window/window.h"

namespace {

std::atomic<ExitHandler> exit_handler{nullptr};
int limit_vertices, limit_faces, limit_cells;

}  // namespace

void set_exit_handler(ExitHandler handler)
{
    exit_handler.store(handler);
}

void program_exit(int code)
{
    ExitHandler handler = exit_handler.load();
    if (handler)
        handler(code);
    std::fflush(nullptr);
    _exit(code);
}

void fatal_error(const char* function, const char* format, ...)
{
    // vsnprintf never writes past the buffer; a longer message is cut short.
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    if (FILE* report = std::fopen("error.txt", "w")) {
        std::fprintf(report, "Error in function %s:\n", function);
        std::fputs(message, report);  // as formatted: never expanded a second time
        std::fclose(report);
    }
    message_box(nullptr, message, "Fatal error", MB_ICONERROR | MB_OK);
    program_exit(1);
}

void fatal_error_box(const char* function, const char* message)
{
    (void)function;
    message_box(nullptr, message, "Fatal error in function", MB_ICONERROR | MB_OK);
    program_exit(1);
}

void out_of_memory(const char* function)
{
    (void)function;
    message_box(nullptr, "Out of memory", "Error", MB_ICONERROR | MB_OK);
    program_exit(1);
}

void* must_alloc(size_t size, const char* function)
{
    // malloc(0) may give null; a zero-length array is still a valid block here.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        out_of_memory(function);
    return block;
}

void must_read(int fd, void* dest, size_t count, const char* function)
{
    // A short read at end of file, an error and a read of nothing are all alike. Pipes and
    // slow devices may deliver a file in pieces, so keep reading until the count is met.
    size_t got = 0;
    while (got < count) {
        ssize_t n = read(fd, static_cast<char*>(dest) + got, count - got);
        if (n <= 0)
            fatal_error(function, "Couldn't read from external file");
        got += static_cast<size_t>(n);
    }
}

void set_index_limits(int vertex_count, int face_count, int cell_count)
{
    limit_vertices = vertex_count;
    limit_faces = face_count;
    limit_cells = cell_count;
}

void check_face_index(const char* function, int index)
{
    if (index >= limit_faces)
        fatal_error(function, "invalid face no.");
}

void check_cell_index(const char* function, int index)
{
    if (index >= limit_cells)
        fatal_error(function, "invalid cell no.");
}

void check_vertex_index(const char* function, int index)
{
    if (index >= limit_vertices)
        fatal_error(function, "invalid vertex no.");
}

void check_denominator(const char* function, double value)
{
    // Equal to zero (either sign) or unordered (NaN) fails.
    if (value == 0.0 || std::isnan(value))
        fatal_error(function, "0 denominator");
}
