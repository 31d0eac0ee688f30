#include "app/frame_cap.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The longest nap between two looks at the message queue: keys and window events are
// taken in at least this often while the loop waits for the next frame.
constexpr auto MAX_NAP = std::chrono::milliseconds(4);

Clock::duration period{0};  // zero: no cap
Clock::time_point next_due;

}  // namespace

void frame_cap_set(int32_t max_fps)
{
    period = max_fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / max_fps
                         : Clock::duration{0};
    next_due = Clock::now();
}

bool frame_cap_due()
{
    return period.count() == 0 || Clock::now() >= next_due;
}

void frame_cap_drawn()
{
    if (period.count() == 0)
        return;
    // Frames keep to a steady beat; after a stall (a slow frame, the program in the
    // background) the next one is due at once, with no burst to catch up.
    Clock::time_point now = Clock::now();
    next_due += period;
    if (next_due < now)
        next_due = now;
}

void frame_cap_nap()
{
    Clock::time_point wake = next_due;
    Clock::time_point soonest = Clock::now() + MAX_NAP;
    std::this_thread::sleep_until(wake < soonest ? wake : soonest);
}
