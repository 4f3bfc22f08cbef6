#pragma once
// The single-month picker that moves a split's start: a year and a month pop-up
// offering only the months between the bounds, in a pop-over. The month pop-over's
// range logic holds the choice (Pacific months, clamped to the minimum); the
// callback hears midnight of the first of every month chosen. Main thread.
#include "desktop/modules/analysis/tvk_date_units.h"
#include "platform/foundation/date.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QComboBox;
class QWidget;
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
    // Midnight of the first of the chosen month.
    platform::Date startDate() const { return m_range.startDate(); }

    // The years between the bounds ("yyyy"), and the months of the chosen year ("MMMM").
    QStringList yearTitles() const;
    QStringList monthTitles() const;
    int selectedYear() const { return m_year; }
    int selectedMonth() const { return m_month; }
    // A year choice takes that year's first month the bounds allow.
    void selectYear(int index);
    void selectMonth(int index);

    QWidget* view();
    TVKPopover* popover() const;
    // Opens the pop-over under the control.
    void showAt(QWidget* control);

private:
    QList<platform::Date> years() const;
    QList<platform::Date> monthsOfSelectedYear() const;
    void syncSelection();
    void refreshView();

    TVKMonthlyPopoverViewController m_range;
    Callback m_onChange;
    int m_year = 0;
    int m_month = 0;
    QPointer<QWidget> m_view;
    QPointer<TVKPopover> m_popover;
    QComboBox* m_yearBox = nullptr;
    QComboBox* m_monthBox = nullptr;
    bool m_filling = false;
};
