// The board's drawing queue and its workers. Triangles are set up on the calling thread
// and queued with the drawing state they were submitted under; a pool of workers draws
// them strip by strip (BOARD_STRIP_ROWS rows): whoever holds a strip replays the queued
// triangles over its rows in submission order, over neighbouring strips it holds too in
// one go. Each worker draws its own strips (every n-th group of STRIP_GROUP) as
// triangles come; once a finish has published everything it also helps with
// those of any thread still behind, and the calling thread draws too while it waits in
// board_finish; a strip is held by one thread at a time, so no pixel is touched by two
// threads at once, and each pixel sees the triangles in the same order as when drawn at
// once: a frame is the same at any thread count. A worker held up (other programs on its
// processor) so holds up the frame only by the one strip it holds. With one thread every
// triangle is drawn at once on the calling thread.
//
// The state is recorded once per change (board_state_changed), the palette likewise
// (board_palette_changed), not per triangle. Whatever reads or changes what is drawn
// (swap, clear, frame-buffer lock and read-back, a texture download over memory a queued
// triangle reads, window close, shutdown, the test hooks) calls board_finish first.
//
// Workers take newly published triangles as they come (the calling thread publishes a
// frame's first triangle at once, then every PUBLISH_EVERY triangles and at each finish),
// spin while a hand-over is due (twice the longest gap between publishes of the last
// frame), then sleep on a condition variable. Once they have drawn everything a finish
// published they sleep at once: the calling thread's own share of the frame follows,
// longer than any hand-over. The swap wakes them for the next frame (board_wake_workers).
// The calling thread wakes one sleeper, and each worker woken wakes two more.

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/board/board.h"
#include "platform/board/board_local.h"
#include "platform/board/board_span.h"

