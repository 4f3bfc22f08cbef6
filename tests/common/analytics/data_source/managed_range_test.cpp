// Paging a window over a table's rows.
#include "shelf/common/analytics/data_source/managed_range.h"

#include "data_source_test_support.h"

#include <gtest/gtest.h>

namespace {

// Both ends are inclusive row positions: a window of four rows from the top reads as 0 and 3.
std::pair<qint64, qint64> rows(const KXDSManagedRange& range) { return {range.getRangeStart(), range.getRangeEnd()}; }
using Rows = std::pair<qint64, qint64>;

KXDSManagedRange overTen() { return KXDSManagedRange(data_source_test::numbers({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})); }

}  // namespace

TEST(ManagedRange, PagesForwardAndBackWithinTheTable) {
    KXDSManagedRange range = overTen();
    EXPECT_EQ(rows(range), Rows(0, 9));
    EXPECT_TRUE(range.isAtBeginningOfRange());
    EXPECT_TRUE(range.isAtEndOfRange());
    // The start position moves the window to the first row, so paging back from here has nowhere
    // to go.
    range.setLength(4, KXDSRangePositionStart);
    EXPECT_EQ(rows(range), Rows(0, 3));
    EXPECT_FALSE(range.pageBack());
    struct Step {
        bool forward;
        bool moved;
        Rows after;
    };
    const QList<Step> steps = {
        {true, true, {4, 7}},  {true, true, {6, 9}},  {true, false, {6, 9}},
        {false, true, {2, 5}}, {false, true, {0, 3}}, {false, false, {0, 3}},
    };
    for (qsizetype i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        // The second step forward would reach rows 8 to 11, so the window stops at 6 to 9 and
        // stays four rows long. Going back, 6 becomes 2, and the next step would start at -2 and
        // is raised to 0. The answer tells whether the window moved, even by less than a page.
        EXPECT_EQ(steps[i].forward ? range.pageForward() : range.pageBack(), steps[i].moved);
        EXPECT_EQ(rows(range), steps[i].after);
    }
}

// A window of no rows would answer that it paged without ever moving, so a caller
// paging until the answer is false would never stop.
TEST(ManagedRange, AWindowOfNoRowsDoesNotPage) {
    // Position 10 is one past the last row. It is accepted for a window without rows and is left
    // unchanged by paging.
    for (const qint64 location : {qint64(0), qint64(3), qint64(10)}) {
        SCOPED_TRACE(location);
        KXDSManagedRange range = overTen();
        range.setLength(0);
        range.setLocation(location);
        EXPECT_FALSE(range.pageForward());
        EXPECT_FALSE(range.pageBack());
        EXPECT_EQ(range.location(), location);
    }
    KXDSManagedRange empty(KXDataSource::create());
    EXPECT_FALSE(empty.pageForward());
    EXPECT_FALSE(empty.pageBack());
}

TEST(ManagedRange, ResizingKeepsTheChosenEdge) {
    struct Case {
        const char* name;
        qint64 length;
        qint32 position;
        Rows after;
    };
    // Each case starts from rows 6 to 9 of 10.
    const QList<Case> cases = {
        {"keep end grows backward", 6, KXDSRangePositionKeepEnd, {4, 9}},
        {"keep start pulled back", 6, KXDSRangePositionKeepStart, {4, 9}},
        {"end", 3, KXDSRangePositionEnd, {7, 9}},
        {"all ignores the length", 3, KXDSRangePositionAll, {0, 9}},
        {"keep end raised to 0", 20, KXDSRangePositionKeepEnd, {0, 9}},
        {"keep end shrinking keeps the start", 2, KXDSRangePositionKeepEnd, {6, 7}},
        {"unknown position sets the length only", 2, 9, {6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KXDSManagedRange range = overTen();
        range.setLength(4, KXDSRangePositionEnd);
        ASSERT_EQ(rows(range), Rows(6, 9));
        // Keeping the end at row 9 with six rows gives a start of 4; with 20 rows the start would
        // be -10, so it becomes 0 and the length is cut to the table. Keeping the start at 6 with
        // six rows would end at 11, so the window slides back to 4.
        range.setLength(c.length, c.position);
        EXPECT_EQ(rows(range), c.after);
    }
    KXDSManagedRange range = overTen();
    range.setLength(20);
    // A length beyond the table is cut to its ten rows, and for an empty table to 0.
    EXPECT_EQ(range.length(), 10);
    EXPECT_EQ(KXDSManagedRange(KXDataSource::create()).length(), 0);
}
