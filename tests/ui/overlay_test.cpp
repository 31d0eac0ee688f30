// The statistics line and the menu, read back from the drawn pixels.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "assets/font.h"
#include "display/display.h"
#include "ui/overlay.h"
#include "ui_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int BIG = 10;     // big font height: menu items 12 pixels apart
constexpr int SMALL = 6;    // small font height

// Gives each test loaded fonts, a closed menu and a known set of rasterisers, and checks drawn
// frames by reading their pixels back as text.
class OverlayTest : public testing::Test {
protected:
    void SetUp() override
    {
        old_dir = fs::current_path();
        // The process id keeps test processes running at the same time out of each other's font
        // files, which are written under fixed relative names.
        dir = fs::temp_directory_path() / ("quarnel_ui_" + std::to_string(getpid()));
        fs::create_directories(dir);
        fs::current_path(dir);
        font_init();
        big_font = font_load(write_code_font("big.fnt", BIG).c_str());
        small_font = font_load(write_code_font("small.fnt", SMALL).c_str());
        ASSERT_GE(big_font, 0);
        ASSERT_GE(small_font, 0);
        fps = 0;
        menu = MenuState{false, false, 1};
        // These lists and counts are globals that outlive the fixture, so they are set again here
        // lest one test's values leak into the next.
        rasteriser_list[0] = RASTERISER_NONE;
        rasteriser_list[1] = RASTERISER_SOFTWARE;
        rasteriser_list[2] = RASTERISER_VOODOO;
        rasteriser_count = 3;
        mode_count = 0;
        for (int32_t& n : test_render_counts)
            n = 0;
    }
    void TearDown() override
    {
        font_uninit();
        // The old directory, saved before SetUp changed it, is restored first so that the process
        // is not standing in the directory being removed.
        fs::current_path(old_dir);
        fs::remove_all(dir);
    }
    // The items a menu should show, each centred at 50 + i * step.
    void expect_items(const Frame& frame, const std::vector<std::string>& labels, int step)
    {
        for (size_t i = 0; i < labels.size(); i++) {
            int y = 50 + static_cast<int>(i) * step;
            ReadLine line = read_line(frame, y);
            EXPECT_EQ(line.text, labels[i]) << "item " << i;
            // The division rounds down: "QUIT" is 3 + 4 + 4 + 3 = 14 wide, so on 640 columns it
            // starts at 313.
            EXPECT_EQ(line.x, (frame.width - text_width(labels[i])) / 2) << labels[i];
            // A blank row just above shows that the item starts exactly at y and that the one
            // before it ends in time: with step 12, big glyphs fill rows 50 to 59 and row 61 must
            // be empty.
            EXPECT_EQ(read_line(frame, y - 1).x, -1) << "the gap above item " << i;
        }
    }
    // The overlays drawn into the whole frame, with the fixture's fonts, rate and menu.
    void statistics(Frame& frame)
    {
        FrameTarget target = frame.target();
        draw_statistics(&target, small_font, fps);
    }
    void draw_menu_into(Frame& frame)
    {
        FrameTarget target = frame.target();
        draw_menu(&target, &menu, big_font, small_font);
    }
    fs::path old_dir, dir;
    int big_font = -1, small_font = -1;
    uint32_t fps = 0;
    MenuState menu{};
};

TEST_F(OverlayTest, StatisticsLineStartsAtTheTopLeftInTheSmallFont)
{
    fps = 60;
    test_render_counts[0] = 3;
    test_render_counts[1] = 2;
    test_render_counts[2] = 17;
    test_render_counts[3] = 1;
    Frame frame(640, 480);
    statistics(frame);
    ReadLine line = read_line(frame, 0);
    EXPECT_EQ(line.x, 0);
    // The spacing is checked too: 3 is followed by two spaces and 17 by one, so these counts are
    // padded to three characters.
    EXPECT_EQ(line.text, "FPS 60  C3  P2  F17 E1");
    EXPECT_NE(frame.at(0, SMALL - 1), CANVAS_BLANK);
    EXPECT_EQ(frame.at(0, SMALL), CANVAS_BLANK);   // small font: six rows
}

