// The scripted window and message services: queue order and quit, activation on the first
// show, painting, closing through the default procedure, faults and the message box line.

#include <gtest/gtest.h>

#include <vector>

#include "platform/faults.h"
#include "platform/scripted.h"
#include "platform/window/window.h"

namespace {

// Leaves out the window handle and lparam, so expectations depend on neither. The defaulted
// comparison lets EXPECT_EQ check a whole vector, and with it the order and the number of
// messages.
struct Seen {
    uint32_t message;
    uintptr_t wparam;
    bool operator==(const Seen&) const = default;
};

// At namespace scope because the window procedure is a plain function without access to the
// fixture; SetUp empties it for each test.
std::vector<Seen> seen;

// Records before handing on: the default handling of WM_CLOSE sends WM_DESTROY from inside
// def_window_proc, and recording afterwards would list the two in reverse.
intptr_t recording_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    seen.push_back({message, wparam});
    if (message == WM_DESTROY)
        post_quit_message(0);
    return def_window_proc(window, message, wparam, lparam);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted_reset();
        seen.clear();
    }
    void TearDown() override { scripted_reset(); }

    // Null when either the registration or the creation fails. The class stays registered after
    // its window is gone, so a test can call create_window alone later.
    static WindowHandle make_window()
    {
        WindowClass window_class{CS_HREDRAW | CS_VREDRAW, recording_proc, "AppIcon", true, true, "AppMenu", "Quarnel"};
        if (!register_class(&window_class))
            return nullptr;
        return create_window(WS_EX_APPWINDOW, "Quarnel", "Quarnel", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 640,
                             480);
    }

    // Takes and dispatches every waiting message; returns the ones taken.
    static std::vector<Seen> drain()
    {
        // `taken` holds what came through the queue, while `seen` holds what reached the
        // procedure, including messages sent directly. Comparing both tells queued from sent.
        std::vector<Seen> taken;
        Message message{};
        while (peek_message(&message)) {
            taken.push_back({message.message, message.wparam});
            // WM_QUIT belongs to no window, so it is noted but not dispatched. The loop runs on
            // until the queue is empty, even after a quit.
            if (message.message != WM_QUIT)
                dispatch_message(&message);
        }
        return taken;
    }
};

TEST_F(WindowTest, FirstShowActivatesAtOnceAndOnlyOnce)
{
    WindowHandle window = make_window();
    ASSERT_NE(window, nullptr);
    show_window(window, SW_SHOWNORMAL);
    EXPECT_EQ(seen, (std::vector<Seen>{{WM_ACTIVATEAPP, 1}}));  // sent during the show, not queued
    show_window(window, SW_SHOWNORMAL);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(drain().empty());
}

TEST_F(WindowTest, PostedMessagesComeInOrderAndQuitComesLast)
{
    WindowHandle window = make_window();
    ASSERT_NE(window, nullptr);
    show_window(window, SW_SHOWNORMAL);
    scripted_set_active(false);
    // Posted between the two activation changes, yet expected after both; the exit code 7 arrives
    // as wparam.
    post_quit_message(7);
    scripted_set_active(true);
    std::vector<Seen> taken = drain();
    EXPECT_EQ(taken, (std::vector<Seen>{{WM_ACTIVATEAPP, 0}, {WM_ACTIVATEAPP, 1}, {WM_QUIT, 7}}));
    // The quit request is delivered once.
    Message message{};
    EXPECT_FALSE(peek_message(&message));
}

TEST_F(WindowTest, ActivationMessagesOnlyForChanges)
{
    WindowHandle window = make_window();
    show_window(window, SW_SHOWNORMAL);
    scripted_set_active(true);  // already active
    scripted_set_active(false);
    scripted_set_active(false);
    EXPECT_EQ(drain(), (std::vector<Seen>{{WM_ACTIVATEAPP, 0}}));
}

