// The record of what a frame's traversal entered: one entry per visit with the region it
// was drawn in, the portal it came through and its own share of the counters; recording
// leaves what is drawn unchanged; a full record drops visits and still adds up; the trace
// text.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "render_test_util.h"

namespace {

using TraversalRecordTest = RenderTest;

// One expected visit. A root has no portal corners and the whole screen as its region;
// otherwise the region is the portal seen from the camera (every portal here lies wholly
// on the screen and inside the region it is seen through).
struct ExpectedEntry {
    // The tables fill these by position, so the order matters. A parent and portal_face of -1 mark
    // a root; {1, 0, 1, 5, 0, 0, 5, 0, 0, square_at(10)} is cell 1 at depth 1, entered through
    // face 5 and drawing five faces.
    int32_t cell, parent, depth, portal_face, portal_flags, mirrored;
    int32_t faces, portals, rejects;
    std::vector<Vec3> portal_corners;
};

enum Crafted { TWO_CELLS, CHAIN_OF_THREE, MIRROR, TWO_MIRRORS, TWO_PORTALS_ONE_CELL, ON_THE_PORTAL_PLANE };

struct RecordCase {
    const char* name;
    Crafted level;
    Vec3 camera;
    std::vector<ExpectedEntry> entries;
};

// The winding here is free: TestLevel::face turns the corners when given an inside point, and
// expect_region matches corners in any order. Narrowing x0..x1 gives half a wall.
std::vector<Vec3> square_at(double z, double x0 = -10, double x1 = 10)
{
    return {{x0, -10, z}, {x1, -10, z}, {x1, 10, z}, {x0, 10, z}};
}

// The expected entries name faces by number, so changing the order in which a level is built here
// changes portal_face in CASES too.
void build(TestLevel* t, Crafted level)
{
    switch (level) {
    case TWO_CELLS:
        build_corridor(t, 2);
        break;
    case CHAIN_OF_THREE:
        build_corridor(t, 3);
        break;
    case MIRROR:
        build_mirror_room(t);
        break;
    case TWO_MIRRORS:
        build_mirror_room(t, FACE_MIRROR);
        break;
    case ON_THE_PORTAL_PLANE:
        build_corridor(t, 3);
        break;
    case TWO_PORTALS_ONE_CELL: {
        // Cell 0's +z wall is two portals (faces 5 and 6, left and right halves) into cell 1.
        Vec3 in0 = {0, 0, 0}, in1 = {0, 0, 20};
        t->begin_cell();
        // The last flag leaves out the +z wall, so the box takes faces 0 to 4 and the two halves
        // that follow become faces 5 and 6.
        t->box({-10, -10, -10}, {10, 10, 10}, {}, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 0});
        t->face(square_at(10, -10, 0), {1, 0}, &in0);
        t->face(square_at(10, 0, 10), {1, 0}, &in0);
        t->begin_cell();
        t->box({-10, -10, 10}, {10, 10, 30}, {}, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 0, 0});
        // Cell 1 starts at face 7 and its box adds four sides, 7 to 10, so these halves leading
        // back are 11 and 12. The inside point at z = 20 turns their fronts away from cell 0.
        t->face(square_at(10, -10, 0), {0, 0}, &in1);
        t->face(square_at(10, 0, 10), {0, 0}, &in1);
        t->face(box_side({-10, -10, 10}, {10, 10, 30}, SIDE_FRONT), {}, &in1);
        break;
    }
    }
}