namespace {

constexpr int32_t MAX_THREADS = 16;
constexpr int32_t QUEUE_TRIANGLES = 8192;  // a full queue is drawn and emptied before the next triangle
constexpr int32_t QUEUE_STATES = 2048;     // likewise when the state records run out
constexpr int32_t QUEUE_PALETTES = 1024;   // and the palette records
constexpr int32_t PUBLISH_EVERY = 32;      // triangles handed to the workers at a time while recording
constexpr int32_t SPIN_ROUNDS = 2000;      // empty checks (each with a pause) before the calling thread sleeps
// How long a worker looks for new triangles before it sleeps: twice the longest gap
// between publishes the calling thread measured within the last frame, so that a worker
// waits out the hand-overs within a frame awake and sleeps between frames (the calling
// thread's own share: traversal, overlays, swap), where spinning would only burn a
// processor. Held within these bounds.
constexpr int64_t WORKER_SPIN_LEAST_NS = 50000;
constexpr int64_t WORKER_SPIN_MOST_NS = 500000;
constexpr int32_t DEFAULT_THREADS_MOST = 8;  // the default never exceeds this (see chosen_thread_count)

constexpr int32_t STRIPS = (BOARD_MAX_HEIGHT + BOARD_STRIP_ROWS - 1) / BOARD_STRIP_ROWS;
// Strips per group: each drawing thread owns every n-th group of neighbouring strips, and
// draws a triangle over the strips of a group it holds in one go. Four (32 rows): a
// triangle of the start view covers about eight strips, so that on single strips its
// edges were set up again about eight times, by as many threads, each fetching its record
// and its texture's lines again. On 10 threads, groups of 2 to 4 took 4 to 6 % less
// processor time than single strips (4 the most saved) at the same or shorter frames;
// groups of 6, and one band of strips per thread, framed slower (too few pieces to share
// the work out evenly).
constexpr int32_t STRIP_GROUP = 4;
constexpr int32_t GROUPS = (STRIPS + STRIP_GROUP - 1) / STRIP_GROUP;

struct QueuedTriangle {
    Triangle tri;
    int32_t state;               // index into states
};

// The rows each queued triangle covers, apart from the triangles so that a strip's pass
// over the queue reads little memory.
struct RowSpan {
    int16_t lo, hi;
};

QueuedTriangle triangles[QUEUE_TRIANGLES];
RowSpan triangle_rows[QUEUE_TRIANGLES];
SpanContext states[QUEUE_STATES];
alignas(64) BoardPalette palettes[QUEUE_PALETTES];
uint32_t state_texture_lo[QUEUE_STATES], state_texture_hi[QUEUE_STATES];  // texture memory each state reads

int32_t thread_setting;          // asked for by board_set_threads (0: the environment or the default)
int32_t thread_count;            // drawing threads in use: 1 draws at once on the calling thread
bool workers_running;

// Sequence numbers of triangles since the workers started: the queue holds base .. recorded.
uint64_t base;
std::atomic<uint64_t> published;
uint16_t* draw_buffer;            // the back buffer as last published
std::atomic<bool> stopping;
std::atomic<int32_t> sleepers;    // workers asleep (or about to be) on work_ready
std::atomic<bool> caller_waiting; // the calling thread sleeps (or is about to) on work_done
std::atomic<uint64_t> finish_target;  // what the last board_finish published
std::mutex mutex;
std::condition_variable work_ready, work_done;
std::atomic<int64_t> worker_spin_ns{WORKER_SPIN_LEAST_NS};  // how long workers spin (see above)
// Waking the workers at the end of a frame (board_wake_workers), so that they are up when
// the next frame's first triangles come, not a wake-up's latency later: each round wakes
// them once; pre-woken, they spin for twice the gap the calling thread measured last from
// that wake to the next frame's first publish, within the bounds above; a gap longer than
// the most (a frame held back to the display's rate, a program that draws now and then)
// wakes no one early.
std::atomic<uint64_t> wake_round;
std::atomic<int64_t> prewake_spin_ns{WORKER_SPIN_LEAST_NS};

// What the calling thread alone reads and writes as it queues, on cache lines of its own:
// were any of it on a line the workers read throughout (base, published, the thread
// count), each triangle queued would take that line from every worker.
struct alignas(64) Recording {
    uint64_t recorded;               // triangles queued: the queue holds base .. recorded
    int32_t state_count, palette_count;
    bool state_current;              // states[state_count - 1] is the board's state
    bool palette_current;            // palettes[palette_count - 1] is the board's palette
    std::chrono::steady_clock::time_point last_publish;  // within the frame being recorded
    bool publish_in_frame;           // last_publish was since the last finish
    int64_t longest_gap_ns;          // between publishes since the last finish
    std::chrono::steady_clock::time_point prewake_time;
    bool prewake_pending;            // no publish since the last board_wake_workers
    bool prewake_worthwhile = true;  // the last gap from a wake to the next publish was short
};
Recording rec;

// A strip of rows and how far the queue is drawn on it. Whoever holds it (busy) draws the
// published triangles on it in order; so each pixel still sees every triangle in the
// order submitted, whichever thread draws it.
struct alignas(64) Strip {
    std::atomic<uint64_t> done;  // every triangle before this one drawn on its rows
    std::atomic<bool> busy;
};
// Every strip takes part at either window height (at 400 rows the last ones are passed
// over with nothing to draw), so that each strip's count stays within the queue.
Strip strips[STRIPS];

struct alignas(64) Worker {
    std::thread thread;
    std::atomic<uint64_t> home_done;  // its own strips were last passed over with this much published
    uint64_t pixels;                  // written since the last finish
};
Worker workers[MAX_THREADS];

void spin_pause()
{
#if defined(__SSE2__)
    _mm_pause();
#endif
}

uint16_t* back_buffer()
{
    return board_colour_buffers[board.front ^ 1];
}

// Wakes one more sleeping worker, if any sleeps: the caller wakes one, and each worker
// woken wakes two more, so that the calling thread pays for one wake-up, not for all.
void wake_one()
{
    if (sleepers.load() > 0) {
        { std::lock_guard<std::mutex> hold(mutex); }
        work_ready.notify_one();
    }
}

// Waits until more than `next` triangles are published (returned), or 0 when stopping:
// spins for spin_ns first (0: sleeps at once). Woken early for the next frame
// (board_wake_workers) with nothing yet published, it spins again, for prewake_spin_ns.
uint64_t wait_for_work(uint64_t next, int64_t spin_ns)
{
    for (;;) {
        auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(spin_ns);
        for (int32_t round = 1; spin_ns > 0; round++) {
            uint64_t available = published.load(std::memory_order_acquire);
            if (available != next)
                return available;
            if (stopping.load(std::memory_order_relaxed))
                return 0;
            spin_pause();
            if (round % 64 == 0) {
                if (std::chrono::steady_clock::now() > until)
                    break;
                // A runnable thread on this processor (the calling thread above all, when
                // other programs take processors too) goes first.
                std::this_thread::yield();
            }
        }
        std::unique_lock<std::mutex> lock(mutex);
        uint64_t round_seen = wake_round.load();
        sleepers.fetch_add(1);
        work_ready.wait(lock, [next, round_seen] {
            return published.load() != next || stopping.load() || wake_round.load() != round_seen;
        });
        sleepers.fetch_sub(1);
        lock.unlock();
        if (stopping.load())
            return 0;
        wake_one();
        wake_one();
        uint64_t available = published.load(std::memory_order_acquire);
        if (available != next)
            return available;
        spin_ns = prewake_spin_ns.load(std::memory_order_relaxed);
    }
}

// Draws the published triangles on strip s, if no other thread holds it and any are left
// to draw there, and with it on the strips after it up to `end` (at most `most` strips in
// all) that are free and drawn as far: each triangle over those rows in one call, so that
// its edges and shared values are worked out once for them, not once per strip. The
// pixels written are added to *pixels. Returns the strips passed: 0 when another thread
// holds strip s with some left to draw.
int32_t draw_strips(int32_t s, int32_t end, int32_t most, uint64_t available, uint64_t* pixels)
{
    Strip& strip = strips[s];
    if (strip.done.load(std::memory_order_relaxed) >= available)
        return 1;
    if (strip.busy.load(std::memory_order_relaxed) || strip.busy.exchange(true, std::memory_order_acquire))
        return 0;
    // The last holder's work is seen from here on (its release of busy). With triangles
    // left to draw here the calling thread is still before its finish returns, so the
    // queue, base and the back buffer stay as published.
    uint64_t from = strip.done.load(std::memory_order_relaxed);
    if (from >= available) {
        strip.busy.store(false, std::memory_order_release);
        return 1;
    }
    int32_t e = s + 1;
    for (; e < end && e - s < most; e++) {
        Strip& next = strips[e];
        if (next.done.load(std::memory_order_relaxed) != from || next.busy.load(std::memory_order_relaxed) ||
            next.busy.exchange(true, std::memory_order_acquire))
            break;
        if (next.done.load(std::memory_order_relaxed) != from) {  // drawn further by its last holder
            next.busy.store(false, std::memory_order_release);
            break;
        }
    }
    uint16_t* buffer = draw_buffer;
    int32_t first = s * BOARD_STRIP_ROWS, last = e * BOARD_STRIP_ROWS - 1;
    uint64_t written = 0;
    const uint64_t start = base;  // read once: the call below could change it, for all the compiler knows
    for (uint64_t n = from; n < available; n++) {
        const RowSpan& rows = triangle_rows[n - start];
        if (rows.hi < first || rows.lo > last)
            continue;
        const QueuedTriangle& q = triangles[n - start];
        written += board_draw_rows(q.tri, states[q.state], std::max<int32_t>(rows.lo, first),
                                   std::min<int32_t>(rows.hi, last), 0, 1, buffer);
    }
    *pixels += written;
    for (int32_t k = s; k < e; k++) {
        strips[k].done.store(available, std::memory_order_release);
        strips[k].busy.store(false, std::memory_order_release);
    }
    return e - s;
}

// The strips of thread `owner` (its groups: every thread_count-th from its own index)
// that are still to draw, one at a time from its last strip back, so that a helper meets
// the owner only at the end.
void help_with(int32_t owner, uint64_t available, uint64_t* pixels)
{
    if (workers[owner].home_done.load(std::memory_order_relaxed) >= available)
        return;
    int32_t last_group = owner + (GROUPS - 1 - owner) / thread_count * thread_count;
    for (int32_t g = last_group; g >= 0; g -= thread_count)
        for (int32_t s = std::min(STRIPS, (g + 1) * STRIP_GROUP) - 1; s >= g * STRIP_GROUP; s--)
            draw_strips(s, s + 1, 1, available, pixels);
}

// A worker's pass over the published triangles: its own strips first, then, on a
// finish's pass, those of any thread still behind (held up by other programs on its
// processor, or with more to draw).
void worker_pass(int32_t owner, uint64_t available)
{
    Worker& self = workers[owner];
    bool all = true;
    // While the calling thread still queues, each of its groups is drawn whole where it
    // can be; on a finish's pass strip by strip, so that helpers, who start from the
    // owner's last strip, can take the ones it has not reached.
    bool finishing = available == finish_target.load(std::memory_order_relaxed);
    // The pixels are counted before each strip's release of its count, which the calling
    // thread's finish acquires before it reads them.
    for (int32_t g = owner; g < GROUPS; g += thread_count) {
        int32_t end = std::min(STRIPS, (g + 1) * STRIP_GROUP);
        for (int32_t s = g * STRIP_GROUP; s < end;) {
            int32_t passed = draw_strips(s, end, finishing ? 1 : STRIP_GROUP, available, &self.pixels);
            all &= passed > 0;
            s += std::max(passed, 1);
        }
    }
    // Only when every one of them is drawn so far: a strip another thread held may still
    // be behind, and helpers must still find it.
    if (all)
        self.home_done.store(available, std::memory_order_relaxed);
    // Others' strips only on a finish's pass: while the calling thread still queues, each
    // worker keeps to its own (a helper's look at another's strips takes their lines from
    // that worker's cache), and one held up catches up with the next publish; at the
    // finish everyone helps, so that a worker held up holds the frame up by one strip.
    if (!finishing)
        return;
    for (int32_t k = 1; k < thread_count; k++)
        help_with((owner + k) % thread_count, available, &self.pixels);
}

void worker_main(int32_t owner)
{
    char name[16];
    std::snprintf(name, sizeof name, "board %d", (int)owner);
#if !defined(__EMSCRIPTEN__)
    pthread_setname_np(pthread_self(), name);  // so that profilers and debuggers tell the workers apart
#endif
    uint64_t next = 0;
    for (;;) {
        // Once the calling thread waits for everything (board_finish), what it does next
        // (overlays, swap, the next frame's traversal, a texture download) takes longer
        // than a hand-over: a worker done with it sleeps at once.
        bool finished = next == finish_target.load(std::memory_order_relaxed);
        uint64_t available = wait_for_work(next, finished ? 0 : worker_spin_ns.load(std::memory_order_relaxed));
        if (available == 0)
            return;
        // base and the triangles were written before the release that published them.
        worker_pass(owner, available);
        next = available;
        // Its strips' done stores are seen before it reads caller_waiting, and the calling
        // thread sets that before its last look at them (the fence there): one of the two
        // sees the other, so the calling thread never sleeps through the last strip.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (caller_waiting.load()) {
            { std::lock_guard<std::mutex> hold(mutex); }
            work_done.notify_one();
        }
    }
}

