/*
 * Builds the day pop-over and keeps its widgets in step with the range that the controller holds.
 * A user's choice goes from a widget's signal to the controller, which clamps and normalizes it,
 * and reloadData() then writes the result back into the widgets. The m_reloading flag stops that
 * write-back from being taken for a new choice. Dates cross between QDate and platform::Date
 * through day() and midnight(), both in the controller's calendar.
 */
#include "desktop/modules/analysis/date_day_popover_view.h"

#include "desktop/support/keyboard_state.h"
#include "platform/foundation/date_formatter.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QToolButton>

using platform::Date;

namespace {

// The preset pop-up's groups; a separator goes before each group after the first.
constexpr TVKDatePreset kPresetGroups[][7] = {
    {0, 1, -1},
    {2, 3, 4, 5, 6, 7, 8},
    {11, 12, 13, 14, -1},
};

// The locale's medium date, as the range bar writes it, in Qt's format syntax (where a
// lone "y" is no year).
QString displayFormat() {
    QString pattern =
        platform::DateFormatter::withStyles(platform::DateFormatter::Style::Medium, platform::DateFormatter::Style::None)
            .dateFormat();
    // Only a lone "y" is widened: "MMM d, y" becomes "MMM d, yyyy", while "yy" and "yyyy" stay as
    // they are because the lookarounds reject a neighbouring y.
    pattern.replace(QRegularExpression(QStringLiteral("(?<!y)y(?!y)")), QStringLiteral("yyyy"));
    return pattern;
}

// The field's calendar refuses the days outside its bounds; they are drawn in the
// disabled text colour so they do not look like days one can pick.
class BoundedCalendar : public QCalendarWidget {
protected:
    // Both bounds count as days one can pick. The painter's state is saved and restored because
    // the same painter may go on to draw other cells.
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override {
        if (date >= minimumDate() && date <= maximumDate()) {
            QCalendarWidget::paintCell(painter, rect, date);
            return;
        }
        painter->save();
        painter->fillRect(rect, palette().brush(QPalette::Window));
        painter->setPen(palette().color(QPalette::Disabled, QPalette::Text));
        painter->drawText(rect, Qt::AlignCenter, locale().toString(date.day()));
        painter->restore();
    }
};

}  // namespace

TVKDayPopoverView::TVKDayPopoverView(TVKDailyPopoverViewController& controller, QWidget* parent)
    : TVKDatePopoverView(controller, parent) {
    setAccessibleName(tr("Days"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);

    m_preset = makePopUp(tr("Preset"));
    m_preset->setMinimumContentsLength(12);
    bool first = true;
    for (const auto& group : kPresetGroups) {
        if (!first) m_preset->insertSeparator(m_preset->count());
        first = false;
        for (TVKDatePreset preset : group) {
            // The rows have a fixed width of seven, so -1 ends a shorter group.
            if (preset < 0) break;
            m_preset->addItem(TVKDailyPopoverViewController::titleForPreset(preset), preset);
        }
    }

    const QString format = displayFormat();
    auto makeField = [&format](const QString& name) {
        auto* field = new QDateEdit;
        // An empty pattern leaves the field with Qt's own default format.
        if (!format.isEmpty()) field->setDisplayFormat(format);
        field->setAccessibleName(name);
        field->setCalendarPopup(true);
        field->setCalendarWidget(new BoundedCalendar);
        field->setKeyboardTracking(false);  // a half-typed date is no choice yet
        field->setMinimumWidth(field->sizeHint().width() + 12);  // room for two-digit days
        return field;
    };
    m_start = makeField(tr("From"));
    m_end = makeField(tr("To"));
    m_copy = new QToolButton;
    m_copy->setAutoRaise(true);
    updateCopyArrow();

    grid->addWidget(m_preset, 0, 0, 1, 3);
    grid->addWidget(new QLabel(tr("From")), 1, 0);
    grid->addWidget(new QLabel(tr("To")), 1, 2);
    grid->addWidget(m_start, 2, 0);
    grid->addWidget(m_copy, 2, 1);
    grid->addWidget(m_end, 2, 2);

    // An index of -1 means that no preset is chosen, which is no request to change the range. The
    // title, not the index, goes to the controller, since separators take up indexes too.
    connect(m_preset, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_reloading || i < 0) return;
        days().setSelectedPresetTitle(m_preset->itemText(i));
        reloadData();
    });
    connect(m_start, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (!m_reloading) setDailyStartDate(d);
    });
    connect(m_end, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (!m_reloading) setDailyEndDate(d);
    });
    connect(m_copy, &QToolButton::clicked, this, &TVKDayPopoverView::copyFromBeforeToAfter);
    connect(&KeyboardStateController::sharedKeyboardStateController(), &KeyboardStateController::optionKeyIsDownChanged, this,
            &TVKDayPopoverView::updateCopyArrow);
    // The signals are already connected here, so the first fill relies on m_reloading to keep it
    // from changing the range.
    reloadData();
}

