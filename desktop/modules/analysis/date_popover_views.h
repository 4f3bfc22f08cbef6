#pragma once
// The date pop-overs' views: the pickers of one unit (day, week, month, year) over
// a TVKDatePopoverViewController of that unit, shown in a TVKPopover under a control.
//
// A view never owns its controller; the controller must outlive it (the owner closes
// an open pop-over before it drops or replaces the controller). A choice in a picker
// moves the controller's range, snaps it to the unit, calls the controller's change
// callback and brings every picker in step. When the owner changes the range or the
// bounds itself while the pop-over is open, it calls reloadData().
//
// Use, e.g. for a single month:
//     TVKMonthlyPopoverViewController months(start, {}, min, max);
//     months.setDoesNotSupportToMonths(true);
//     months.setOnDatesChanged([](TVKDatePopoverViewController* p) { ... p->startDate() ... });
//     TVKPopover* shown = showDatePopoverWithControl(months, button);

#include "desktop/modules/analysis/date_unit_popovers.h"
#include "platform/foundation/date_formatter.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class TVKPopover;

class TVKDatePopoverView : public QWidget {
    Q_OBJECT
public:
    TVKDatePopoverViewController& controller() const { return m_controller; }
    // Brings the pickers in step with the controller's range and bounds.
    virtual void reloadData() = 0;

protected:
    TVKDatePopoverView(TVKDatePopoverViewController& controller, QWidget* parent);

    // After a picker moved the range: snap it to the unit, tell the owner, follow.
    void commitChange();
    // Position of the date in the list; -1 when it is not there.
    static int indexOf(const QList<platform::Date>& list, const platform::Date& date);
    static QComboBox* makePopUp(const QString& accessibleName);
    // Replaces the pop-up's titles without reporting a choice.
    static void fillPopUp(QComboBox* popUp, const QStringList& titles, int selected);
    static QLabel* makeLabel(const QString& text);
    QStringList titles(const QList<platform::Date>& dates, const platform::DateFormatter& formatter) const;
    // Midnight opening the date's year.
    platform::Date yearOf(const platform::Date& date) const;

    bool m_reloading = false;

private:
    TVKDatePopoverViewController& m_controller;
};

// From and to, each a year and a month; the single-month form offers the from side only.
class TVKMonthPopoverView : public TVKDatePopoverView {
    Q_OBJECT
public:
    explicit TVKMonthPopoverView(TVKMonthlyPopoverViewController& controller, QWidget* parent = nullptr);
    void reloadData() override;

    // The pickers, as a person uses them.
    void setSelectedFromYear(int index);
    void setSelectedFromMonth(int index);
    void setSelectedToYear(int index);
    void setSelectedToMonth(int index);

    QComboBox* fromYearPopUp() const { return m_fromYear; }
    QComboBox* fromMonthPopUp() const { return m_fromMonth; }
    QComboBox* toYearPopUp() const { return m_toYear; }  // null in the single-month form
    QComboBox* toMonthPopUp() const { return m_toMonth; }  // null in the single-month form

private:
    TVKMonthlyPopoverViewController& months() const;
    void fillMonths(QComboBox* popUp, QList<platform::Date>& list, const platform::Date& year, const platform::Date& selected);

    platform::DateFormatter m_yearFormat;
    platform::DateFormatter m_monthFormat;
    QList<platform::Date> m_years;
    QList<platform::Date> m_fromMonths;
    QList<platform::Date> m_toMonths;
    QComboBox* m_fromYear = nullptr;
    QComboBox* m_fromMonth = nullptr;
    QComboBox* m_toYear = nullptr;
    QComboBox* m_toMonth = nullptr;
};

// From and to year.
class TVKYearPopoverView : public TVKDatePopoverView {
    Q_OBJECT
public:
    explicit TVKYearPopoverView(TVKYearlyPopoverViewController& controller, QWidget* parent = nullptr);
    void reloadData() override;
    void setSelectedFromYearIndex(int index);
    void setSelectedToYearIndex(int index);
    QComboBox* fromYearPopUp() const { return m_fromYear; }
    QComboBox* toYearPopUp() const { return m_toYear; }

private:
    platform::DateFormatter m_yearFormat;
    QList<platform::Date> m_years;
    QComboBox* m_fromYear = nullptr;
    QComboBox* m_toYear = nullptr;
};

// The view of the controller's unit (day, week, month or year); null for the base.
TVKDatePopoverView* makeDatePopoverView(TVKDatePopoverViewController& controller, QWidget* parent = nullptr);

// Shows the controller's view in a pop-over hanging below the control, its anchor
// moved 2 pixels to the left. The pop-over deletes itself once closed. With asPopup
// false it is an ordinary child of the control's window (for pictures).
TVKPopover* showDatePopoverWithControl(TVKDatePopoverViewController& controller, QWidget* control, bool asPopup = true);