void publish()
{
    auto now = std::chrono::steady_clock::now();
    if (rec.prewake_pending) {
        int64_t gap = std::chrono::nanoseconds(now - rec.prewake_time).count();
        rec.prewake_worthwhile = gap <= WORKER_SPIN_MOST_NS;
        prewake_spin_ns.store(std::min(std::max(2 * gap, WORKER_SPIN_LEAST_NS), WORKER_SPIN_MOST_NS),
                              std::memory_order_relaxed);
        rec.prewake_pending = false;
    }
    if (rec.publish_in_frame)
        rec.longest_gap_ns =
            std::max<int64_t>(rec.longest_gap_ns, std::chrono::nanoseconds(now - rec.last_publish).count());
    rec.last_publish = now;
    rec.publish_in_frame = true;
    // The workers read the buffer only for triangles published after this store.
    if (draw_buffer != back_buffer())
        draw_buffer = back_buffer();
    published.store(rec.recorded);
    wake_one();
}

int32_t chosen_thread_count()
{
    int32_t n = thread_setting;
    if (n <= 0) {
        // Read as strictly as --board-threads: one to two digits, 1 to MAX_THREADS. Any
        // other value is named once on standard error, and the default is used.
        const char* text = std::getenv("QUARNEL_BOARD_THREADS");
        if (text && *text) {
            int32_t asked = 0;
            size_t length = std::strlen(text);
            bool digits = length <= 2;
            for (size_t i = 0; digits && i < length; i++) {
                digits = text[i] >= '0' && text[i] <= '9';
                asked = asked * 10 + (text[i] - '0');
            }
            if (digits && asked >= 1 && asked <= MAX_THREADS) {
                n = asked;
            } else {
                static std::atomic<bool> reported{false};
                if (!reported.exchange(true))
                    std::fprintf(stderr,
                                 "quarnel: QUARNEL_BOARD_THREADS is a whole number from 1 to %d, not \"%.40s\"; "
                                 "the default is used\n",
                                 (int)MAX_THREADS, text);
            }
        }
    }
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    n = 1;  // a web page that is not cross-origin isolated has no threads: draw on this one
#endif
    if (n <= 0) {
        // The processors this process may run on (fewer than the machine's under taskset).
#if defined(__EMSCRIPTEN__)
        int32_t cores = (int32_t)std::thread::hardware_concurrency();  // the page's processors
#else
        cpu_set_t allowed;
        int32_t cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed)
                                                                           : (int32_t)std::thread::hardware_concurrency();
#endif
        // One fewer than the processors, so that the calling thread, which sets up and
        // queues the triangles while the workers draw, is never crowded out by them
        // (spinning workers on every processor made frames slower); both on two. At most
        // DEFAULT_THREADS_MOST: each worker costs processor time of its own (its wake-up
        // each frame, its caches filled with the records and texels of its strips), and
        // on 15 processors with other programs running 8 was the most that paid. At the
        // start view, load 6 to 8: processor time over one thread's 1.12-1.22 on 8
        // against 1.14-1.27 on 10, frames 0.81-1.00 ms against 0.71-0.90 (12 no faster
        // than 10); at load 12 to 16 8 threads framed faster than 10 (1.37-2.67 against
        // 1.46-3.14 ms) and about as fast as 9, for 1.27-1.35 of one thread's processor
        // time against 1.36-1.44 on 10; with six more processors kept busy, 6 and 8
        // framed fastest (0.83, 0.86 ms; 10: 0.93).
        n = std::min(cores <= 2 ? std::max(1, cores) : cores - 1, DEFAULT_THREADS_MOST);
    }
    return n;
}

