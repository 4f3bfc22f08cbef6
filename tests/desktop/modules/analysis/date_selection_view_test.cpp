// The date-range bar's widget over the bar's state: the one-line text and the step
// buttons after scrolls and a change of unit, the pop-over of the current unit opened
// by its button, and a choice made in it reaching the owner as whole days.
#include "desktop/modules/analysis/date_selection_view.h"

#include "common/document/document_settings.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "desktop/kit/popover.h"
#include "desktop/modules/analysis/date_popover_views.h"
#include "desktop/modules/analysis/date_selection_controller.h"
#include "platform/foundation/user_defaults.h"
#include "support/manual_clock.h"
#include "pacific_dates.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using platform::Date;

namespace {

using analysis_test::pacific;

struct Owner : KXDateSelectionViewDelegate {
    Date min, max;
    QList<std::pair<Date, Date>> told;
    Date minDateForDateSelection() override { return min; }
    Date maxDateForDateSelection() override { return max; }
    void dateSelectorSetStartDate(KXDateSelectionViewController*, const Date& s, const Date& e) override { told.append({s, e}); }
    QString userDefaultPrefixForDateSelection() override { return "ProductDashboardDateSelectionFilter"; }
};

class DateSelectionView : public ::testing::Test {
protected:
    void SetUp() override {
        owner.min = pacific(2014, 1, 1);
        owner.max = pacific(2015, 3, 31, 23, 59, 59);
        window.resize(500, 300);
        view = new KXDateSelectionView(bar, &window);
        view->setGeometry(0, 0, 500, 32);
        view->setPopoversAsChildren(true);
        window.show();
        bar.reloadData();
    }
    QString label() const { return view->rangeLabel()->text(); }
    std::pair<Date, Date> day(int y, int mo, int d) const { return {pacific(y, mo, d), pacific(y, mo, d, 23, 59, 59)}; }

    QTemporaryDir folder;
    platform::UserDefaults defaults{folder.filePath("defaults.conf")};
    TVKDocumentSettings settings{defaults};
    ManualClock clock{pacific(2015, 3, 31, 22, 30)};
    platform::Clock::Scope scope{clock};
    Owner owner;
    KXDateSelectionViewController bar{&owner, settings};
    QWidget window;
    KXDateSelectionView* view = nullptr;
};

TEST_F(DateSelectionView, TextAndButtonsFollowScrollsAndTheUnit) {
    // First use: the last week, ending at the maximum.
    EXPECT_EQ(label(), "Mar 25, 2015 \u2013 Mar 31, 2015");
    EXPECT_TRUE(view->backButton()->isEnabled());
    EXPECT_FALSE(view->forwardButton()->isEnabled());

    view->backButton()->click();
    EXPECT_EQ(label(), "Mar 18, 2015 \u2013 Mar 24, 2015");
    EXPECT_TRUE(view->forwardButton()->isEnabled());
    EXPECT_EQ(owner.told.last(), std::make_pair(pacific(2015, 3, 18), pacific(2015, 3, 24, 23, 59, 59)));

    // Day to month: the range widens to its whole month, clamped by the bounds.
    bar.setDataScope(2);
    bar.reloadData();
    EXPECT_EQ(label(), "Mar 1, 2015 \u2013 Mar 31, 2015");
    EXPECT_FALSE(view->forwardButton()->isEnabled());
    view->backButton()->click();
    EXPECT_EQ(label(), "Feb 1, 2015 \u2013 Feb 28, 2015");
    EXPECT_EQ(owner.told.last(), std::make_pair(pacific(2015, 2, 1), pacific(2015, 2, 28, 23, 59, 59)));

    // All: nothing to step to.
    bar.setSelectedPreset(1);
    EXPECT_EQ(label(), "Jan 1, 2014 \u2013 Mar 31, 2015");
    EXPECT_FALSE(view->backButton()->isEnabled());
    EXPECT_FALSE(view->forwardButton()->isEnabled());

    // One day: one date, no dash.
    bar.setDataScope(0);
    bar.setStartDate(pacific(2015, 3, 3));
    bar.setEndDate(pacific(2015, 3, 3, 12));
    bar.updateAndReload();
    EXPECT_EQ(label(), "Mar 3, 2015");
}

TEST_F(DateSelectionView, ThePopoverOfTheCurrentUnitReportsWholeDays) {
    view->showButton()->click();
    ASSERT_TRUE(view->openPopover());
    EXPECT_STREQ(view->openPopoverView()->metaObject()->className(), "TVKDayPopoverView");
    EXPECT_GE(view->openPopover()->y(), view->showButton()->geometry().bottom());

    // A scroll while it is open: its pickers follow.
    auto* from = view->openPopover()->findChild<QDateEdit*>();
    ASSERT_TRUE(from);
    EXPECT_EQ(from->date(), QDate(2015, 3, 25));
    view->backButton()->click();
    EXPECT_EQ(from->date(), QDate(2015, 3, 18));

    // A new unit drops the open pop-over; the button opens the new unit's.
    bar.setDataScope(1);
    EXPECT_FALSE(view->openPopover());
    bar.reloadData();
    view->showButton()->click();
    auto* weeks = qobject_cast<TVKDatePopoverView*>(view->openPopoverView());
    ASSERT_TRUE(weeks);
    EXPECT_STREQ(weeks->metaObject()->className(), "TVKWeekPopoverView");
    QComboBox* fromWeek = nullptr;
    for (auto* popUp : weeks->findChildren<QComboBox*>())
        if (popUp->accessibleName() == "From Week") fromWeek = popUp;
    ASSERT_TRUE(fromWeek);
    owner.told.clear();
    fromWeek->setCurrentIndex(fromWeek->findText("Week of Feb 2"));
    ASSERT_FALSE(owner.told.isEmpty());
    EXPECT_EQ(owner.told.last().first, pacific(2015, 2, 2));
    EXPECT_EQ(owner.told.last().second, pacific(2015, 3, 29, 23, 59, 59));
    EXPECT_EQ(label(), "Feb 2, 2015 \u2013 Mar 29, 2015");
}

}  // namespace
