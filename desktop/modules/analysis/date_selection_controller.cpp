#include "desktop/modules/analysis/date_selection_controller.h"

#include "common/document/document_settings.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "desktop/modules/analysis/date_unit_popovers.h"

#include <QScopedValueRollback>

using platform::Date;

KXDateSelectionViewController::KXDateSelectionViewController(KXDateSelectionViewDelegate* delegate, TVKDocumentSettings& settings)
    : m_delegate(delegate),
      m_settings(settings),
      // The user's locale writes the date; the day is the Pacific one the figures are summed in.
      m_dateFormatter(platform::DateFormatter::withStyles(platform::DateFormatter::Style::Medium,
                                                          platform::DateFormatter::Style::None, tvk_pacificUSTimeZone())) {
    loadDateScopeController();
    restoreSelections();
}

KXDateSelectionViewController::~KXDateSelectionViewController() = default;

void KXDateSelectionViewController::loadDateScopeController() {
    const Date start = m_popover ? m_popover->startDate() : Date();
    const Date end = m_popover ? m_popover->endDate() : Date();
    const Date min = m_popover ? m_popover->minDate() : Date();
    const Date max = m_popover ? m_popover->maxDate() : Date();
    std::unique_ptr<TVKDatePopoverViewController> popover;
    switch (m_dataScope) {
        case 0:
            popover = std::make_unique<TVKDailyPopoverViewController>(start, end, min, max);
            break;
        case 1:
            popover = std::make_unique<TVKWeeklyPopoverViewController>(start, end, min, max);
            break;
        case 2:
            popover = std::make_unique<TVKMonthlyPopoverViewController>(start, end, min, max);
            break;
        case 3:
            popover = std::make_unique<TVKYearlyPopoverViewController>(start, end, min, max);
            break;
        default:
            return;
    }
    popover->setOnDatesChanged([this](TVKDatePopoverViewController*) {
        if (m_onChanged) m_onChanged();
        datesUpdated();
    });
    m_popover = std::move(popover);
}

void KXDateSelectionViewController::datesUpdated() {
    saveSelections();
    if (!m_delegate) return;
    const auto calendar = tvk_pacificUSCalendar();
    m_delegate->dateSelectorSetStartDate(this, tvk_dateForStartOfDayWithDate(calendar, startDate()),
                                         tvk_dateForEndOfDayWithDate(calendar, endDate()));
}

void KXDateSelectionViewController::setSelectedPreset(TVKDatePreset preset) {
    m_popover->setSelectedPreset(preset);
    saveSelections();
}

void KXDateSelectionViewController::setDataScope(KXDateSelectionScope scope) {
    if (scope == m_dataScope) return;
    // Kept only while the range is the preset's own: a range that merely spans the
    // bounds keeps its preset's number without being its range.
    const TVKDatePreset left = selectedPreset();
    const auto normalized = [this](const Date& date) { return m_popover->normalizeDate(date, true); };
    const bool own = left == 1 || (left >= 2 && normalized(startDate()) ==
                                                    normalized(m_popover->startDateForPresetWithEndDate(endDate(), left)));
    m_presetByScope.insert(m_dataScope, own ? left : 0);
    m_dataScope = scope;
    loadDateScopeController();
    m_popover->updateDates();
    // Back in a unit that was left with a preset: that preset again, its range made
    // afresh at the owner's reloadData (a trip to weeks and back keeps "1 Week").
    if (const TVKDatePreset kept = m_presetByScope.value(scope, 0); kept != 0) m_popover->setSelectedPreset(kept);
    if (m_onChanged) m_onChanged();  // a view drops what it showed of the old pop-over
}