void start_workers()
{
    thread_count = chosen_thread_count();
    if (thread_count <= 1)
        return;
    stopping.store(false);
    base = rec.recorded = 0;
    published.store(0);
    finish_target.store(0);
    for (int32_t s = 0; s < STRIPS; s++) {
        strips[s].done.store(0);
        strips[s].busy.store(false);
    }
    for (int32_t k = 0; k < thread_count; k++) {
        workers[k].home_done.store(0);
        workers[k].pixels = 0;
        workers[k].thread = std::thread(worker_main, k);
    }
    workers_running = true;
}

bool all_done(uint64_t target)
{
    for (int32_t s = 0; s < STRIPS; s++)
        if (strips[s].done.load(std::memory_order_acquire) != target)
            return false;
    return true;
}

// A record is written only where it differs from what the slot already holds (in a
// frame much like the last, the same palettes and states fall in the same slots): the
// workers read every record, and each line the calling thread writes is taken from every
// worker's cache, so that each of them misses on it again.
void copy_palette(BoardPalette* to)
{
    if (std::memcmp(to->rgb, board.palette, sizeof to->rgb) != 0 ||
        std::memcmp(to->wide, board.palette_wide, sizeof to->wide) != 0) {
        std::memcpy(to->wide, board.palette_wide, sizeof to->wide);
        std::memcpy(to->rgb, board.palette, sizeof to->rgb);
    }
}

