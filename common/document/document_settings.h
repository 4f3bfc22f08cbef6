#pragma once
// The document's settings: a key-value view over the user defaults that holds
// nothing of its own and announces every change it makes.
//
// Around each write and removal made through this object, observers of that key
// hear a Will change carrying the value before the change, then a Did change
// carrying the value after it (an invalid QVariant for none). Both are sent even
// when the value does not change. They are announced through the
// KeyValueObservable hooks, so a subclass may also take them there. Changes
// made to the user defaults by other code announce nothing here (there are no
// automatic notifications); observe the UserDefaults for those.
//
// Observers run synchronously on the thread that makes the change, after the
// lookup lock is released (NotificationCenter rules): they may read the
// settings, and write them, which nests a further change.

#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/notification_center.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>

namespace platform {
class UserDefaults;
}

class TVKDocumentSettings : public platform::KeyValueCoding, public platform::KeyValueObservable {
public:
    // --- The keys written and read through the settings ---

    // Booleans: a re-import of the stored reports, a re-download of the
    // reports, is due (set by the upgrade of the previous version's data).
    static inline const QString kForceReimportKey = QStringLiteral("forceReimport");
    static inline const QString kForceReportRedownloadKey = QStringLiteral("forceReportRedownload");
    // Unsigned integer 0 to 3: the main window's module.
    static inline const QString kSelectedModuleKey = QStringLiteral("SelectedModule");
    // The Analysis tab.
    static inline const QString kProductDashboardGraphPropertyKey = QStringLiteral("ProductDashboardGraphPropertyTQ3.0");
    static inline const QString kProductDashboardGraphCalculationKey = QStringLiteral("ProductDashboardGraphCalculation");
    static inline const QString kProductDashboardDataScopeCalculationKey = QStringLiteral("ProductDashboardDataScopeCalculation");
    static inline const QString kProductDashboardRollingAverageKey = QStringLiteral("ProductDashboardRollingAverage");
    static inline const QString kProductDashboardSelectedChartKey = QStringLiteral("ProductDashboardSelectedChart");
    static inline const QString kProductDashboardStoreFrontKey = QStringLiteral("ProductDashboardStoreFront");
    static inline const QString kDefaultProductDashboardGraphProperty = QStringLiteral("totalRevenue");
    static inline const QString kDefaultProductDashboardStoreFront = QStringLiteral("US");
    // The Reviews tab: archived sort descriptors (default: "date", newest first).
    static inline const QString kReviewsSortDescriptorsKey = QStringLiteral("TVK3ReviewViewReviewsSortDescriptors");
    // The date-range bar: a per-selector prefix followed by these.
    static inline const QString kStartDateKeySuffix = QStringLiteral("StartDate");
    static inline const QString kEndDateKeySuffix = QStringLiteral("EndDate");
    static inline const QString kSelectedDatePresetKeySuffix = QStringLiteral("SelectedDatePresetTQ3");

    enum class ChangePhase { Will, Did };
    // value: before the change for Will, after it for Did.
    using Observer = std::function<void(const QString& key, ChangePhase phase, const QVariant& value)>;

    // Over the standard user defaults.
    TVKDocumentSettings();
    // Over the given defaults, which must outlive the settings.
    explicit TVKDocumentSettings(platform::UserDefaults& defaults);
    ~TVKDocumentSettings() override;
    TVKDocumentSettings(const TVKDocumentSettings&) = delete;
    TVKDocumentSettings& operator=(const TVKDocumentSettings&) = delete;

    // The defaults underneath.
    platform::UserDefaults& userDefaults() const { return m_defaults; }

    // The user default (stored, else registered); invalid when none.
    QVariant objectForKeyedSubscript(const QString& key) const;
    QVariant objectForKey(const QString& key) const;
    QVariant valueForKey(const QString& key) const override;

    // Store the value under the key, announced. A missing value (or the null
    // placeholder, which the user defaults cannot hold) removes the key.
    void setObject(const QVariant& value, const QString& key);
    void setValue(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);
    // setObject only when objectForKeyedSubscript answers nothing for the key.
    void setDefault(const QVariant& value, const QString& key);

    bool boolForKey(const QString& key) const;  // NO when absent
    QByteArray dataForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;

    // Hears the changes made through this object to the key (a null key: to
    // every key) for as long as the token lives.
    [[nodiscard]] platform::NotificationCenter::Token observe(const QString& key, Observer observer);

    // Announce the key's current value to its observers.
    void willChangeValueForKey(const QString& key) override;
    void didChangeValueForKey(const QString& key) override;

private:
    void announce(const QString& key, ChangePhase phase);

    platform::UserDefaults& m_defaults;
    platform::NotificationCenter m_observers;
};
