#pragma once
// Fatal-error reporting and the checked operations built on it. None of the fatal routines
// returns: each shows a message box and ends the process with exit code 1.

#include <cstddef>

[[noreturn]] void fatal_error(const char* function, const char* format, ...)
    __attribute__((format(printf, 2, 3)));                        // writes "error.txt", shows the message under "Fatal error", exits 1
[[noreturn]] void fatal_error_box(const char* function, const char* message); // box "Fatal error in function", no file, exits 1
[[noreturn]] void out_of_memory(const char* function);          // box "Out of memory" / "Error", exits 1
void* must_alloc(size_t size, const char* function);            // malloc that never returns null (a size of 0 still gives a block)
void must_read(int fd, void* dest, size_t count, const char* function); // reads exactly count bytes or stops the program

void check_face_index(const char* function, int index);         // fatal "invalid face no." when index >= the face count
void check_cell_index(const char* function, int index);         // fatal "invalid cell no." when index >= the cell count
void check_vertex_index(const char* function, int index);       // fatal "invalid vertex no." when index >= the vertex count
void check_denominator(const char* function, double value);     // fatal "0 denominator" for +0, -0 or NaN
void set_index_limits(int vertex_count, int face_count, int cell_count); // the counts the checks compare against; set by the renderer each frame

// How the process ends. The default flushes every stdio stream and ends the process at
// once, so that the other thread cannot run static destructors under it. A fuzz target
// installs a handler that unwinds to its own entry instead; the handler must not return.
using ExitHandler = void (*)(int code);
void set_exit_handler(ExitHandler handler);                     // replaces how program_exit ends the process (null: the default)
[[noreturn]] void program_exit(int code);                       // ends the process with the code, streams flushed