// Likewise for a state: made aside (from the slot's own bytes, so that fields the new
// state leaves alone compare equal), pointed into the slot, and copied only if it differs.
void make_state(SpanContext* to, const BoardPalette* palette)
{
    static SpanContext made;
    std::memcpy(&made, to, sizeof made);
    board_make_context(&made, palette);
    if (made.texture)
        made.texture = &to->texture_state;
    if (std::memcmp(&made, to, sizeof made) != 0)
        std::memcpy(to, &made, sizeof made);
}

// The state record for the next triangle: the last one while the board's state has not
// changed since, else a new one.
int32_t current_state()
{
    if (rec.palette_current && rec.state_current)
        return rec.state_count - 1;
    // A full record store is drawn and emptied first; then both are recorded anew. The
    // records of triangles that were never queued (set-up found nothing to draw) fill it
    // too: with nothing queued since the last finish, no queued triangle reads them.
    if (rec.state_count == QUEUE_STATES || (!rec.palette_current && rec.palette_count == QUEUE_PALETTES)) {
        board_finish();
        rec.state_count = rec.palette_count = 0;
        rec.state_current = rec.palette_current = false;
    }
    if (!rec.palette_current || rec.palette_count == 0) {
        copy_palette(&palettes[rec.palette_count++]);
        rec.palette_current = true;
    }
    int32_t s = rec.state_count++;
    if (thread_count > 1)
        make_state(&states[s], &palettes[rec.palette_count - 1]);
    else
        board_make_context(&states[s], &palettes[rec.palette_count - 1]);  // one record, drawn at once
    const BoardTexture& tx = board.texture;
    state_texture_lo[s] = state_texture_hi[s] = 0;
    if (tx.valid) {
        state_texture_lo[s] = tx.start;
        // The vector loops read a few bytes past a level's last texel: they count too.
        state_texture_hi[s] = tx.level_offset[tx.small_lod] +
                              (uint32_t)(tx.level_width[tx.small_lod] * tx.level_height[tx.small_lod] *
                                         (tx.format == GR_TEXFMT_RGB_565 ? 2 : 1)) +
                              BOARD_TEXTURE_PADDING;
    }
    rec.state_current = true;
    return rec.state_count - 1;
}

