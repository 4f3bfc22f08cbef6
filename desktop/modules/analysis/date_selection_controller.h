#pragma once
// The date-range bar's state: one pop-over of the current unit, the saved range and
// preset in the document's settings under the owner's prefix, the one-line label and
// the scroll buttons' states. Every change reaches the delegate with the range's
// first day at 00:00:00 and its last day at 23:59:59, Pacific (see date_popover_controller.h).

#include "desktop/modules/analysis/date_popover_controller.h"
#include "platform/foundation/date_formatter.h"

#include <QHash>
#include <QString>

#include <memory>

class TVKDocumentSettings;
class KXDateSelectionViewController;

class KXDateSelectionViewDelegate {
public:
    virtual ~KXDateSelectionViewDelegate() = default;
    virtual platform::Date minDateForDateSelection() = 0;
    virtual platform::Date maxDateForDateSelection() = 0;
    virtual void dateSelectorSetStartDate(KXDateSelectionViewController* bar, const platform::Date& start,
                                          const platform::Date& end) = 0;
    // Empty: the bar neither restores nor saves.
    virtual QString userDefaultPrefixForDateSelection() = 0;
};

// 0 day, 1 week, 2 month, 3 year.
using KXDateSelectionScope = qint32;

class KXDateSelectionViewController {
public:
    // Makes a day pop-over without dates and restores the saved range and preset.
    KXDateSelectionViewController(KXDateSelectionViewDelegate* delegate, TVKDocumentSettings& settings);
    ~KXDateSelectionViewController();

    TVKDatePopoverViewController* dateScopeController() const { return m_popover.get(); }

    platform::Date startDate() const { return m_popover->startDate(); }
    platform::Date endDate() const { return m_popover->endDate(); }
    platform::Date minDate() const { return m_popover->minDate(); }
    platform::Date maxDate() const { return m_popover->maxDate(); }
    void setStartDate(const platform::Date& date) { m_popover->setStartDate(date); }
    void setEndDate(const platform::Date& date) { m_popover->setEndDate(date); }
    void setMinDate(const platform::Date& date) { m_popover->setMinDate(date); }
    void setMaxDate(const platform::Date& date) { m_popover->setMaxDate(date); }
    TVKDatePreset selectedPreset() const { return m_popover->selectedPreset(); }
    void setSelectedPreset(TVKDatePreset preset);

    KXDateSelectionScope dataScope() const { return m_dataScope; }
    void setDataScope(KXDateSelectionScope scope);

    void reloadData();
    void restoreSelections();
    void saveSelections();
    void updateAndReload() { m_popover->updateAndReload(); }
    void scrollBack() { m_popover->scrollBackAction(); }
    void scrollForward() { m_popover->scrollForwardAction(); }

    // Empty unless both ends are set; one date alone when both ends read the same.
    QString dateRangeString() const;
    QString dateRangeStringForStartDate(const platform::Date& start, const platform::Date& end) const;
    bool scrollForwardEnabled() const;
    bool scrollBackEnabled() const;

    // For a view to follow the bar: called after every change of the range, the bounds
    // or the unit (when the unit changes, the pop-over is a new one).
    void setOnChanged(std::function<void()> block) { m_onChanged = std::move(block); }

private:
    void loadDateScopeController();
    void datesUpdated();

    KXDateSelectionViewDelegate* m_delegate;
    TVKDocumentSettings& m_settings;
    KXDateSelectionScope m_dataScope = 0;
    QHash<KXDateSelectionScope, TVKDatePreset> m_presetByScope;  // the preset each unit was left with
    // While the data's bounds narrow what is shown, the person's stored custom range
    // stays as it was chosen (a product without figures bounds everything to one day);
    // a preset's range, made afresh from the bounds and today, is stored as shown.
    bool m_showingBounds = false;
    std::unique_ptr<TVKDatePopoverViewController> m_popover;
    platform::DateFormatter m_dateFormatter;
    std::function<void()> m_onChanged;
};