// The three numbers before the corners are the visit's own faces, portals and rejects. In the
// first case the root draws its four side walls and passes one portal, while the wall at z = -10
// is behind the eye at z = -9 and counts nowhere. Cell 1 adds four walls and the far wall, so the
// frame totals are C 2, P 1, F 9, E 0.
const RecordCase CASES[] = {
    {"two cells through one portal",
     TWO_CELLS,
     {0, 0, -9},
     {{0, -1, 0, -1, 0, 0, 4, 1, 0, {}}, {1, 0, 1, 5, 0, 0, 5, 0, 0, square_at(10)}}},
    {"a chain of three",
     CHAIN_OF_THREE,
     {0, 0, -9},
     {{0, -1, 0, -1, 0, 0, 4, 1, 0, {}},
      {1, 0, 1, 5, 0, 0, 4, 1, 0, square_at(10)},
      {2, 1, 2, 11, 0, 0, 5, 0, 0, square_at(30)}}},
    // The room seen in its mirror: four walls and the back wall, reflected.
    {"a mirror",
     MIRROR,
     {0, 0, -9},
     {{0, -1, 0, -1, 0, 0, 4, 1, 0, {}}, {0, 0, 1, 5, FACE_MIRROR, 1, 5, 0, 0, square_at(10)}}},
    // The back mirror, seen in the front one, is passed but not entered.
    {"a mirror seen in a mirror",
     TWO_MIRRORS,
     {0, 0, -9},
     {{0, -1, 0, -1, 0, 0, 4, 1, 0, {}}, {0, 0, 1, 5, FACE_MIRROR, 1, 4, 1, 0, square_at(10)}}},
    // Through each half the far side wall misses the region's box.
    {"one cell through two portals",
     TWO_PORTALS_ONE_CELL,
     {0, 0, -9},
     {{0, -1, 0, -1, 0, 0, 4, 2, 0, {}},
      {1, 0, 1, 5, 0, 0, 4, 0, 1, square_at(10, -10, 0)},
      {1, 0, 1, 6, 0, 0, 4, 0, 1, square_at(10, 0, 10)}}},
    // Standing in cells 1 and 2 (a pair with cell 0 would pack as one cell): two roots,
    // the lower-numbered first; cell 1 lies behind the camera.
    {"the camera on the portal plane",
     ON_THE_PORTAL_PLANE,
     {0, 0, 30},
     {{1, -1, 0, -1, 0, 0, 0, 0, 0, {}}, {2, -1, 0, -1, 0, 0, 5, 0, 0, {}}}},
};

void expect_region(const ScreenPolygon& region, const std::vector<std::array<double, 2>>& expected)
{
    // Equal counts are needed first, because the search below checks that expected corners are
    // present but would not notice extra ones. A mismatch ends this helper, not the test that
    // called it.
    ASSERT_EQ(region.point_count, static_cast<int32_t>(expected.size()));
    for (const auto& e : expected) {
        bool found = false;
        // The recorded polygon may start at a different corner, so each expected corner is looked
        // for among all the points, within 1e-6 of a pixel.
        for (int32_t k = 0; k < region.point_count && !found; k++)
            found = std::fabs(region.points[k][0] - e[0]) < 1e-6 && std::fabs(region.points[k][1] - e[1]) < 1e-6;
        EXPECT_TRUE(found) << "corner (" << e[0] << ", " << e[1] << ") not in the recorded region";
    }
    // Clockwise with y down, as every region is.
    double area = 0.0;
    // Twice the signed area, which the corner search cannot see since it ignores order. The whole
    // screen (0,0), (639,0), (639,480), (0,480) gives 306720 + 306720 = 613440; the reverse order
    // would give the negative.
    for (int32_t k = 0; k < region.point_count; k++) {
        const double* p = region.points[k];
        const double* q = region.points[(k + 1) % region.point_count];
        area += p[0] * q[1] - q[0] * p[1];
    }
    EXPECT_GT(area, 0.0);
}

