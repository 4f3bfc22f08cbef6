#pragma once
// The day pop-over's view: the preset pop-up (three groups of presets), the first and
// the last day of the range, and a button between them that copies the first day to
// the last, or the last to the first while Option (Alt) is held.

#include "desktop/modules/analysis/date_popover_views.h"

#include <QDate>

class QDateEdit;
class QToolButton;

class TVKDayPopoverView : public TVKDatePopoverView {
    Q_OBJECT
public:
    explicit TVKDayPopoverView(TVKDailyPopoverViewController& controller, QWidget* parent = nullptr);
    void reloadData() override;

    void setDailyStartDate(const QDate& day);
    void setDailyEndDate(const QDate& day);
    void copyFromBeforeToAfter();

    QComboBox* presetPopUp() const { return m_preset; }
    QDateEdit* startField() const { return m_start; }
    QDateEdit* endField() const { return m_end; }
    QToolButton* copyButton() const { return m_copy; }

private:
    TVKDailyPopoverViewController& days() const;
    void updateCopyArrow();
    QDate day(const platform::Date& date) const;
    platform::Date midnight(const QDate& day) const;

    QComboBox* m_preset = nullptr;
    QDateEdit* m_start = nullptr;
    QDateEdit* m_end = nullptr;
    QToolButton* m_copy = nullptr;
};
