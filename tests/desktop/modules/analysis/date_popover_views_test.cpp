// The date pop-overs' pickers on real widgets: each picker shows the range's place in
// its lists, a choice moves the range by the unit's rules and reaches the owner's
// callback, and the lists follow the bounds (the weeks across a new year included).
#include "desktop/modules/analysis/date_day_popover_view.h"
#include "desktop/modules/analysis/date_popover_views.h"
#include "desktop/modules/analysis/date_week_popover_view.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "desktop/kit/popover.h"
#include "desktop/support/keyboard_state.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"
#include "pacific_dates.h"

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QDateEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>

using platform::Date;

namespace {

using analysis_test::pacific;

using analysis_test::text;

QStringList items(const QComboBox* popUp) {
    QStringList out;
    for (int i = 0; i < popUp->count(); ++i) out << popUp->itemText(i);
    return out;
}

using Range = std::pair<std::string, std::string>;

// What the owner's callback saw, as the range's texts.
struct Reports {
    QList<std::pair<std::string, std::string>> ranges;
    void attach(TVKDatePopoverViewController& popover) {
        popover.setOnDatesChanged([this](TVKDatePopoverViewController* p) {
            ranges.append({text(p->startDate()), text(p->endDate())});
        });
    }
    std::pair<std::string, std::string> last() const { return ranges.isEmpty() ? std::pair{"", ""} : ranges.last(); }
};

TEST(MonthPopoverView, PickersFollowTheRangeAndMoveIt) {
    TVKMonthlyPopoverViewController months(pacific(2015, 1, 1), pacific(2015, 3, 31, 23, 59, 59), pacific(2013, 6, 15),
                                           pacific(2016, 10, 10));
    Reports reports;
    reports.attach(months);
    TVKMonthPopoverView view(months);

    EXPECT_EQ(items(view.fromYearPopUp()), QStringList({"2013", "2014", "2015", "2016"}));
    EXPECT_EQ(view.fromYearPopUp()->currentText(), "2015");
    EXPECT_EQ(view.fromMonthPopUp()->count(), 12);
    EXPECT_EQ(view.fromMonthPopUp()->currentText(), "January");
    EXPECT_EQ(view.toMonthPopUp()->currentText(), "March");

    // A start past the end drags the end along, to the last second of its month.
    view.fromMonthPopUp()->setCurrentIndex(4);
    EXPECT_EQ(reports.last(), Range("2015-05-01 00:00:00", "2015-05-31 23:59:59"));
    EXPECT_EQ(view.toMonthPopUp()->currentText(), "May");

    // A year offers only its months within the bounds; choosing it takes its first.
    view.toYearPopUp()->setCurrentIndex(3);
    EXPECT_EQ(items(view.toMonthPopUp()).size(), 10);  // January to October 2016
    EXPECT_EQ(reports.last(), Range("2015-05-01 00:00:00", "2016-01-31 23:59:59"));
    view.fromYearPopUp()->setCurrentIndex(0);
    EXPECT_EQ(items(view.fromMonthPopUp()).first(), "June");  // from the minimum's month
    EXPECT_EQ(text(months.startDate()), "2013-06-15 00:00:00");  // clamped to the minimum

    // Moved by the owner: the pickers follow once reloaded.
    months.setStartDate(pacific(2014, 1, 1));
    months.setEndDate(pacific(2014, 3, 31, 23, 59, 59));
    months.scrollForwardAction();  // by the range's length: a quarter
    view.reloadData();
    EXPECT_EQ(text(months.startDate()), "2014-04-01 00:00:00");
    EXPECT_EQ(view.fromMonthPopUp()->currentText(), "April");
    EXPECT_EQ(view.toMonthPopUp()->currentText(), "June");
    EXPECT_EQ(view.toYearPopUp()->currentText(), "2014");
}

TEST(MonthPopoverView, SingleMonthFormChangesOnlyTheStart) {
    TVKMonthlyPopoverViewController month(pacific(2015, 3, 1), Date(), pacific(2014, 11, 1), pacific(2016, 2, 1));
    month.setDoesNotSupportToMonths(true);
    QList<Date> starts;
    QList<Date> ends;
    month.setOnDatesChanged([&](TVKDatePopoverViewController* p) {
        starts << p->startDate();
        ends << p->endDate();
    });
    TVKMonthPopoverView view(month);
    EXPECT_EQ(view.toYearPopUp(), nullptr);
    EXPECT_EQ(view.toMonthPopUp(), nullptr);
    EXPECT_EQ(view.fromMonthPopUp()->currentText(), "March");

    view.fromMonthPopUp()->setCurrentIndex(view.fromMonthPopUp()->findText("August"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(text(starts.last()), "2015-08-01 00:00:00");
    EXPECT_FALSE(ends.last());
    view.fromYearPopUp()->setCurrentIndex(2);  // 2016: January and February only
    EXPECT_EQ(items(view.fromMonthPopUp()), QStringList({"January", "February"}));
    EXPECT_EQ(text(starts.last()), "2016-01-01 00:00:00");
}

TEST(WeekPopoverView, WeeksAcrossTheNewYearAndChoosingAWeek) {
    // 1 January 2015 is a Thursday: that week belongs to 2014, the year of its Monday.
    TVKWeeklyPopoverViewController weeks(pacific(2015, 3, 2), pacific(2015, 3, 15, 23, 59, 59), pacific(2014, 1, 1),
                                         pacific(2015, 12, 31));
    Reports reports;
    reports.attach(weeks);
    TVKWeekPopoverView view(weeks);
    EXPECT_EQ(view.fromWeekPopUp()->currentText(), "Week of Mar 2");
    EXPECT_EQ(view.toWeekPopUp()->currentText(), "Week of Mar 9");

    view.fromYearPopUp()->setCurrentIndex(0);
    EXPECT_EQ(items(view.fromWeekPopUp()).last(), "Week of Dec 29");
    view.fromYearPopUp()->setCurrentIndex(1);
    EXPECT_EQ(items(view.fromWeekPopUp()).first(), "Week of Jan 5");
    EXPECT_EQ(text(weeks.startDate()), "2015-01-05 00:00:00");

    // Week 5 of 2015 after the end: the end moves into it, to its Sunday's last second.
    weeks.setEndDate(pacific(2015, 1, 18, 23, 59, 59));
    view.reloadData();
    view.fromWeekPopUp()->setCurrentIndex(4);
    EXPECT_EQ(reports.last(), Range("2015-02-02 00:00:00", "2015-02-08 23:59:59"));
    EXPECT_EQ(view.toWeekPopUp()->currentText(), "Week of Feb 2");

    // The last week of 2014 ends in 2015; as an end it is listed under 2014.
    weeks.setStartDate(pacific(2014, 12, 1));
    weeks.setEndDate(pacific(2015, 1, 2));
    weeks.updateDates();
    view.reloadData();
    EXPECT_EQ(view.toYearPopUp()->currentText(), "2014");
    EXPECT_EQ(view.toWeekPopUp()->currentText(), "Week of Dec 29");
}

TEST(WeekPopoverView, AMinimumInAWeekAcrossTheNewYearStartsTheListAtTheNextMonday) {
    // Friday 2 January 2015: the week of Monday 29 December 2014 belongs to 2014.
    TVKWeeklyPopoverViewController weeks(pacific(2015, 2, 2), pacific(2015, 2, 8, 23, 59, 59), pacific(2015, 1, 2),
                                         pacific(2015, 6, 30));
    TVKWeekPopoverView view(weeks);
    EXPECT_EQ(items(view.fromYearPopUp()), QStringList({"2015"}));
    EXPECT_EQ(items(view.fromWeekPopUp()).first(), "Week of Jan 5");
    EXPECT_EQ(items(view.fromWeekPopUp()).last(), "Week of Jun 29");
}

TEST(YearPopoverView, ChoosingYears) {
    TVKYearlyPopoverViewController years(pacific(2013, 1, 1), pacific(2014, 12, 31, 23, 59, 59), pacific(2011, 5, 1),
                                         pacific(2016, 2, 1));
    Reports reports;
    reports.attach(years);
    TVKYearPopoverView view(years);
    EXPECT_EQ(items(view.toYearPopUp()), QStringList({"2011", "2012", "2013", "2014", "2015", "2016"}));
    EXPECT_EQ(view.fromYearPopUp()->currentText(), "2013");
    EXPECT_EQ(view.toYearPopUp()->currentText(), "2014");

    view.toYearPopUp()->setCurrentIndex(4);
    EXPECT_EQ(reports.last(), Range("2013-01-01 00:00:00", "2015-12-31 23:59:59"));
    // An end before the start drags the start along.
    view.toYearPopUp()->setCurrentIndex(1);
    EXPECT_EQ(reports.last(), Range("2012-01-01 00:00:00", "2012-12-31 23:59:59"));
    EXPECT_EQ(view.fromYearPopUp()->currentText(), "2012");
}

class DayPopoverView : public ::testing::Test {
protected:
    ManualClock clock{pacific(2016, 2, 29, 22, 30)};  // leap day, late in California
    platform::Clock::Scope scope{clock};
    TVKDailyPopoverViewController days{pacific(2016, 2, 1), pacific(2016, 2, 10, 23, 59, 59), pacific(2010, 1, 1),
                                       pacific(2016, 12, 31)};
    Reports reports;
};

TEST_F(DayPopoverView, PresetMenuInThreeGroups) {
    TVKDayPopoverView view(days);
    QStringList titles = items(view.presetPopUp());
    EXPECT_EQ(titles, QStringList({"Custom", "All", "", "1 Week", "2 Weeks", "1 Month", "2 Months", "3 Months", "6 Months",
                                   "1 Year", "", "This Week", "This Month", "This Quarter", "This Year"}));
    EXPECT_EQ(view.presetPopUp()->currentText(), "Custom");

    reports.attach(days);
    view.presetPopUp()->setCurrentIndex(view.presetPopUp()->findText("This Month"));
    EXPECT_EQ(reports.last(), Range("2016-02-01 00:00:00", "2016-02-29 23:59:59"));
    EXPECT_EQ(days.selectedPreset(), 12);
    EXPECT_EQ(view.endField()->date(), QDate(2016, 2, 29));

    // Three and five years have no title here: the pop-up shows no choice.
    days.setSelectedPreset(9);
    view.reloadData();
    EXPECT_EQ(view.presetPopUp()->currentIndex(), -1);
    EXPECT_EQ(view.startField()->date(), QDate(2013, 3, 1));
}

TEST_F(DayPopoverView, DateFieldsAndTheCopyButton) {
    TVKDayPopoverView view(days);
    reports.attach(days);
    EXPECT_EQ(view.startField()->date(), QDate(2016, 2, 1));
    EXPECT_EQ(view.startField()->minimumDate(), QDate(2010, 1, 1));
    EXPECT_EQ(view.endField()->maximumDate(), QDate(2016, 12, 31));

    view.startField()->setDate(QDate(2016, 2, 5));
    EXPECT_EQ(reports.last(), Range("2016-02-05 00:00:00", "2016-02-10 23:59:59"));
    view.endField()->setDate(QDate(2016, 1, 20));  // before the start: the start follows
    EXPECT_EQ(reports.last(), Range("2016-01-20 00:00:00", "2016-01-20 23:59:59"));

    view.startField()->setDate(QDate(2016, 1, 3));
    view.copyButton()->click();  // the first day to the last
    EXPECT_EQ(reports.last(), Range("2016-01-03 00:00:00", "2016-01-03 23:59:59"));

    auto& keys = KeyboardStateController::sharedKeyboardStateController();
    view.endField()->setDate(QDate(2016, 1, 9));
    keys.setOptionKeyIsDown(true);
    EXPECT_EQ(view.copyButton()->text(), QString(QChar(0x2190)));
    view.copyButton()->click();  // with Option: the last day to the first
    keys.setOptionKeyIsDown(false);
    EXPECT_EQ(reports.last(), Range("2016-01-09 00:00:00", "2016-01-09 23:59:59"));
    EXPECT_EQ(view.copyButton()->text(), QString(QChar(0x2192)));
}

// Reports may run past today (a clock ahead), and so may a range kept from an earlier
// visit: the fields show it as kept, and a first day after today is taken as chosen.
TEST_F(DayPopoverView, ARangeAfterTodayIsShownAndChosenAsItIs) {
    days.setStartDate(pacific(2016, 3, 5));
    days.setEndDate(pacific(2016, 3, 10, 23, 59, 59));
    TVKDayPopoverView view(days);
    reports.attach(days);
    EXPECT_EQ(view.startField()->date(), QDate(2016, 3, 5));
    EXPECT_EQ(view.endField()->date(), QDate(2016, 3, 10));
    EXPECT_EQ(view.startField()->maximumDate(), QDate(2016, 12, 31));

    view.startField()->setDate(QDate(2016, 3, 8));
    EXPECT_EQ(reports.last(), Range("2016-03-08 00:00:00", "2016-03-10 23:59:59"));
    view.setDailyStartDate(QDate(2016, 3, 9));  // as a typed day reaches the pop-over
    EXPECT_EQ(reports.last(), Range("2016-03-09 00:00:00", "2016-03-10 23:59:59"));
}

namespace {

// The field's calendar, opened by a click on its arrow as a person opens it.
QCalendarWidget* openCalendar(QDateEdit* field) {
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 6, field->height() / 2));
    QCalendarWidget* calendar = field->calendarWidget();
    // A calendar that never shows is caught by the caller's checks on it.
    if (calendar) (void)QTest::qWaitFor([&] { return calendar->isVisible(); }, 5000);
    return calendar;
}

// How far the ink of a day's cell stands from the cell's background (0 to 255): the
// largest grey-level difference from the cell's corner.
int inkContrast(QCalendarWidget* calendar, const QImage& image, int day) {
    auto* table = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    if (!table) return -1;
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            if (index.data().toString() != QString::number(day)) continue;
            const QRectF logical = table->visualRect(index).translated(table->viewport()->mapTo(calendar, QPoint()));
            const qreal ratio = image.devicePixelRatio();
            const QRect cell = QRectF(logical.topLeft() * ratio, logical.size() * ratio).toRect().adjusted(2, 2, -2, -2);
            const int background = qGray(image.pixel(cell.topLeft()));
            int most = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    most = std::max(most, std::abs(qGray(image.pixel(x, y)) - background));
            return most;
        }
    return -1;
}

}  // namespace