TEST_F(TraversalRecordTest, EntriesAreTheVisitsWithTheirRegionsAndTheirOwnCounts)
{
    for (const RecordCase& c : CASES) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not once per case, so the state is reset here.
        // Otherwise the last camera cell and the drawn faces of one level would carry over into
        // the next.
        render_state = RenderState{};
        clear_drawn();
        TestLevel t;
        build(&t, c.level);
        Level* level = t.finish();
        Camera cam = test_camera(c.camera);
        // The switch is a global, so it is on just for this frame and cannot affect later ones.
        traversal_recording = true;
        render_view(level, &cam, record_face);
        traversal_recording = false;
        const TraversalRecord* r = traversal_record();
        Counters k = last_counters();

        // This has to be fatal: the loop below indexes c.entries by the record's count.
        ASSERT_EQ(r->count, static_cast<int32_t>(c.entries.size()));
        EXPECT_EQ(r->dropped, 0);
        int32_t faces = 0, portals = 0, rejects = 0;
        for (int32_t i = 0; i < r->count; i++) {
            SCOPED_TRACE("entry " + std::to_string(i));
            const TraversalEntry& got = r->entries[i];
            const ExpectedEntry& want = c.entries[static_cast<size_t>(i)];
            EXPECT_EQ(got.cell, want.cell);
            EXPECT_EQ(got.parent, want.parent);
            EXPECT_EQ(got.depth, want.depth);
            EXPECT_EQ(got.portal_face, want.portal_face);
            EXPECT_EQ(got.portal_flags, want.portal_flags);
            EXPECT_EQ(got.mirrored, want.mirrored);
            EXPECT_EQ(got.faces, want.faces);
            EXPECT_EQ(got.portals, want.portals);
            EXPECT_EQ(got.rejects, want.rejects);
            std::vector<std::array<double, 2>> corners;
            // A root covers the screen with its right edge at 639 and its bottom edge at 480, not
            // 479.
            if (want.portal_corners.empty()) {
                corners = {{0, 0}, {639, 0}, {639, 480}, {0, 480}};
            } else {
                for (const Vec3& p : want.portal_corners) {
                    // No clipping is needed to predict the region. The portal at z = 10 is 19
                    // units from an eye at z = -9, so it spans about 152.08..488.92 across and
                    // 72.08..408.92 down, well within the screen.
                    std::array<double, 4> s = reference_projection(cam, p);
                    corners.push_back({s[0], s[1]});
                }
            }
            expect_region(got.region, corners);
            faces += got.faces;
            portals += got.portals;
            rejects += got.rejects;
        }
        // The visits' own shares add up to the frame's counters.
        EXPECT_EQ(r->count, k.c);
        EXPECT_EQ(faces, k.f);
        EXPECT_EQ(portals, k.p);
        EXPECT_EQ(rejects, k.e);
        // And the faces each cell's visits claim are the faces of that cell handed over.
        for (int32_t cell = 0; cell < level->cell_count; cell++) {
            // Visits are summed by cell because one cell can be entered more than once. In the
            // mirror case both entries are cell 0, claiming 4 + 5 = 9 faces, and the recorder must
            // have been handed nine faces of that cell.
            int32_t claimed = 0, handed = 0;
            for (int32_t i = 0; i < r->count; i++)
                if (r->entries[i].cell == cell)
                    claimed += r->entries[i].faces;
            // A half-open range: cell 1 of a corridor owns faces 6 up to, but not including, 12.
            int32_t first = level->cells[cell].first_face, end = first + level->cells[cell].face_count;
            for (const DrawnFace& d : drawn_faces)
                if (d.index >= first && d.index < end)
                    handed++;
            EXPECT_EQ(claimed, handed) << "cell " << cell;
        }
    }
}

TEST_F(TraversalRecordTest, RecordingChangesNothingDrawnAndIsEmptyWhenOff)
{
    for (const RecordCase& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<DrawnFace> runs[2];
        Counters counters[2];
        // The first pass draws with recording off and the second with it on. Both rebuild the
        // level and reset the state, so the switch is the one difference between them.
        for (int on = 0; on < 2; on++) {
            render_state = RenderState{};
            clear_drawn();
            TestLevel t;
            build(&t, c.level);
            Level* level = t.finish();
            Camera cam = test_camera(c.camera);
            traversal_recording = on == 1;
            render_view(level, &cam, record_face);
            traversal_recording = false;
            // Copied because the next pass clears drawn_faces. The level dies at the end of this
            // pass, leaving the face and light map pointers in the copy dangling, so the
            // comparison below reads just the indices and vertices.
            runs[on] = drawn_faces;
            counters[on] = last_counters();
            if (!on) {
                // From the second case on, a recorded frame of the previous case came before this
                // one, so zero also shows that none of its entries linger.
                EXPECT_EQ(traversal_record()->count, 0);
            }
        }
        EXPECT_EQ(counters[0], counters[1]);
        ASSERT_EQ(runs[0].size(), runs[1].size());
        for (size_t i = 0; i < runs[0].size(); i++) {
            EXPECT_EQ(runs[0][i].index, runs[1][i].index);
            ASSERT_EQ(runs[0][i].vertices.size(), runs[1][i].vertices.size());
            for (size_t v = 0; v < runs[0][i].vertices.size(); v++) {
                const ClipVertex& a = runs[0][i].vertices[v];
                const ClipVertex& b = runs[1][i].vertices[v];
                // Exact equality, with no tolerance: both passes do the same arithmetic on the
                // same input, so even a difference in the last bit would mean that recording had
                // changed the drawing.
                EXPECT_TRUE(a.x == b.x && a.y == b.y && a.inv_z == b.inv_z && a.u_over_z == b.u_over_z &&
                            a.v_over_z == b.v_over_z)
                    << "face " << runs[0][i].index << " vertex " << v;
            }
        }
    }
}

