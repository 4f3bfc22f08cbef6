/*
 * Shows one date pop-over at a time over a range that this object owns, and passes the range's
 * start date to the callback whenever the range reports a change.
 */
#include "desktop/modules/finances/split_month_picker.h"

#include "desktop/kit/popover.h"
#include "desktop/modules/analysis/date_popover_views.h"

using platform::Date;

TVKSplitMonthPicker::TVKSplitMonthPicker(const Date& minDate, const Date& maxDate, const Date& start, QObject* parent)
    : QObject(parent), m_range(start, Date(), minDate, maxDate) {
    m_range.setDoesNotSupportToMonths(true);
    // The callback is looked up at each change, so it can be set or replaced after construction.
    m_range.setOnDatesChanged([this](TVKDatePopoverViewController* range) {
        if (m_onChange) m_onChange(range->startDate());
    });
}

TVKSplitMonthPicker::~TVKSplitMonthPicker() {
    // The pop-over's view reads the range: it goes first.
    if (m_popover) delete m_popover.data();
}

void TVKSplitMonthPicker::showAt(QWidget* control) {
    // Every call starts with a fresh pop-over; one that has already closed itself leaves the
    // pointer null.
    if (m_popover) delete m_popover.data();
    m_popover = showDatePopoverWithControl(m_range, control);
}

TVKPopover* TVKSplitMonthPicker::popover() const { return m_popover; }

TVKMonthPopoverView* TVKSplitMonthPicker::view() const {
    return m_popover ? qobject_cast<TVKMonthPopoverView*>(m_popover->contentWidget()) : nullptr;
}
