// The date-range bar: first use, restoring and saving under the owner's prefix, bounds
// from the owner or from the range itself, widening to a new unit, the label, and what
// the owner is told.
#include "desktop/modules/analysis/date_selection_controller.h"

#include "common/document/document_settings.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "platform/foundation/user_defaults.h"
#include "support/manual_clock.h"
#include "pacific_dates.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::Date;

namespace {

using analysis_test::pacific;
using analysis_test::text;

struct Owner : KXDateSelectionViewDelegate {
    Date min, max;
    QString prefix = "ProductDashboardDateSelectionFilter";
    QList<std::pair<Date, Date>> told;
    Date minDateForDateSelection() override { return min; }
    Date maxDateForDateSelection() override { return max; }
    void dateSelectorSetStartDate(KXDateSelectionViewController*, const Date& s, const Date& e) override { told.append({s, e}); }
    QString userDefaultPrefixForDateSelection() override { return prefix; }
};

class DateSelectionBar : public ::testing::Test {
protected:
    QTemporaryDir folder;
    platform::UserDefaults defaults{folder.filePath("defaults.conf")};
    TVKDocumentSettings settings{defaults};
    ManualClock clock{pacific(2015, 3, 31, 22, 30)};
    platform::Clock::Scope scope{clock};
    Owner owner;
};

TEST_F(DateSelectionBar, FirstUseShowsTheLastWeekAndSavesIt) {
    owner.min = pacific(2014, 1, 1);
    owner.max = pacific(2015, 12, 31, 23, 59, 59);
    KXDateSelectionViewController bar(&owner, settings);
    EXPECT_EQ(bar.selectedPreset(), 2);
    bar.reloadData();
    EXPECT_EQ(bar.startDate(), pacific(2015, 3, 25));
    EXPECT_EQ(bar.endDate(), pacific(2015, 3, 31, 23, 59, 59));
    ASSERT_FALSE(owner.told.isEmpty());
    EXPECT_EQ(owner.told.last(), std::make_pair(pacific(2015, 3, 25), pacific(2015, 3, 31, 23, 59, 59)));
    EXPECT_EQ(settings.objectForKey(owner.prefix + "StartDate").value<Date>(), pacific(2015, 3, 25));
    EXPECT_EQ(settings.objectForKey(owner.prefix + "SelectedDatePresetTQ3").toInt(), 2);
    EXPECT_TRUE(bar.scrollBackEnabled());
    EXPECT_TRUE(bar.scrollForwardEnabled());

    // A maximum before today ends the week there.
    owner.max = pacific(2015, 2, 10, 23, 59, 59);
    bar.reloadData();
    EXPECT_EQ(bar.startDate(), pacific(2015, 2, 4));
    EXPECT_FALSE(bar.scrollForwardEnabled());

    // The next bar restores what this one saved.
    bar.setStartDate(pacific(2015, 1, 5));
    bar.setSelectedPreset(0);
    KXDateSelectionViewController again(&owner, settings);
    EXPECT_EQ(again.startDate(), pacific(2015, 1, 5));
    EXPECT_EQ(again.selectedPreset(), 0);
}

TEST_F(DateSelectionBar, WithoutBoundsTheRangeIsItsOwnBounds) {
    settings.setObject(QVariant::fromValue(pacific(2015, 3, 2)), owner.prefix + "StartDate");
    settings.setObject(QVariant::fromValue(pacific(2015, 3, 8, 23, 59, 59)), owner.prefix + "EndDate");
    settings.setObject(0, owner.prefix + "SelectedDatePresetTQ3");
    KXDateSelectionViewController bar(&owner, settings);
    bar.reloadData();
    EXPECT_EQ(bar.minDate(), pacific(2015, 3, 2));
    EXPECT_EQ(bar.maxDate(), pacific(2015, 3, 8, 23, 59, 59));
    EXPECT_FALSE(bar.scrollBackEnabled());
    EXPECT_FALSE(bar.scrollForwardEnabled());
}

TEST_F(DateSelectionBar, ChangingTheUnitWidensTheRangeAndDropsThePresetUntilTheUnitComesBack) {
    owner.min = pacific(2014, 1, 1);
    owner.max = pacific(2015, 12, 31, 23, 59, 59);
    KXDateSelectionViewController bar(&owner, settings);
    bar.reloadData();
    const int told = owner.told.size();
    bar.setDataScope(2);
    EXPECT_EQ(bar.startDate(), pacific(2015, 3, 1));
    EXPECT_EQ(bar.endDate(), pacific(2015, 3, 31, 23, 59, 59));
    EXPECT_EQ(bar.selectedPreset(), 0);
    EXPECT_EQ(owner.told.size(), told);  // the owner reloads next
    bar.scrollBack();
    EXPECT_EQ(owner.told.last(), std::make_pair(pacific(2015, 2, 1), pacific(2015, 2, 28, 23, 59, 59)));

    // Back in days, the preset the days were left with, its range made afresh.
    bar.setDataScope(0);
    bar.reloadData();
    EXPECT_EQ(bar.selectedPreset(), 2);
    EXPECT_EQ(owner.told.last(), std::make_pair(pacific(2015, 3, 25), pacific(2015, 3, 31, 23, 59, 59)));
}

// On fresh settings the week preset's range is made from the owner's bounds and kept as
// shown: the first change to weeks widens it to whole weeks (Monday to Sunday), never
// the bounded remains of a week ending today.
TEST_F(DateSelectionBar, FirstUseThenWeeksWidensTheWeekShown) {
    owner.min = pacific(2014, 1, 1);
    owner.max = pacific(2015, 2, 11, 23, 59, 59);  // a Wednesday, before today
    KXDateSelectionViewController bar(&owner, settings);
    bar.reloadData();
    ASSERT_EQ(text(bar.startDate()), "2015-02-05 00:00:00");
    EXPECT_EQ(text(settings.objectForKey(owner.prefix + "StartDate").value<Date>()), "2015-02-05 00:00:00");
    EXPECT_EQ(text(settings.objectForKey(owner.prefix + "EndDate").value<Date>()), "2015-02-11 23:59:59");

    bar.setDataScope(1);
    bar.reloadData();
    EXPECT_EQ(text(bar.startDate()) + " " + text(bar.endDate()), "2015-02-02 00:00:00 2015-02-11 23:59:59");
}

TEST_F(DateSelectionBar, ARangeChangeWritesOnlyTheValuesThatChanged) {
    owner.min = pacific(2014, 1, 1);
    owner.max = pacific(2015, 12, 31, 23, 59, 59);
    KXDateSelectionViewController bar(&owner, settings);
    bar.reloadData();
    QStringList written;
    std::vector<platform::NotificationCenter::Token> tokens;
    for (const QString suffix : {"StartDate", "EndDate", "SelectedDatePresetTQ3"})
        tokens.push_back(settings.observe(owner.prefix + suffix, [&written, suffix](const QString&, auto phase, const QVariant&) {
            if (phase == TVKDocumentSettings::ChangePhase::Did) written << suffix;
        }));
    bar.setStartDate(pacific(2015, 1, 5));
    bar.updateAndReload();
    EXPECT_EQ(written, QStringList({"StartDate", "SelectedDatePresetTQ3"}));
    // What was skipped is still what the file holds.
    platform::UserDefaults reread(folder.filePath("defaults.conf"));
    TVKDocumentSettings again(reread);
    EXPECT_EQ(again.objectForKey(owner.prefix + "StartDate").value<Date>(), pacific(2015, 1, 5));
    EXPECT_EQ(again.objectForKey(owner.prefix + "EndDate").value<Date>(), pacific(2015, 3, 31, 23, 59, 59));
    written.clear();
    bar.updateAndReload();
    EXPECT_TRUE(written.isEmpty());
}

TEST_F(DateSelectionBar, LabelShowsOneDateForOneDay) {
    owner.prefix.clear();
    KXDateSelectionViewController bar(&owner, settings);
    EXPECT_TRUE(bar.dateRangeString().isEmpty());
    // Late evening in California is the next day in most zones: the label keeps the Pacific day.
    const QString day = bar.dateRangeStringForStartDate(pacific(2015, 3, 31), pacific(2015, 3, 31, 23, 59, 59));
    EXPECT_FALSE(day.contains(u'\u2013'));
    EXPECT_TRUE(day.contains("31")) << day.toStdString();
    const QString range = bar.dateRangeStringForStartDate(pacific(2015, 3, 1), pacific(2015, 3, 31, 23, 59, 59));
    EXPECT_TRUE(range.contains(" \u2013 ")) << range.toStdString();
    EXPECT_TRUE(range.endsWith(day)) << range.toStdString();

    // No prefix: nothing written.
    bar.setSelectedPreset(3);
    EXPECT_FALSE(settings.objectForKey("StartDate").isValid());
    EXPECT_FALSE(settings.objectForKey("SelectedDatePresetTQ3").isValid());
}

}  // namespace