// Drives the recorder by hand instead of through render_view, imitating the counter changes a
// traversal makes around record_enter and record_leave. No level is needed to overflow the record
// this way.
TEST_F(TraversalRecordTest, AFullRecordDropsLaterVisitsAndStillAddsUp)
{
    // A root with more children than the record holds, each drawing one face.
    ScreenPolygon square{};
    square.point_count = 4;
    const double corners[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (int k = 0; k < 4; k++) {
        square.points[k][0] = corners[k][0];
        square.points[k][1] = corners[k][1];
    }
    // With the root this makes MAX_TRAVERSAL_ENTRIES + 77 visits, so exactly 77 must be dropped.
    const int32_t children = MAX_TRAVERSAL_ENTRIES + 76;
    traversal_recording = true;
    record_start();
    int32_t root = record_enter(0, &square, 0, -1, 0);
    // The depth is taken from the render state, not passed in, so it is raised while the children
    // are entered and lowered again before the root is left.
    render_state.portal_depth = 1;
    for (int32_t i = 0; i < children; i++) {
        // The order decides who gets the count. A portal counted before record_enter belongs to
        // the parent, while a face counted between enter and leave belongs to the child.
        render_state.portals_passed++;
        int32_t entry = record_enter(1, &square, 0, 7, 0);
        render_state.faces_drawn++;
        // Called for dropped visits as well, with whatever record_enter returned for them.
        record_leave(entry);
    }
    render_state.portal_depth = 0;
    record_leave(root);
    traversal_recording = false;

    const TraversalRecord* r = traversal_record();
    EXPECT_EQ(r->count, MAX_TRAVERSAL_ENTRIES);
    EXPECT_EQ(r->dropped, children + 1 - MAX_TRAVERSAL_ENTRIES);
    // The dropped visits' faces fall to the root, so the entries still sum to the totals.
    int32_t faces = 0;
    for (int32_t i = 0; i < r->count; i++)
        faces += r->entries[i].faces;
    EXPECT_EQ(faces, children);
    // The root takes one slot, leaving MAX_TRAVERSAL_ENTRIES - 1 for children with one face each.
    // The other 77 children have no entry, so their 77 faces are credited to the root, which drew
    // none itself.
    EXPECT_EQ(r->entries[0].faces, children - (MAX_TRAVERSAL_ENTRIES - 1));
    EXPECT_EQ(r->entries[0].portals, children);
    EXPECT_EQ(r->entries[1].depth, 1);
    EXPECT_EQ(r->entries[1].parent, 0);
}

// One line of the trace, read back.
struct TraceLine {
    int indent = 0;
    // The -1 values survive when a line cannot be parsed, so the checks on depth and counts then
    // fail instead of passing by chance.
    int cell = -1, depth = -1, portal = -1, points = 0, faces = -1, portals = -1, rejects = -1;
    bool root = false, mirror = false, translucent = false;
    double box[4] = {0, 0, 0, 0};
};

TraceLine read_trace_line(const std::string& line)
{
    TraceLine t;
    while (t.indent < static_cast<int>(line.size()) && line[static_cast<size_t>(t.indent)] == ' ')
        t.indent++;
    std::string rest = line.substr(static_cast<size_t>(t.indent));
    char kind[16] = {0};
    int used = 0;
    // The width 15 leaves room for the terminator in kind. %n stores how many characters were
    // consumed and is not part of the result, so a full match returns 3.
    if (std::sscanf(rest.c_str(), "cell %d depth %d %15s%n", &t.cell, &t.depth, kind, &used) < 3)
        return t;
    rest = rest.substr(static_cast<size_t>(used));
    t.root = std::string(kind) == "root";
    // A root line has no portal number. For other lines the number is cut off, leaving the space
    // after it in place, which the searches for " mirror " and " translucent " rely on.
    if (!t.root && std::sscanf(rest.c_str(), " %d%n", &t.portal, &used) == 1)
        rest = rest.substr(static_cast<size_t>(used));
    t.mirror = rest.find(" mirror ") != std::string::npos;
    t.translucent = rest.find(" translucent ") != std::string::npos;
    // Each %lf stops at the second point of "..", since a number holds one decimal point:
    // "0.00..639.00" reads as 0 and 639.
    size_t at = rest.find(" region ");
    if (at != std::string::npos)
        std::sscanf(rest.c_str() + at, " region %d box %lf..%lf %lf..%lf faces %d portals %d rejects %d", &t.points,
                    &t.box[0], &t.box[1], &t.box[2], &t.box[3], &t.faces, &t.portals, &t.rejects);
    return t;
}

TEST_F(TraversalRecordTest, TraceIsTheTreeOfVisitsUnderTheFrameCounters)
{
    struct TraceCase {
        Crafted level;
        // For the mirror this is just the expected flag, as the level sets it by itself; for the
        // translucent case it also selects how the level is built below.
        int32_t portal_flags;
    } cases[] = {{CHAIN_OF_THREE, 0}, {MIRROR, FACE_MIRROR}, {TWO_CELLS, FACE_TRANSLUCENT}};
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.level);
        render_state = RenderState{};
        clear_drawn();
        TestLevel t;
        // build takes no portal flags, so this level is made directly.
        if (c.portal_flags == FACE_TRANSLUCENT)
            build_corridor(&t, 2, FACE_TRANSLUCENT);
        else
            build(&t, c.level);
        Level* level = t.finish();
        Camera cam = test_camera({0, 0, -9});
        traversal_recording = true;
        render_view(level, &cam, record_face);
        traversal_recording = false;
        Counters k = last_counters();

        FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        write_traversal_trace(out, 42);
        // A stream open for both writing and reading must be repositioned between the two; this
        // also returns to the first line.
        std::rewind(out);
        std::vector<std::string> lines;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, out)) {
            std::string line = buffer;
            ASSERT_FALSE(line.empty());
            ASSERT_EQ(line.back(), '\n');
            line.pop_back();
            lines.push_back(line);
        }
        std::fclose(out);

        ASSERT_GE(lines.size(), 2u);
        int frame = 0, cc = -1, pp = -1, ff = -1, ee = -1, entries = -1, dropped = -1;
        // The words in the format must match literally, so a result of 7 confirms the header's
        // layout as well as its numbers.
        ASSERT_EQ(std::sscanf(lines[0].c_str(), "trace %d C %d P %d F %d E %d entries %d dropped %d", &frame, &cc, &pp,
                              &ff, &ee, &entries, &dropped),
                  7)
            << lines[0];
        EXPECT_EQ(frame, 42);
        EXPECT_EQ((Counters{cc, pp, ff, ee}), k);
        EXPECT_EQ(entries, k.c);
        EXPECT_EQ(dropped, 0);
        // One header line, then one line per visit.
        ASSERT_EQ(lines.size(), static_cast<size_t>(entries) + 1);

        int32_t faces = 0, portals = 0, rejects = 0;
        for (size_t i = 1; i < lines.size(); i++) {
            TraceLine l = read_trace_line(lines[i]);
            SCOPED_TRACE(lines[i]);
            // Two spaces per level, with the root already indented once: depth 0 has 2 spaces and
            // depth 2 has 6.
            EXPECT_EQ(l.indent, 2 * (l.depth + 1));
            EXPECT_EQ(l.depth, static_cast<int>(i) - 1);  // each of these levels is one path
            EXPECT_EQ(l.root, i == 1);
            EXPECT_EQ(l.points, 4);
            if (!l.root) {
                EXPECT_EQ(l.portal, 6 * (static_cast<int>(i) - 2) + 5);  // the +z wall of the cell before
                EXPECT_EQ(l.mirror, c.portal_flags == FACE_MIRROR);
                EXPECT_EQ(l.translucent, c.portal_flags == FACE_TRANSLUCENT);
                // The box of the portal 19 or 39 units ahead, to the printed two decimals.
                double half = 320.0 * 10.0 / (i == 2 ? 19.0 : 39.0);
                EXPECT_NEAR(l.box[0], 320.5 - half, 0.006);
                EXPECT_NEAR(l.box[1], 320.5 + half, 0.006);
                EXPECT_NEAR(l.box[2], 240.5 - half, 0.006);
                EXPECT_NEAR(l.box[3], 240.5 + half, 0.006);
            } else {
                EXPECT_EQ(l.box[1], 639.0);
                EXPECT_EQ(l.box[3], 480.0);
            }
            faces += l.faces;
            portals += l.portals;
            rejects += l.rejects;
        }
        // The printed shares must add up to the frame's counters, as the entries in memory do.
        EXPECT_EQ(faces, k.f);
        EXPECT_EQ(portals, k.p);
        EXPECT_EQ(rejects, k.e);
    }
}

}  // namespace
