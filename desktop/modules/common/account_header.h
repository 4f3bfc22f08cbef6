#pragma once
// The strip at the top of the Dashboard, Stats and Finances modules: the account's
// icon and name, the module's title, and a revenue and a units figure with their
// captions. By default the figures are the account's all-time totals (summed over
// the cached product totals of every product of the account) and follow the store:
// they are summed again, on a later main-queue turn, whenever product totals of the
// account's context change or products of the account come or go, and at no other
// change. A module may give figures and captions of its own instead; a given text
// (also an empty one) counts, a null QString is "not given".
//
// Main thread only; the account belongs to the window's main-queue context.

#include "platform/foundation/decimal.h"
#include "platform/foundation/notification_center.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class CurrencyConverter;
class TVKConnectAccount;
class QWidget;

namespace platform {
class UserDefaults;
}
namespace platform::store {
class ManagedObject;
}

class TVKAccountHeaderController : public QObject {
    Q_OBJECT
public:
    // The defaults give the display currency (the user's own store when null).
    explicit TVKAccountHeaderController(platform::UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~TVKAccountHeaderController() override;

    // The header's view, made on first call; owned by the controller unless a parent
    // widget takes it.
    QWidget* view();

    const std::shared_ptr<TVKConnectAccount>& account() const { return m_account; }
    // Moves the change watch to the new account's context and sums at once.
    void setAccount(const std::shared_ptr<TVKConnectAccount>& account);

    const QString& headerTitle() const { return m_headerTitle; }
    void setHeaderTitle(const QString& title);
    bool showProductTotals() const { return m_showProductTotals; }
    void setShowProductTotals(bool show);
    void setRevenueString(const QString& text);
    void setRevenueTitle(const QString& text);
    void setUnitsString(const QString& text);
    void setUnitsTitle(const QString& text);
    const QString& revenueString() const { return m_revenueString; }
    const QString& revenueTitle() const { return m_revenueTitle; }
    const QString& unitsString() const { return m_unitsString; }
    const QString& unitsTitle() const { return m_unitsTitle; }

    // The sums last computed: zero without an account, none when the account has
    // no product totals to sum.
    const std::optional<platform::Decimal>& totalRevenue() const { return m_totalRevenue; }
    const std::optional<qint64>& totalUnits() const { return m_totalUnits; }

    QString totalRevenueString() const;
    QString displayRevenueString() const;
    QString displayRevenueTitle() const;
    QString displayUnitsString() const;
    QString displayUnitsTitle() const;

    // Money in the display currency without zero fraction digits; units grouped.
    QString formatAsCurrency(const std::optional<platform::Decimal>& number) const;
    static QString formatTotalUnits(const std::optional<qint64>& units);

    // Sums again now (also while the totals are marked out of date).
    void recalculateTotals();
    // How many sums ran since creation (each costs two store queries).
    int recalculationCount() const { return m_recalculationCount; }

signals:
    // Any shown text may have changed.
    void changed();

private:
    CurrencyConverter& currencyConverter() const;
    void contextObjectsDidChange(const platform::Notification& notification);
    // Sums again unless the store's totals are marked out of date; then holds the mark,
    // whose deletion the context reports.
    void recalculateTotalsWhenWhole();
    void holdOutOfDateMark();

    platform::UserDefaults* m_defaults;
    std::shared_ptr<TVKConnectAccount> m_account;
    QString m_headerTitle;
    bool m_showProductTotals = false;
    QString m_revenueString, m_revenueTitle, m_unitsString, m_unitsTitle;
    std::optional<platform::Decimal> m_totalRevenue = platform::Decimal();
    std::optional<qint64> m_totalUnits = 0;
    // The revenue as money in the display currency of the moment it was summed (null:
    // formatted when shown).
    QString m_totalRevenueText;
    // The store's "totals out of date" mark while it is there, held so that the merge of
    // its deletion is reported.
    std::shared_ptr<platform::store::ManagedObject> m_outOfDateMark;
    mutable std::unique_ptr<CurrencyConverter> m_converter;
    platform::NotificationCenter::Token m_changeToken;
    bool m_recalculationQueued = false;
    int m_recalculationCount = 0;
    QPointer<QWidget> m_view;
};
