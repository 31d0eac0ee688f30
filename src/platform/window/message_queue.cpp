// The message queue of the window thread: posted messages in order, the quit request
// delivered once nothing else waits (as the system does), and a wait that wakes on a post.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/platform_local.h"

namespace {

// Messages waiting at once. The program posts few (paint, activation, cursor, close);
// when the queue is full a new message is dropped and that is said once on stderr.
constexpr int QUEUE_CAPACITY = 256;

struct Queue {
    std::mutex mutex;
    std::condition_variable posted;
    Message items[QUEUE_CAPACITY];
    int head = 0;          // index of the oldest message
    int count = 0;
    bool quit = false;     // PostQuitMessage was called and WM_QUIT not yet taken
    int quit_code = 0;
    bool overflow_said = false;
};

// Never destroyed: a process end on another thread must not run its destructor under a waiter.
Queue& queue = *new Queue;

void append_locked(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (queue.count == QUEUE_CAPACITY) {
        if (!queue.overflow_said)
            std::fprintf(stderr, "platform: message queue full, message %u dropped\n", message);
        queue.overflow_said = true;
        return;
    }
    queue.items[(queue.head + queue.count) % QUEUE_CAPACITY] = Message{window, message, wparam, lparam};
    queue.count += 1;
    queue.posted.notify_all();
}

}  // namespace

void* platform_alloc(size_t size, const char* what)
{
    void* block = std::malloc(size ? size : 1);
    if (!block) {
        std::fprintf(stderr, "platform: out of memory (%zu bytes for %s)\n", size, what);
        std::abort();
    }
    return block;
}

void queue_post(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    std::lock_guard<std::mutex> hold(queue.mutex);
    append_locked(window, message, wparam, lparam);
}

void queue_post_once(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    std::lock_guard<std::mutex> hold(queue.mutex);
    for (int i = 0; i < queue.count; i++)
        if (queue.items[(queue.head + i) % QUEUE_CAPACITY].message == message)
            return;
    append_locked(window, message, wparam, lparam);
}

void queue_post_quit(int exit_code)
{
    std::lock_guard<std::mutex> hold(queue.mutex);
    queue.quit = true;
    queue.quit_code = exit_code;
    queue.posted.notify_all();
}

bool queue_take(Message* message)
{
    std::lock_guard<std::mutex> hold(queue.mutex);
    if (queue.count > 0) {
        *message = queue.items[queue.head];
        queue.head = (queue.head + 1) % QUEUE_CAPACITY;
        queue.count -= 1;
        return true;
    }
    if (queue.quit) {
        queue.quit = false;
        *message = Message{nullptr, WM_QUIT, static_cast<uintptr_t>(queue.quit_code), 0};
        return true;
    }
    return false;
}

bool queue_waiting()
{
    std::lock_guard<std::mutex> hold(queue.mutex);
    return queue.count > 0 || queue.quit;
}

bool queue_wait(int timeout_ms)
{
    std::unique_lock<std::mutex> hold(queue.mutex);
    return queue.posted.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                 [] { return queue.count > 0 || queue.quit; });
}

void queue_forget(WindowHandle window)
{
    std::lock_guard<std::mutex> hold(queue.mutex);
    int kept = 0;
    for (int i = 0; i < queue.count; i++) {
        const Message& message = queue.items[(queue.head + i) % QUEUE_CAPACITY];
        if (message.window != window)
            queue.items[(queue.head + kept++) % QUEUE_CAPACITY] = message;
    }
    queue.count = kept;
}

void queue_reset()
{
    std::lock_guard<std::mutex> hold(queue.mutex);
    queue.head = 0;
    queue.count = 0;
    queue.quit = false;
    queue.quit_code = 0;
    queue.overflow_said = false;
}
