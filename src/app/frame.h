#pragma once
// The frame driver's state that the rest of the shell reads: the frame lock and the
// frame-rate counters, the portal view.

#include <atomic>
#include <cstdint>
#include <mutex>

// The frame lock: held by a frame from the camera stamp to the undo of the shake, and by
// the tick around its camera updates and every display change.
extern std::mutex frame_lock;
// Ticks under way. The frame loop takes frame_lock again right after releasing it, which
// can keep a waiting tick out for as long as frames keep coming; a frame waits for a tick
// under way to finish before it starts.
extern std::atomic<int32_t> frame_lock_waiters;

extern uint32_t frame_count;
extern uint32_t fps;
extern uint32_t fps_time;
extern uint32_t fps_frames;
extern bool shake_enabled;
extern int32_t portal_view;                // PortalViewMode drawn over each frame; F10 steps through the modes
extern bool trace_traversal;               // record each frame's traversal even with the view off (the runner's trace)