// The cast holds because the constructor accepts only a daily controller.
TVKDailyPopoverViewController& TVKDayPopoverView::days() const {
    return static_cast<TVKDailyPopoverViewController&>(controller());
}

// Splits the date in the controller's Pacific calendar, so the field shows the same day whatever
// zone the machine is in. A null date gives an invalid QDate, which reloadData() tests for.
QDate TVKDayPopoverView::day(const Date& date) const {
    if (!date) return QDate();
    const auto c = controller().calendar().components(
        platform::CalendarUnit::Year | platform::CalendarUnit::Month | platform::CalendarUnit::Day, date);
    return QDate(c.year.value_or(1), c.month.value_or(1), c.day.value_or(1));
}

// The inverse of day(): year, month and day are put together in the same calendar. An invalid
// QDate gives a null date.
Date TVKDayPopoverView::midnight(const QDate& day) const {
    if (!day.isValid()) return Date();
    platform::DateComponents c;
    c.year = day.year();
    c.month = day.month();
    c.day = day.day();
    return controller().calendar().dateFromComponents(c);
}

void TVKDayPopoverView::reloadData() {
    m_reloading = true;
    const QString title = days().selectedPresetTitle();
    // Presets without a title (three and five years) leave the pop-up without a choice.
    m_preset->setCurrentIndex(title.isEmpty() ? -1 : m_preset->findText(title));
    // The bounds are set before the dates, because QDateEdit forces a date into the bounds it has
    // at that moment; with the old bounds a valid new date could be cut off. A missing bound gets
    // a very wide one, so that a bound from an earlier load does not linger.
    const QDate low = day(controller().minDate());
    const QDate high = day(controller().maxDate());
    for (QDateEdit* field : {m_start, m_end}) {
        field->setMinimumDate(low.isValid() ? low : QDate(1900, 1, 1));
        field->setMaximumDate(high.isValid() ? high : QDate(9999, 12, 31));
    }
    // A null end of the range leaves its field showing the previous day.
    if (const QDate d = day(controller().startDate()); d.isValid()) m_start->setDate(d);
    if (const QDate d = day(controller().endDate()); d.isValid()) m_end->setDate(d);
    m_reloading = false;
}

// Going past the other end moves that end too: with 5 to 10 March, a From of 20 March gives 20 to
// 20 March if the bounds allow it. commitChange() then reloads both fields.
void TVKDayPopoverView::setDailyStartDate(const QDate& d) {
    controller().setStartDate(midnight(d));
    commitChange();
}

void TVKDayPopoverView::setDailyEndDate(const QDate& d) {
    controller().setEndDate(midnight(d));
    commitChange();
}

// With 5 to 10 March, a plain click gives 5 to 5 March and a click with Option held gives 10 to 10
// March. The key is read at the time of the click, as updateCopyArrow() does for the arrow.
void TVKDayPopoverView::copyFromBeforeToAfter() {
    if (KeyboardStateController::sharedKeyboardStateController().optionKeyIsDown())
        controller().setStartDate(controller().endDate());
    else controller().setEndDate(controller().startDate());
    commitChange();
}

void TVKDayPopoverView::updateCopyArrow() {
    const bool back = KeyboardStateController::sharedKeyboardStateController().optionKeyIsDown();
    m_copy->setText(back ? QStringLiteral("\u2190") : QStringLiteral("\u2192"));
    m_copy->setAccessibleName(back ? tr("Copy To Date to From Date") : tr("Copy From Date to To Date"));
}