// Ends the workers when the process ends normally (tests); the program itself ends with
// _exit, which leaves them asleep.
struct WorkerShutdown {
    ~WorkerShutdown() { board_stop_threads(); }
} worker_shutdown;

}  // namespace

void board_queue_triangle(const GrVertex* a, const GrVertex* b, const GrVertex* c)
{
    if (thread_count == 0)
        start_workers();
    int32_t j_lo, j_hi;
    if (thread_count <= 1) {
        Triangle tri;
        if (!board_setup_triangle(a, b, c, &tri, &j_lo, &j_hi))
            return;
        // Drawn at once: only the one record in force is kept.
        if (!rec.state_current || !rec.palette_current)
            rec.state_count = rec.palette_count = 0;
        board_pixel_count += board_draw_rows(tri, states[current_state()], j_lo, j_hi, 0, 1, back_buffer());
        return;
    }
    if (rec.recorded - base == (uint64_t)QUEUE_TRIANGLES)
        board_finish();
    // The state first (its records may run out and be emptied, and the queue with them),
    // then the triangle set up in its place in the queue, not copied there.
    int32_t s = current_state();
    QueuedTriangle& q = triangles[rec.recorded - base];
    if (!board_setup_triangle(a, b, c, &q.tri, &j_lo, &j_hi))
        return;
    q.state = s;
    triangle_rows[rec.recorded - base] = {(int16_t)j_lo, (int16_t)j_hi};
    rec.recorded++;
    // The frame's first triangle goes at once (the workers wait for it), then every
    // PUBLISH_EVERY.
    uint64_t unpublished = rec.recorded - published.load(std::memory_order_relaxed);
    if (unpublished >= (uint64_t)PUBLISH_EVERY || unpublished == rec.recorded - base)
        publish();
}

