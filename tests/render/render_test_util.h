#pragma once
// Shared pieces of the renderer tests: a fixture that starts each test from a fresh
// renderer and an empty record of drawn faces, in a working folder of its own (fatal
// errors write "error.txt" there).

#include <gtest/gtest.h>

#include <string>

#include "face_recorder.h"
#include "level_builder.h"
#include "render/render_local.h"

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string error_report();   // contents of "error.txt" in the working folder ("" when none)

    std::string old_dir;
    std::string work_dir;
};

// C, P, F, E of the last frame.
struct Counters {
    int32_t c, p, f, e;
    bool operator==(const Counters& o) const { return c == o.c && p == o.p && f == o.f && e == o.e; }
};
Counters last_counters();
void PrintTo(const Counters& k, std::ostream* os);

// Twice the signed area of a screen polygon; positive when clockwise with y down.
double signed_area(const std::vector<ClipVertex>& v);