TEST_F(OverlayTest, LongStatisticsLineWrapsOneSmallLineLower)
{
    fps = 1234567;
    test_render_counts[0] = 1000;
    // The glyphs alone take 80 columns and each space 10, so the text cannot fit on one line of
    // 100.
    Frame frame(100, 480);
    statistics(frame);
    ReadLine first = read_line(frame, 0), second = read_line(frame, SMALL);
    EXPECT_EQ(first.x, 0);
    // Only the presence of a second line is required, as x is -1 when a row holds no text.
    EXPECT_GE(second.x, 0);
    EXPECT_EQ(read_line(frame, 2 * SMALL).x, -1);   // two lines are enough
    std::string all = first.text + second.text, want = "FPS1234567C1000P0F0E0";
    // Spaces are removed so that the test does not depend on which of them falls at the line
    // break.
    std::erase(all, ' ');
    EXPECT_EQ(all, want);
    EXPECT_LE(text_width(first.text), 100);
}

TEST_F(OverlayTest, ClosedMenuDrawsNothing)
{
    Frame frame(640, 480);
    draw_menu_into(frame);
    // An open mode list must not show while the menu itself is closed. Both draws go into the same
    // frame, so a pixel from either one fails the check below.
    menu.modes_open = true;
    mode_count = 1;
    mode_list[0] = {640, 480};
    draw_menu_into(frame);
    for (uint16_t p : frame.pixels)
        ASSERT_EQ(p, CANVAS_BLANK);
}

// Rows are numbered from 0: MODES, then rasteriser_list from index 1, then QUIT at index count.
// The list's first entry, RASTERISER_NONE, is counted but has no row of its own, so a count of 3
// gives four labels.
struct MainMenuCase {
    const char* name;
    int32_t count;
    int32_t selection;
    std::vector<std::string> labels;
};

class MainMenuTest : public OverlayTest, public testing::WithParamInterface<MainMenuCase> {};

TEST_P(MainMenuTest, ShowsEachItemCentredWithTheSelectionBracketed)
{
    const MainMenuCase& c = GetParam();
    menu.open = true;
    // A count of 2 hides the Voodoo entry, though it is still in the list.
    rasteriser_count = c.count;
    menu.selection = c.selection;
    Frame frame(640, 480);
    draw_menu_into(frame);
    expect_items(frame, c.labels, BIG + 2);
    EXPECT_EQ(read_line(frame, 50 + static_cast<int>(c.labels.size()) * (BIG + 2)).x, -1);   // nothing more

    // The same pixels as the labels drawn directly.
    Frame expected(640, 480);
    // Comparing whole buffers also covers what read_line skips: the lower glyph rows, the space
    // between items and the padding beyond each row.
    for (size_t i = 0; i < c.labels.size(); i++)
        draw_text_centred(big_font, 50 + static_cast<int>(i) * (BIG + 2), expected.buffer(), 640, 480,
                          static_cast<uint16_t>(expected.pitch()), "%s", c.labels[i].c_str());
    EXPECT_EQ(frame.pixels, expected.pixels);
}

// With a count of 3, QUIT is row 3, so selections 4 and -1 match no row and nothing is bracketed.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainMenuTest,
    testing::Values(
        MainMenuCase{"first_open", 3, 1, {"MODES", "< SOFTWARE >", "3DFX VOODOO", "QUIT"}},
        MainMenuCase{"modes", 3, 0, {"< MODES >", "SOFTWARE", "3DFX VOODOO", "QUIT"}},
        MainMenuCase{"voodoo", 3, 2, {"MODES", "SOFTWARE", "< 3DFX VOODOO >", "QUIT"}},
        MainMenuCase{"quit", 3, 3, {"MODES", "SOFTWARE", "3DFX VOODOO", "< QUIT >"}},
        MainMenuCase{"past_the_end", 3, 4, {"MODES", "SOFTWARE", "3DFX VOODOO", "QUIT"}},
        MainMenuCase{"negative", 3, -1, {"MODES", "SOFTWARE", "3DFX VOODOO", "QUIT"}},
        MainMenuCase{"software_only", 2, 1, {"MODES", "< SOFTWARE >", "QUIT"}},
        MainMenuCase{"software_only_quit", 2, 2, {"MODES", "SOFTWARE", "< QUIT >"}}),
    [](const testing::TestParamInfo<MainMenuCase>& info) { return std::string(info.param.name); });

