/*
 * Checks how the list of display modes is filled. The first tests feed made-up descriptions
 * straight to ddraw_mode_found, the callback that filters modes by depth and appends them to the
 * shared list. The last opens the software display and compares the list with one worked out
 * separately from the same enumeration. They rely on the fixture setting the mode count to zero
 * first, since the callback only appends.
 */
#include <vector>

#include "display_fixture.h"
#include "platform/display2d/ddraw.h"

namespace {

DDSurfaceDesc mode(uint32_t width, uint32_t height, uint32_t bits)
{
    DDSurfaceDesc desc{};
    desc.size = 108;
    desc.width = width;
    desc.height = height;
    desc.pixel_format.rgb_bit_count = bits;
    return desc;
}

std::vector<std::pair<int, int>> listed()
{
    std::vector<std::pair<int, int>> modes;
    for (int i = 0; i < mode_count; i++)
        modes.emplace_back(mode_list[i].width, mode_list[i].height);
    return modes;
}

// Four of the seven modes stay, in the order reported. A refused mode must still return
// DDENUMRET_OK, because another answer would end the enumeration and lose the modes after it.
TEST_F(DisplayTest, ModeFoundKeepsOnly15And16BitModesAndAlwaysContinues)
{
    const DDSurfaceDesc reported[] = {mode(320, 200, 8),  mode(640, 480, 15), mode(640, 480, 16),
                                      mode(800, 600, 24), mode(800, 600, 32), mode(1024, 768, 16),
                                      mode(512, 384, 15)};
    for (const DDSurfaceDesc& d : reported)
        EXPECT_EQ(ddraw_mode_found(&d, nullptr), DDENUMRET_OK);
    // A resolution reported at 15 and at 16 bits is listed twice.
    std::vector<std::pair<int, int>> expected = {{640, 480}, {640, 480}, {1024, 768}, {512, 384}};
    EXPECT_EQ(listed(), expected);
}

TEST_F(DisplayTest, ModeListStopsAtSixteenInEnumerationOrder)
{
    std::vector<std::pair<int, int>> expected;
    for (uint32_t i = 0; i < 20; i++) {
        // Depths alternate between 16 and 15 so that all 20 modes pass the filter and only the
        // limit can drop one. The last one kept is 115x65, and the four after it are ignored
        // without stopping the enumeration.
        DDSurfaceDesc d = mode(100 + i, 50 + i, i % 2 ? 15 : 16);
        EXPECT_EQ(ddraw_mode_found(&d, nullptr), DDENUMRET_OK);
        if (i < 16)
            expected.emplace_back(100 + i, 50 + i);
    }
    EXPECT_EQ(mode_count, MAX_DISPLAY_MODES);
    EXPECT_EQ(listed(), expected);
}

// Everything the 2D display reports, collected without filtering.
std::vector<DDSurfaceDesc> all_modes;
int32_t collect(const DDSurfaceDesc* desc, void*)
{
    // Copies the whole description, so the record doesn't depend on the pointer after the callback
    // returns.
    all_modes.push_back(*desc);
    return DDENUMRET_OK;
}

TEST_F(DisplayTest, SoftwareListIsTheDisplaysFirstSixteen15And16BitModes)
{
    ASSERT_TRUE(open(RASTERISER_SOFTWARE));
    all_modes.clear();
    dd_enum_display_modes(ddraw, 0, nullptr, nullptr, collect);
    std::vector<std::pair<int, int>> expected;
    bool other_depths = false;
    for (const DDSurfaceDesc& d : all_modes) {
        uint32_t bits = d.pixel_format.rgb_bit_count;
        if ((bits == 15 || bits == 16) && expected.size() < 16)
            expected.emplace_back(static_cast<int>(d.width), static_cast<int>(d.height));
        other_depths = other_depths || (bits != 15 && bits != 16);
    }
    EXPECT_TRUE(other_depths) << "the display reports only 15- and 16-bit modes; the filter goes untested";
    EXPECT_EQ(listed(), expected);

    // Rebuilding starts from an empty list.
    build_mode_list(camera.rasteriser);
    EXPECT_EQ(listed(), expected);
}

}  // namespace