void board_finish()
{
    if (!workers_running || rec.recorded == base)
        return;
    uint64_t target = rec.recorded;
    finish_target.store(target, std::memory_order_relaxed);
    publish();
    // The calling thread draws too while it waits: whatever strips no worker has reached.
    for (int32_t round = 0; round < SPIN_ROUNDS && !all_done(target); round++) {
        if (round % 64 == 0)
            for (int32_t k = thread_count - 1; k >= 0; k--)
                help_with(k, target, &board_pixel_count);
        spin_pause();
    }
    if (!all_done(target)) {
        std::unique_lock<std::mutex> lock(mutex);
        caller_waiting.store(true);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        work_done.wait(lock, [target] { return all_done(target); });
        caller_waiting.store(false);
    }
    for (int32_t k = 0; k < thread_count; k++) {
        board_pixel_count += workers[k].pixels;
        workers[k].pixels = 0;
    }
    // The workers' spin from this frame's hand-overs (none measured: the least).
    worker_spin_ns.store(std::min(std::max(2 * rec.longest_gap_ns, WORKER_SPIN_LEAST_NS), WORKER_SPIN_MOST_NS),
                         std::memory_order_relaxed);
    rec.publish_in_frame = false;
    rec.longest_gap_ns = 0;
    // Every worker is idle until the next publish: the records can be reused.
    base = rec.recorded;
    rec.state_count = rec.palette_count = 0;
    rec.state_current = rec.palette_current = false;
}

void board_wake_workers()
{
    if (!workers_running)
        return;
    board_finish();
    rec.prewake_time = std::chrono::steady_clock::now();
    rec.prewake_pending = true;
    if (!rec.prewake_worthwhile)
        return;
    wake_round.fetch_add(1);
    wake_one();
}

void board_texture_written(uint32_t start, uint32_t bytes)
{
    if (!workers_running || rec.recorded == base)
        return;
    for (int32_t s = 0; s < rec.state_count; s++)
        if (start < state_texture_hi[s] && state_texture_lo[s] < start + bytes) {
            board_finish();
            return;
        }
}

void board_state_changed()
{
    rec.state_current = false;
}

void board_palette_changed()
{
    rec.palette_current = false;
}

void board_stop_threads()
{
    board_finish();
    if (workers_running) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            stopping.store(true);
        }
        work_ready.notify_all();
        for (int32_t k = 0; k < thread_count; k++)
            workers[k].thread.join();
        workers_running = false;
    }
    thread_count = 0;  // chosen again at the next triangle
    rec.state_current = rec.palette_current = false;
    rec.state_count = rec.palette_count = 0;
}

void board_set_threads(int32_t count)
{
    board_stop_threads();
    thread_setting = std::max(0, std::min(count, MAX_THREADS));
}

int32_t board_thread_count()
{
    return thread_count > 0 ? thread_count : chosen_thread_count();
}