TEST_F(OverlayTest, ModeListShowsWidthXHeightWithTheSelectionBracketed)
{
    menu.open = menu.modes_open = true;
    mode_list[0] = {640, 480};
    mode_list[1] = {800, 600};
    mode_list[2] = {1024, 768};
    mode_count = 3;
    // The mode list has no heading row, so selection 0 is the first mode.
    menu.selection = 0;
    Frame frame(640, 480);
    draw_menu_into(frame);
    expect_items(frame, {"< 640X480 >", "800X600", "1024X768"}, BIG + 2);
}

// On 98 rows, four big items fit since 50 + 4 * 12 = 98, while a fifth needs 110 and switches the
// list to the small font with step 8.
struct ModeFontCase {
    const char* name;
    int32_t screen_height;
    int32_t count;
    int step;   // the font's height + 2
};

class ModeFontTest : public OverlayTest, public testing::WithParamInterface<ModeFontCase> {};

TEST_P(ModeFontTest, ListTooLongForTheBigFontUsesTheSmallOne)
{
    const ModeFontCase& c = GetParam();
    menu.open = menu.modes_open = true;
    mode_count = c.count;
    std::vector<std::string> labels;
    for (int i = 0; i < c.count; i++) {
        // Every mode has a different size, so a row that is missing, repeated or out of order
        // changes the text read.
        mode_list[i] = {320 + i, 200 + i};
        labels.push_back(std::to_string(320 + i) + "X" + std::to_string(200 + i));
    }
    // No mode has index 99, so the labels are expected without brackets.
    menu.selection = 99;
    Frame frame(640, c.screen_height);
    draw_menu_into(frame);
    expect_items(frame, labels, c.step);
    // The font shows in the glyph height of the first item.
    EXPECT_NE(frame.at(read_line(frame, 50).x, 50 + c.step - 3), CANVAS_BLANK);
    // Glyphs are step - 2 rows high: the big font's last row is 59 and row 60 is blank, the small
    // font's are 55 and 56.
    EXPECT_EQ(frame.at(read_line(frame, 50).x, 50 + c.step - 2), CANVAS_BLANK);
}

// 50 + 12 * count is compared against the screen height: equal still fits.
INSTANTIATE_TEST_SUITE_P(Cases, ModeFontTest,
                         testing::Values(ModeFontCase{"fits_exactly", 98, 4, BIG + 2},
                                         ModeFontCase{"one_too_many", 98, 5, SMALL + 2},
                                         ModeFontCase{"full_screen_list", 480, 16, BIG + 2},
                                         ModeFontCase{"short_screen", 200, 16, SMALL + 2}),
                         [](const testing::TestParamInfo<ModeFontCase>& info) { return std::string(info.param.name); });

TEST_F(OverlayTest, ModeListTooLongEvenForTheSmallFontWrapsToTheTop)
{
    menu.open = menu.modes_open = true;
    // An 80-row screen: small items at 50, 58, 66; the fourth reaches 80 and wraps to (0, 0).
    mode_count = 4;
    // The leading digit tells which mode landed on a row: 300X10 is the third, 400X10 the fourth.
    for (int i = 0; i < 4; i++)
        mode_list[i] = {100 * (i + 1), 10};
    menu.selection = -1;
    Frame frame(640, 80);
    draw_menu_into(frame);
    EXPECT_EQ(read_line(frame, 66).text, "300X10");
    // A wrapped item loses its centring: 400X10 is 21 wide and would otherwise start at column
    // 309.
    EXPECT_EQ(read_line(frame, 0).x, 0);
    EXPECT_EQ(read_line(frame, 0).text, "400X10");
}

}  // namespace