// The calendar refuses the days outside the bounds; it draws them faint, where the days
// one can pick stand out. Weekdays only, as weekends have colours of their own; a day's
// first cell in the grid is its month's.
TEST_F(DayPopoverView, TheCalendarDrawsTheDaysItRefusesAsNotChoosable) {
    days.setMinDate(pacific(2016, 3, 8));
    days.setMaxDate(pacific(2016, 3, 16, 23, 59, 59));
    days.setStartDate(pacific(2016, 3, 9));
    days.setEndDate(pacific(2016, 3, 15, 23, 59, 59));
    QWidget host;
    auto* view = new TVKDayPopoverView(days, &host);
    host.resize(view->sizeHint());
    host.show();
    for (QDateEdit* field : {view->startField(), view->endField()}) {
        QCalendarWidget* calendar = openCalendar(field);
        ASSERT_TRUE(calendar && calendar->isVisible()) << field->accessibleName().toStdString();
        EXPECT_EQ(calendar->maximumDate(), QDate(2016, 3, 16));
        const QImage image = calendar->grab().toImage();
        testing_support::keepTestPicture(image, QStringLiteral("day_popover_calendar_%1.png").arg(field->accessibleName()));
        const int open = inkContrast(calendar, image, 10);  // Thursday, within the bounds
        const int before = inkContrast(calendar, image, 7);  // Monday, before the minimum
        const int after = inkContrast(calendar, image, 17);  // Thursday, after the maximum
        ASSERT_GT(open, 0);
        EXPECT_LT(before * 2, open) << before << " against " << open;
        EXPECT_LT(after * 2, open) << after << " against " << open;
        EXPECT_GT(after, 0);  // faint, still drawn
        calendar->window()->hide();
    }
}

