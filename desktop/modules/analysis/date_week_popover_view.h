#pragma once
// The week pop-over's view: from and to, each a year and a week of it ("Week of"
// its Monday). A week across the new year is listed under the year of its Monday.

#include "desktop/modules/analysis/date_popover_views.h"

class TVKWeekPopoverView : public TVKDatePopoverView {
    Q_OBJECT
public:
    explicit TVKWeekPopoverView(TVKWeeklyPopoverViewController& controller, QWidget* parent = nullptr);
    void reloadData() override;

    void setSelectedFromYear(int index);
    void setSelectedFromWeek(int index);
    void setSelectedToYear(int index);
    void setSelectedToWeek(int index);

    QComboBox* fromYearPopUp() const { return m_fromYear; }
    QComboBox* fromWeekPopUp() const { return m_fromWeek; }
    QComboBox* toYearPopUp() const { return m_toYear; }
    QComboBox* toWeekPopUp() const { return m_toWeek; }

private:
    TVKWeeklyPopoverViewController& weeks() const;
    void fillWeeks(QComboBox* popUp, QList<platform::Date>& list, const platform::Date& monday);

    platform::DateFormatter m_yearFormat;
    platform::DateFormatter m_weekFormat;
    QList<platform::Date> m_years;
    QList<platform::Date> m_fromWeeks;
    QList<platform::Date> m_toWeeks;
    QComboBox* m_fromYear = nullptr;
    QComboBox* m_fromWeek = nullptr;
    QComboBox* m_toYear = nullptr;
    QComboBox* m_toWeek = nullptr;
};
