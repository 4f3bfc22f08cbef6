#pragma once
// The Stats module's state: the shown account, the chosen date range (one value for
// all accounts and windows, kept in the user defaults) and the result of the last
// completed load, with the Rankings widget's lists and category. A load runs in the
// background as the named operation "TVKLoadStatsDataOperation": a newer load
// replaces the one before, and a replaced load's result is never applied, so the
// module always shows the last load asked for.
//
// A merged update of a product in the window's context loads again; inserts and
// deletes alone do not (the main view reloads after imports). Main thread only.

#include "desktop/modules/stats/stats_query.h"
#include "desktop/modules/stats/stats_rankings.h"
#include "desktop/shell/app_services.h"

#include "platform/foundation/notification_center.h"

#include <QObject>

#include <memory>
#include <optional>

class TVKConnectAccount;
class TVKDataOperationManager;

class TVKStatsModel : public QObject {
    Q_OBJECT
public:
    static inline const QString kLoadOperationName = QStringLiteral("TVKLoadStatsDataOperation");

    TVKStatsModel(const AppServices& services, ManagedObjectContextPtr context, std::shared_ptr<TVKConnectAccount> account,
                  QObject* parent = nullptr);
    ~TVKStatsModel() override;

    const std::shared_ptr<TVKConnectAccount>& connectAccount() const { return m_account; }
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) { m_account = account; }

    int selectedDateRange() const { return m_dateRange; }
    // Stores the range (as an unsigned number) and loads.
    void setSelectedDateRange(int range);
    // Sets the stored range when the defaults hold one; answers whether they did.
    bool restoreDateRange();
    QString title() const { return TVKStatsDateRanges::titleForDateRange(m_dateRange); }

    // Starts a background load of the current account and range.
    void reloadData();
    TVKStatsLoadInput loadInput() const;
    // Applies a load's result (public for the benchmark and the tests).
    void apply(const TVKStatsLoadResult& result);

    // The last applied result; none before the first.
    const std::optional<TVKStatsLoadResult>& result() const { return m_result; }
    TVKStatsRankings& rankings() { return m_rankings; }
    const TVKStatsRankings& rankings() const { return m_rankings; }

    int loadsStarted() const { return m_loadsStarted; }
    int loadsApplied() const { return m_loadsApplied; }

signals:
    void titleChanged();
    // A load's result was applied.
    void loaded();

private:
    void contextObjectsDidChange(const platform::Notification& notification);

    AppServices m_services;
    ManagedObjectContextPtr m_context;
    std::shared_ptr<TVKConnectAccount> m_account;
    std::unique_ptr<TVKDataOperationManager> m_operationManager;
    int m_dateRange = 0;
    std::optional<TVKStatsLoadResult> m_result;
    TVKStatsRankings m_rankings;
    int m_loadsStarted = 0;
    int m_loadsApplied = 0;
    platform::NotificationCenter::Token m_changeToken;
};
