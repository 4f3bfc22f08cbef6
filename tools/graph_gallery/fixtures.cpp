/*
 * Supplies the fixed sample data for graph pictures. The time-based sets go through dated(), which
 * pairs lists of numbers with the axis from days() and adds the labels, the weekend test and the
 * events; their builders then give the plots palette colours. The sets keyed by country or product
 * name are built directly, without dates or events. Dates and values are constants and labels are
 * formatted in UTC with a fixed locale, so the data does not depend on when or where it is built.
 */
#include "tools/graph_gallery/fixtures.h"

#include "platform/foundation/bundle_images.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <cmath>

namespace graph_gallery::fixtures {

namespace {

using platform::Decimal;

// The value lists of the dated sets have this many entries, and the event days index into the same
// axis, so a change here means going through both.
constexpr int kDayCount = 14;
// Monday 2 March 2026, 00:00 UTC.
constexpr double kFirstDayUnixSeconds = 1772409600;

// The value must hold a date; callers check isDate() first. Rounding keeps a time a tiny fraction
// below midnight from falling into the day before.
QDateTime utc(const TVKXValue& x) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::llround(x.date().unixSeconds())), QTimeZone::utc());
}

// Day labels in UTC, so the pictures are the same in every zone.
QString dayLabel(const TVKXValue& x) {
    if (!x.isDate()) return x.toString();
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(utc(x).date(), QStringLiteral("MMM d"));
}

// A set of dated series: each list holds one value per day.
TVKPlotSet dated(const QList<std::pair<QString, QList<double>>>& series) {
    TVKPlotSet set;
    const QList<TVKXValue> axis = days();
    for (const auto& [name, values] : series) {
        TVKPlotValues byDay;
        // Values are matched to days by position. A shorter list leaves the last days without a
        // value, and surplus values are dropped.
        for (int i = 0; i < axis.size() && i < values.size(); ++i) byDay.insert(axis[i], Decimal::fromDouble(values[i]));
        set.addPlot(name, byDay);
    }
    // The labels come from the whole axis and not from the series, so all the days are passed on
    // even where a series has gaps.
    set.setPlotLabels(axis);
    set.setXFormatter(dayLabel);
    set.setHighlightTest(isWeekend);
    // Event days are used as an index without a check and must lie between 0 and kDayCount - 1.
    for (const Event& event : events()) set.addAnnotation(axis[event.day], event.label, event.image);
    return set;
}

// Call this after the plots have been added, since it colours those already in the set. Colours
// repeat when they run out: with a palette of five, the sixth plot gets the first colour again. An
// empty palette leaves the plots as they are.
void colourFromPalette(TVKPlotSet& set) {
    const QList<QColor> palette = tvk_defaultGraphPalette();
    for (qsizetype i = 0; i < set.plots().size() && !palette.isEmpty(); ++i)
        set.plots()[i]->setColor(palette[i % palette.size()]);
}

}  // namespace

QList<TVKXValue> days() {
    QList<TVKXValue> result;
    // A fixed step of 86400 seconds is exact because UTC has no daylight saving change. The last
    // day, i = 13, is 15 March.
    for (int i = 0; i < kDayCount; ++i) result << TVKXValue(platform::Date::fromUnixSeconds(kFirstDayUnixSeconds + i * 86400.0));
    return result;
}

bool isWeekend(const TVKXValue& x) {
    // Also protects utc(), which needs a date. Names such as "Germany" are simply not weekends.
    if (!x.isDate()) return false;
    const int weekday = utc(x).date().dayOfWeek();  // 1 Monday … 7 Sunday
    return weekday == 6 || weekday == 7;
}

// The first number is the position on the axis, counted from 0: 1 is 3 March, 6 is Sunday 8 March
// and 12 is Saturday 14 March. Two of the events thus fall on highlighted days.
QList<Event> events() {
    return {{1, QStringLiteral("Version 2.1 released"), QStringLiteral("icon_event_newversion")},
            {6, QStringLiteral("Price drop to $0.99"), QStringLiteral("icon_event_pricedecrease")},
            {12, QStringLiteral("Featured in the store"), QStringLiteral("icon_event_applefeature")}};
}

TVKPlotSet bars() {
    TVKPlotSet set = dated({{QStringLiteral("Pocket Ledger"), {42, 38, 51, 47, 60, 88, 95, 55, 49, 62, 58, 71, 120, 133}}});
    colourFromPalette(set);
    return set;
}

// The first series repeats the numbers of bars(). The third has zeros on the second and ninth day,
// which gives empty segments: the second day adds up to 38 + 15 + 0 = 53.
TVKPlotSet stackedBars() {
    TVKPlotSet set = dated({{QStringLiteral("Pocket Ledger"), {42, 38, 51, 47, 60, 88, 95, 55, 49, 62, 58, 71, 120, 133}},
                            {QStringLiteral("Trail Notes"), {12, 15, 9, 14, 18, 30, 28, 16, 13, 17, 20, 19, 25, 31}},
                            {QStringLiteral("Night Sky Atlas"), {5, 0, 7, 6, 4, 11, 13, 8, 0, 6, 9, 7, 10, 12}}});
    colourFromPalette(set);
    return set;
}

