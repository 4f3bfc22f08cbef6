#pragma once
// The single-month picker that moves a split's start: the month pop-over in its
// single-month form, bounded by the split's neighbours, shown under the split's
// month button. The callback hears midnight of the first of every month chosen.
// The picker owns the range the pop-over shows and closes the pop-over before it
// goes. Main thread.
#include "desktop/modules/analysis/date_unit_popovers.h"
#include "platform/foundation/date.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;
class TVKMonthPopoverView;
class TVKPopover;

class TVKSplitMonthPicker : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const platform::Date& month)>;

    TVKSplitMonthPicker(const platform::Date& minDate, const platform::Date& maxDate, const platform::Date& start,
                        QObject* parent = nullptr);
    ~TVKSplitMonthPicker() override;

    void setOnChange(Callback callback) { m_onChange = std::move(callback); }
    platform::Date minDate() const { return m_range.minDate(); }
    platform::Date maxDate() const { return m_range.maxDate(); }
    platform::Date startDate() const { return m_range.startDate(); }

    // Opens the pop-over under the control.
    void showAt(QWidget* control);
    TVKPopover* popover() const;
    // The pickers of the open pop-over; null when none is open.
    TVKMonthPopoverView* view() const;

private:
    TVKMonthlyPopoverViewController m_range;
    Callback m_onChange;
    QPointer<TVKPopover> m_popover;
};