TEST_F(WindowTest, UpdatePaintsOnlyWhilePaintIsNeeded)
{
    WindowHandle window = make_window();
    show_window(window, SW_SHOWNORMAL);
    // Drops the WM_ACTIVATEAPP of the show, so the counts below are of painting alone.
    seen.clear();
    update_window(window);
    EXPECT_EQ(seen, (std::vector<Seen>{{WM_PAINT, 0}}));
    update_window(window);  // the default procedure validated it
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(WindowTest, CloseGoesThroughTheDefaultProcedureToDestroyAndQuit)
{
    WindowHandle window = make_window();
    show_window(window, SW_SHOWNORMAL);
    seen.clear();
    // WM_CLOSE is queued and drain() dispatches it. The default procedure then destroys the
    // window, which sends WM_DESTROY directly: it shows in `seen` but not in `taken`. The quit
    // posted by recording_proc is picked up by the same loop.
    scripted_request_close();
    std::vector<Seen> taken = drain();
    EXPECT_EQ(taken, (std::vector<Seen>{{WM_CLOSE, 0}, {WM_QUIT, 0}}));
    EXPECT_EQ(seen, (std::vector<Seen>{{WM_CLOSE, 0}, {WM_DESTROY, 0}}));

    // The destroyed window receives nothing more, and a new one can be made.
    Message stale{window, WM_PAINT, 0, 0};
    EXPECT_EQ(dispatch_message(&stale), 0);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_NE(create_window(0, "Quarnel", "Quarnel", 0, 0, 0, 640, 480), nullptr);
}

TEST_F(WindowTest, DestroyWindowSendsDestroyAtOnceAndDropsItsMessages)
{
    WindowHandle window = make_window();
    show_window(window, SW_SHOWNORMAL);
    scripted_set_active(false);  // left waiting for the window
    seen.clear();
    destroy_window(window);
    EXPECT_EQ(seen, (std::vector<Seen>{{WM_DESTROY, 0}}));
    // A second destroy of the same handle must not send WM_DESTROY again.
    destroy_window(window);
    EXPECT_EQ(seen.size(), 1u);
    // The waiting WM_ACTIVATEAPP went with its window; the quit posted during WM_DESTROY stays.
    EXPECT_EQ(drain(), (std::vector<Seen>{{WM_QUIT, 0}}));
}

TEST_F(WindowTest, ClassAndWindowFailures)
{
    // make_window() stops at the registration, so the class is still unknown for the create_window
    // call below.
    platform_set_fault(FAULT_REGISTER_CLASS, true);
    EXPECT_EQ(make_window(), nullptr);
    platform_set_fault(FAULT_REGISTER_CLASS, false);

    EXPECT_EQ(create_window(0, "Quarnel", "Quarnel", 0, 0, 0, 640, 480), nullptr);  // class not registered
    WindowHandle window = make_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(create_window(0, "Quarnel", "Second", 0, 0, 0, 640, 480), nullptr);   // one window only
    // Removes the window first, so that the next null comes from the fault and not from the limit
    // of one window.
    destroy_window(window);
    platform_set_fault(FAULT_CREATE_WINDOW, true);
    EXPECT_EQ(create_window(0, "Quarnel", "Quarnel", 0, 0, 0, 640, 480), nullptr);
}

TEST_F(WindowTest, NoAcceleratorsAndDefaultCursorHandling)
{
    WindowHandle window = make_window();
    EXPECT_EQ(load_accelerators("AppAccel"), nullptr);
    Message message{window, WM_PAINT, 0, 0};
    EXPECT_FALSE(translate_accelerator(window, nullptr, &message));
    EXPECT_EQ(def_window_proc(window, WM_SETCURSOR, 0, 0), 0);
}

// `line` is the caption, a colon and a space, the text, and one newline. A text that already ends
// in a newline gets no second one, and an empty text still gives a line.
struct BoxCase {
    const char* text;
    const char* caption;
    const char* line;
};

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxTest, PrintsOneLineOnStandardError)
{
    const BoxCase& box = GetParam();
    ::testing::internal::CaptureStderr();
    message_box(nullptr, box.text, box.caption, MB_ICONERROR | MB_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), box.line);
}

INSTANTIATE_TEST_SUITE_P(Lines, MessageBoxTest,
                         ::testing::Values(BoxCase{"Couldn't load level", "File error", "File error: Couldn't load level\n"},
                                           BoxCase{"Too many lumps in cache 2\n", "Fatal error",
                                                   "Fatal error: Too many lumps in cache 2\n"},
                                           BoxCase{"SetDataFormat", "Quarnel", "Quarnel: SetDataFormat\n"},
                                           BoxCase{"", "Error", "Error: \n"}));

}  // namespace