void KXDateSelectionViewController::restoreSelections() {
    const QString prefix = m_delegate ? m_delegate->userDefaultPrefixForDateSelection() : QString();
    if (prefix.isEmpty()) return;
    setStartDate(m_settings.objectForKey(prefix + TVKDocumentSettings::kStartDateKeySuffix).value<Date>());
    setEndDate(m_settings.objectForKey(prefix + TVKDocumentSettings::kEndDateKeySuffix).value<Date>());
    if (!minDate() && !maxDate()) {
        setMinDate(startDate());
        setMaxDate(endDate());
    }
    const QVariant preset = m_settings.objectForKey(prefix + TVKDocumentSettings::kSelectedDatePresetKeySuffix);
    setSelectedPreset(preset.isValid() ? preset.toInt() : 2);
}

void KXDateSelectionViewController::saveSelections() {
    const QString prefix = m_delegate ? m_delegate->userDefaultPrefixForDateSelection() : QString();
    // A preset's range is the person's choice whatever bounds it was made in; a custom
    // range narrowed by the bounds is not.
    if (prefix.isEmpty() || (m_showingBounds && selectedPreset() == 0)) return;
    auto dateValue = [](const Date& d) { return d ? QVariant::fromValue(d) : QVariant(); };
    // Every write rewrites the preferences file, tens of milliseconds on a busy disk
    // at each range change: a value already stored is not written again.
    const auto save = [this](const QVariant& value, const QString& key) {
        const QVariant stored = m_settings.objectForKey(key);
        if (stored.isValid() == value.isValid() && stored == value) return;
        m_settings.setObject(value, key);
    };
    save(dateValue(startDate()), prefix + TVKDocumentSettings::kStartDateKeySuffix);
    save(dateValue(endDate()), prefix + TVKDocumentSettings::kEndDateKeySuffix);
    save(QVariant::fromValue(quint32(selectedPreset())), prefix + TVKDocumentSettings::kSelectedDatePresetKeySuffix);
}

void KXDateSelectionViewController::reloadData() {
    const QScopedValueRollback<bool> showing(m_showingBounds, true);
    const TVKDatePreset preset = selectedPreset();
    const Date min = m_delegate ? m_delegate->minDateForDateSelection() : Date();
    const Date max = m_delegate ? m_delegate->maxDateForDateSelection() : Date();
    setMinDate(min ? min : startDate());
    setMaxDate(max ? max : endDate());
    // The bounds apply to the range the person chose, not to what earlier bounds made of it.
    if (const QString prefix = m_delegate ? m_delegate->userDefaultPrefixForDateSelection() : QString(); !prefix.isEmpty()) {
        const Date start = m_settings.objectForKey(prefix + TVKDocumentSettings::kStartDateKeySuffix).value<Date>();
        const Date end = m_settings.objectForKey(prefix + TVKDocumentSettings::kEndDateKeySuffix).value<Date>();
        if (start && end) {
            setStartDate(start);
            setEndDate(end);
        }
    }
    if (startDate() && minDate() && startDate() < minDate()) setStartDate(minDate());
    if (endDate() && maxDate() && endDate() > maxDate()) setEndDate(maxDate());
    m_popover->updateDates();
    m_popover->resetDates();
    m_popover->reloadData();
    setSelectedPreset(preset);
    if (m_onChanged) m_onChanged();
}

QString KXDateSelectionViewController::dateRangeString() const {
    if (!startDate() || !endDate()) return QString();
    return dateRangeStringForStartDate(startDate(), endDate());
}

QString KXDateSelectionViewController::dateRangeStringForStartDate(const Date& start, const Date& end) const {
    const QString from = m_dateFormatter.stringFromDate(start);
    const QString to = m_dateFormatter.stringFromDate(end);
    return from == to ? from : QStringLiteral("%1 \u2013 %2").arg(from, to);
}

bool KXDateSelectionViewController::scrollForwardEnabled() const { return selectedPreset() != 1 && endDate() != maxDate(); }

bool KXDateSelectionViewController::scrollBackEnabled() const { return selectedPreset() != 1 && startDate() != minDate(); }
