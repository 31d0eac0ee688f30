// The flight record: the key changes the tick reads become a script the runner parses back
// to the same events, with the header before them and the pose after; lines reach the file
// within a second of ticks; a failed write is reported once and leaves the program going.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/flight_record.h"
#include "input/keyboard.h"
#include "platform/keyboard/dinput.h"
#include "platform/scripted.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FlightRecord : public testing::Test {
protected:
    void SetUp() override
    {
        file = fs::temp_directory_path() / ("quarnel_flight_record_" + std::to_string(getpid()) + ".txt");
        std::memset(key_state, 0, sizeof key_state);
        tick_count = 0;
        camera.position = Vec3{0, 0, 0};
        camera.pitch = camera.yaw = camera.roll = 0;
    }
    void TearDown() override
    {
        record_close();
        fs::remove(file);
    }
    // One tick: the keys as the tick's read left them, then the record's look at them.
    void tick(int32_t t, std::vector<int> down, bool read = true)
    {
        std::memset(key_state, 0, sizeof key_state);
        for (int k : down)
            key_state[k] = 0x80;
        tick_count = t;
        record_keys(t, read);
    }
    fs::path file;
};

TEST_F(FlightRecord, KeyChangesBecomeAScriptTheRunnerReads)
{
    std::string why;
    ASSERT_TRUE(record_open(file.string(), &why)) << why;
    // Ticks before the header (start-up still under way) are kept for after it.
    tick(1, {});
    tick(2, {DIK_UP});
    record_header("levels/crafted.lev", 640, 400, "board", 1);
    tick(3, {DIK_UP});
    tick(4, {DIK_UP, DIK_LMENU, DIK_LEFT});
    tick(5, {DIK_LMENU});
    // A tick whose read failed acted on no key: the held one is released there...
    tick(6, {DIK_LMENU}, false);
    // ...and pressed again when a read sees it.
    tick(7, {DIK_LMENU});
    tick(9, {});
    camera.position = Vec3{1.23456, -64, 1000.5};
    camera.pitch = 0.5;
    camera.yaw = -3.14159;
    camera.roll = 0.00004;
    tick_count = 12;
    record_close();
    EXPECT_FALSE(record_failed());

    std::string text = slurp(file);
    for (const char* line : {"# level levels/crafted.lev\n", "# mode 640x400\n", "# rasteriser board\n", "# seed 1\n",
                             "# end tick 12 pose 1.235 -64.000 1000.500 0.5000 -3.1416 0.0000\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // The header comes first, the closing lines last.
    EXPECT_LT(text.find("# seed 1"), text.find("2 down UP"));
    EXPECT_EQ(text.rfind("# end tick"), text.rfind("\n", text.size() - 2) + 1);

    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(script_parse(text, &events, &error)) << error;
    struct Expected {
        int32_t tick;
        int key;
        bool down;
    };
    const Expected expected[] = {
        {2, DIK_UP, true},     {4, DIK_LMENU, true}, {4, DIK_LEFT, true}, {5, DIK_UP, false},
        {5, DIK_LEFT, false},  {6, DIK_LMENU, false}, {7, DIK_LMENU, true}, {9, DIK_LMENU, false},
    };
    ASSERT_EQ(events.size(), std::size(expected)) << text;
    for (size_t i = 0; i < events.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].tick, expected[i].tick);
        EXPECT_EQ(events[i].key, expected[i].key);
        EXPECT_EQ(events[i].down, expected[i].down);
    }
}

TEST_F(FlightRecord, LinesReachTheFileWithinASecondOfTicks)
{
    std::string why;
    ASSERT_TRUE(record_open(file.string(), &why)) << why;
    record_header("celltest.lev", 640, 480, "software", 1);
    EXPECT_NE(slurp(file).find("# rasteriser software\n"), std::string::npos);
    tick(50, {DIK_A});
    tick(51, {});
    for (int32_t t = 52; t <= 150; t++)
        tick(t, {});
    std::string text = slurp(file);
    EXPECT_NE(text.find("50 down A\n51 up A\n"), std::string::npos) << text;
}

TEST_F(FlightRecord, AFailedWriteIsReportedOnceAndTheRunGoesOn)
{
    std::string why;
    ASSERT_TRUE(record_open("/dev/full", &why)) << why;
    testing::internal::CaptureStderr();
    record_header("celltest.lev", 640, 480, "board", 1);
    for (int32_t t = 1; t <= 300; t++)
        tick(t, t % 20 < 10 ? std::vector<int>{DIK_UP} : std::vector<int>{});
    record_close();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(record_failed());
    EXPECT_EQ(err.find("quarnel: cannot write the record file /dev/full: "), 0u) << err;
    EXPECT_EQ(err.find("quarnel:", 1), std::string::npos) << err;

    // A file that cannot be made is refused at the start, with the reason.
    EXPECT_FALSE(record_open("/no/such/dir/flight.txt", &why));
    EXPECT_NE(why.find("/no/such/dir/flight.txt"), std::string::npos) << why;
}

TEST_F(FlightRecord, DiscardRemovesTheFile)
{
    std::string why;
    ASSERT_TRUE(record_open(file.string(), &why)) << why;
    tick(1, {DIK_UP});
    record_discard();
    EXPECT_FALSE(fs::exists(file));
    record_close();  // nothing open: nothing written
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
