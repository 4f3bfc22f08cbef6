#pragma once
// The Details module's header state: the account, the product group made from the
// list selection, the group's all-time figures (from the Details query), the
// Analysis tab's range figures, and what the header shows from them (name,
// picture, figures and their titles, the review count). It follows the store (a
// change of product totals or products counts again, queued on the main queue) and
// the "show total sales" default, and saves a chosen picture. The figures are one
// sum per product set and a review count, so they are read in place on the
// window's context. A change of the account's picture is told at once. No widget.
// Main thread.

#include "desktop/modules/details/details_query.h"

#include "platform/foundation/notification_center.h"
#include "platform/store/managed_object.h"

#include <QImage>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class Alerts;
class ProductGroup;
class QWidget;
class TVKConnectAccount;
struct AppServices;

namespace platform {
class UserDefaults;
}

class TVKDetailsModel : public QObject {
    Q_OBJECT
public:
    static inline const QString kShowTotalsKey = QStringLiteral("ShowTotalSalesForProducts");

    // services may be null (alerts of its own, no store host, the standard defaults).
    TVKDetailsModel(const AppServices* services, ManagedObjectContextPtr context, std::shared_ptr<TVKConnectAccount> account,
                    QObject* parent = nullptr);
    ~TVKDetailsModel() override;

    const std::shared_ptr<TVKConnectAccount>& connectAccount() const { return m_account; }
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account);
    const std::shared_ptr<ProductGroup>& productGroup() const { return m_group; }
    // Same object or same store identifiers: false, nothing changes. Otherwise the
    // group's figures are counted.
    bool setProductGroup(const std::shared_ptr<ProductGroup>& group);
    // Whether the Analysis tab is shown (its range figures follow the selection only then).
    void setAnalysisTabShown(bool shown);

    void recalculateTotals();
    const TVKDetailsTotals& totals() const { return m_totals; }
    // The Analysis tab's range figures (null while it has published none) and the
    // group they were computed for.
    void setSelectedRangeFigures(const QString& revenue, const QString& units, const QString& groupIdentifier);
    bool showsProductTotals() const;
    QString displayRevenueString() const;
    QString displayRevenueTitle() const;
    QString displayUnitsString() const;
    QString displayUnitsTitle() const;
    // The group's name and picture; the account's without one.
    QString name() const;
    QImage icon() const;
    double starRating() const;
    QString reviewCountText() const;

    // The group's store page (a single product only).
    QUrl storePage() const;
    // A picture can be chosen while the group is one product (the group's rule).
    bool canChooseIcon() const;
    // Stores the picture's bytes as the group's icon and saves; a refusal is told on
    // the anchor's window.
    bool setIconData(const QByteArray& data, QWidget* anchor);
    const std::shared_ptr<Alerts>& alerts() const { return m_alerts; }

signals:
    // Something the header shows changed.
    void changed();

private:
    platform::UserDefaults* defaults() const;
    bool hasCurrentRangeFigures() const;
    void storeChanged(const platform::Notification& notification);
    void observeAccountIcon();

    const AppServices* m_services;
    ManagedObjectContextPtr m_context;
    std::shared_ptr<TVKConnectAccount> m_account;
    std::shared_ptr<ProductGroup> m_group;
    std::shared_ptr<Alerts> m_alerts;
    TVKDetailsTotals m_totals;
    QString m_rangeRevenue, m_rangeUnits;
    QString m_rangeGroup;  // the uniqueIdentifier of the group the range figures belong to
    bool m_analysisTabShown = true;
    bool m_totalsQueued = false;
    std::vector<platform::NotificationCenter::Token> m_tokens;
    platform::store::KeyObservation m_accountIcon;
};