TEST(DatePopoverViews, EachUnitShowsItsViewInAPopoverBelowTheControl) {
    QWidget window;
    window.resize(400, 300);
    auto* button = new QPushButton("Dates", &window);
    button->setGeometry(150, 20, 80, 24);
    window.show();
    TVKDailyPopoverViewController days{Date(), Date(), Date(), Date()};
    TVKWeeklyPopoverViewController weeks{Date(), Date(), Date(), Date()};
    TVKMonthlyPopoverViewController months{Date(), Date(), Date(), Date()};
    TVKYearlyPopoverViewController years{Date(), Date(), Date(), Date()};
    const struct {
        TVKDatePopoverViewController* controller;
        const char* viewClass;
    } cases[] = {{&days, "TVKDayPopoverView"},
                 {&weeks, "TVKWeekPopoverView"},
                 {&months, "TVKMonthPopoverView"},
                 {&years, "TVKYearPopoverView"}};
    for (const auto& c : cases) {
        QPointer<TVKPopover> popover = showDatePopoverWithControl(*c.controller, button, false);
        ASSERT_TRUE(popover) << c.viewClass;
        EXPECT_STREQ(popover->contentWidget()->metaObject()->className(), c.viewClass);
        EXPECT_EQ(popover->anchorEdge(), Qt::BottomEdge);
        EXPECT_GE(popover->y(), button->geometry().bottom());  // hangs below the control
        for (QWidget* child : popover->contentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible()) {
                EXPECT_TRUE(popover->contentRect().contains(child->mapTo(popover, child->rect().bottomRight())))
                    << c.viewClass << " clips " << child->metaObject()->className();
            }
        popover->hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(popover) << "a closed pop-over is deleted";
    }
}

}  // namespace