// Fractional values, in contrast to the whole numbers of bars(). The zeros of the third series
// make its line touch the base twice.
TVKPlotSet lines() {
    TVKPlotSet set = dated(
        {{QStringLiteral("Pocket Ledger"),
          {125.7, 113.6, 152.5, 140.5, 179.4, 263.1, 284.1, 164.5, 146.5, 185.4, 173.4, 212.3, 358.8, 397.7}},
         {QStringLiteral("Trail Notes"), {23.9, 29.9, 17.9, 27.9, 35.8, 59.7, 55.7, 31.8, 25.9, 33.8, 39.8, 37.8, 49.8, 61.7}},
         {QStringLiteral("Night Sky Atlas"), {14.9, 0, 20.9, 17.9, 11.9, 32.8, 38.8, 23.9, 0, 17.9, 26.9, 20.9, 29.9, 35.8}}});
    colourFromPalette(set);
    return set;
}

// Running totals of daily numbers, so the curves never fall: the first starts 42, 80, 131 and ends
// at 969, the second starts 12, 27, 36 and ends at 267.
TVKPlotSet areas() {
    QList<double> ledger, notes;
    double a = 0, b = 0;
    const QList<double> dailyLedger{42, 38, 51, 47, 60, 88, 95, 55, 49, 62, 58, 71, 120, 133};
    const QList<double> dailyNotes{12, 15, 9, 14, 18, 30, 28, 16, 13, 17, 20, 19, 25, 31};
    for (int i = 0; i < kDayCount; ++i) {
        // The assignment yields the new total, which is what gets appended. Both daily lists are
        // read up to kDayCount and need at least that many entries.
        ledger << (a += dailyLedger[i]);
        notes << (b += dailyNotes[i]);
    }
    TVKPlotSet set = dated({{QStringLiteral("Pocket Ledger"), ledger}, {QStringLiteral("Trail Notes"), notes}});
    colourFromPalette(set);
    return set;
}

TVKPlotSet ranking() {
    TVKPlotSet set =
        dated({{QStringLiteral("Pocket Ledger — Finance"), {48, 45, 40, 41, 33, 21, 18, 25, 29, 27, 26, 22, 6, 3}},
               {QStringLiteral("Trail Notes — Travel"), {112, 120, 131, 125, 118, 96, 99, 140, 152, 149, 160, 158, 171, 190}}});
    // Low numbers are the good ones in a ranking, so the axis is turned over: going from 48 to 3
    // then reads as a climb.
    set.setInvertYAxis(true);
    colourFromPalette(set);
    return set;
}

TVKPlotSet pie() {
    TVKPlotSet set;
    set.setSortStyle(TVKPlotSet::BySumDescending);
    set.addPlot(QStringLiteral("Units"), {{TVKXValue("United States"), Decimal::fromInt64(512)},
                                          {TVKXValue("Germany"), Decimal::fromInt64(231)},
                                          {TVKXValue("Japan"), Decimal::fromInt64(174)},
                                          {TVKXValue("United Kingdom"), Decimal::fromInt64(96)},
                                          {TVKXValue("France"), Decimal::fromInt64(58)}});
    return set;
}

// France is absent from the second plot, which covers a category with a value in one ring alone.
// Over both plots Japan has 174 + 90 = 264 and the United Kingdom 96 + 150 = 246, although the
// second plot by itself has them the other way round.
TVKPlotSet pieRings() {
    TVKPlotSet set = pie();
    set.addPlot(QStringLiteral("Last year"), {{TVKXValue("United States"), Decimal::fromInt64(300)},
                                              {TVKXValue("Germany"), Decimal::fromInt64(260)},
                                              {TVKXValue("Japan"), Decimal::fromInt64(90)},
                                              {TVKXValue("United Kingdom"), Decimal::fromInt64(150)}});
    return set;
}

TVKPlotSet products() {
    TVKPlotSet set;
    set.setSortStyle(TVKPlotSet::BySumDescending);
    const struct {
        const char* name;
        qint64 units;
        const char* image;
        bool mask;
    } rows[] = {{"Pocket Ledger", 1024, "default_app_72", true},
                {"Trail Notes", 310, "default_app_95", true},
                {"Night Sky Atlas", 120, "default_book_95", false},
                {"Extra Themes", 64, "default_iap_95", false}};
    TVKPlotValues units;
    for (const auto& row : rows) {
        units.insert(TVKXValue(row.name), Decimal::fromInt64(row.units));
        // The image is tied to its bar by an x value made from the same name as the key in units,
        // so both must be built from the same text.
        set.setImage(QString::fromLatin1(row.image), TVKXValue(row.name), row.mask);
    }
    set.addPlot(QStringLiteral("Units"), units);
    colourFromPalette(set);
    return set;
}

// Besides an ordinary curve these are the edge cases for drawing: one point gives no line segment,
// equal values give a range of zero to scale by, and an empty list gives nothing to draw.
QList<Sparkline> sparklines() {
    return {{QStringLiteral("rising"), {3, 4, 4, 6, 5, 8, 9, 7, 10, 12, 11, 14}},
            {QStringLiteral("single"), {5}},
            {QStringLiteral("zeros"), {0, 0, 0, 0}},
            {QStringLiteral("empty"), {}}};
}

QImage picture(const QString& name) { return platform::bundleImage(name); }

}  // namespace graph_gallery::fixtures
