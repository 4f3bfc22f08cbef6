#pragma once
// The Dashboard's state: the shown account, the chosen sort (kept per account in the
// user defaults), and the widget entries, one per product shown. A load runs in the
// background as the named operation "LoadDashboardDataOperation" (a newer load
// replaces a waiting one); its result is merged on the main thread so that each
// product that stays keeps its entry (and so its widget, its page and its scroll).
// Every merge but the first after creation or an account switch posts
// "TVK_DASHBOARD_UPDATED" with the model as sender.
//
// What the load needs of this thread (the account's id, the sort, the display
// currency's symbol, the default store front) is captured before it is queued; the
// load reads no object of the window's context. Main thread only.

#include "desktop/modules/dashboard/dashboard_query.h"
#include "desktop/shell/app_services.h"

#include "platform/foundation/notification_center.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class TVKConnectAccount;
class TVKDataOperationManager;
class TVKProductTotals;
class QWidget;

inline const QString TVKDashboardUpdatedNotification = QStringLiteral("TVK_DASHBOARD_UPDATED");
// The dashboard background's picture name.
inline const QString TVKDashboardBackgroundDefaults = QStringLiteral("TVKDashboardBackgroundDefaults");

// One widget's data: the product and its totals in the window's context, and its rows.
struct TVKDashboardWidgetEntry {
    std::shared_ptr<TVKProduct> product;  // null when the product vanished before the merge
    std::shared_ptr<TVKProductTotals> totals;
    TVKWidgetRows widgetData;
    TVKDashboardSortValues sortValues;  // the product's values of the last load's sort keys
};
using TVKDashboardEntryPtr = std::shared_ptr<TVKDashboardWidgetEntry>;

class TVKAccountDashboardModel : public QObject {
    Q_OBJECT
public:
    TVKAccountDashboardModel(const AppServices& services, ManagedObjectContextPtr context,
                             std::shared_ptr<TVKConnectAccount> account, QObject* parent = nullptr);
    ~TVKAccountDashboardModel() override;

    const std::shared_ptr<TVKConnectAccount>& connectAccount() const { return m_account; }
    // Drops the entries (the next load starts afresh) and loads. The sort stays.
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account);

    int sortType() const { return m_sortType; }
    // Stores the sort under the shown account's key and, once loaded, loads again.
    void setSortType(int sortType);
    // Reads the shown account's key (missing: 0) and sets it.
    void restoreSortType();
    QString sortTypeDefaultsKey() const;
    // "Sort by: <name>".
    QString sortButtonTitle() const;
    // Lets sort changes load (set once the screen is set up).
    void setLoaded(bool loaded) { m_loaded = loaded; }
    bool loaded() const { return m_loaded; }

    // Starts a background load.
    void reloadData();
    // The entries in load order; none before the first load.
    const std::optional<QList<TVKDashboardEntryPtr>>& widgets() const { return m_entries; }
    // The entries as shown: pinned first, then by the sort.
    QList<TVKDashboardEntryPtr> arrangedWidgets() const;
    // Empties the entries (the window closes).
    void clearWidgets();

    // The merge of a load's result (public for the benchmark and the tests).
    void merge(const DashboardLoadResult& result);
    // What the load is given now.
    DashboardLoadInput loadInput() const;

    int mergeCount() const { return m_mergeCount; }

    // The widgets' changes of a product (one of the window's context), saved through
    // the window's context; a refusal is told once on the anchor's window and the
    // product is back as the store holds it. Pinning arranges the entries again at
    // once, and again after a refusal.
    void setPinned(const std::shared_ptr<TVKProduct>& product, bool pinned, QWidget* anchor);
    // refused (may be empty) runs after a refusal, so the widget shows the stored icon.
    void setIconData(const std::shared_ptr<TVKProduct>& product, const QByteArray& data, QWidget* anchor,
                     std::function<void()> refused = {});

signals:
    // The entries changed (added, removed, their data, or a product's pin).
    void widgetsChanged();

private:
    void save(const std::shared_ptr<TVKProduct>& product, QWidget* anchor, std::function<void()> refused);

    AppServices m_services;
    ManagedObjectContextPtr m_context;
    std::shared_ptr<TVKConnectAccount> m_account;
    std::unique_ptr<TVKDataOperationManager> m_operationManager;
    std::optional<QList<TVKDashboardEntryPtr>> m_entries;
    int m_sortType = 0;
    int m_mergedSortType = 0;  // the sort the entries' values were read for
    bool m_loaded = false;
    int m_mergeCount = 0;
    std::vector<platform::NotificationCenter::Token> m_tokens;
};
