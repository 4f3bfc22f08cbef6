/*
 * Turns requests for statistics into background loads and hands the results back on the main
 * queue. A new range, a changed product or a direct call all end in reloadData, which takes a
 * snapshot of account and range, runs tvk_loadStats on it and passes the result to apply.
 * Listeners are told through signals, after the state they will read has been set.
 */
#include "desktop/modules/stats/stats_model.h"

#include "common/document/data_model.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/context_notifications.h"

#include <QPointer>

TVKStatsModel::TVKStatsModel(const AppServices& services, ManagedObjectContextPtr context,
                             std::shared_ptr<TVKConnectAccount> account, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_context(std::move(context)),
      m_account(std::move(account)),
      m_operationManager(std::make_unique<TVKDataOperationManager>(services.dataModel)) {
    if (m_context) {
        QPointer<TVKStatsModel> self(this);
        m_changeToken = platform::NotificationCenter::defaultCenter().addObserver(
            platform::store::ObjectsDidChangeNotification, m_context.get(), [self](const platform::Notification& notification) {
                if (self) self->contextObjectsDidChange(notification);
            });
    }
}

TVKStatsModel::~TVKStatsModel() {
    // The observation ends before the operations are cancelled, so a context change can't start
    // another load during teardown.
    m_changeToken = {};
    m_operationManager->cancelAllOperations();
}

void TVKStatsModel::setSelectedDateRange(int range) {
    m_dateRange = range;
    // The floor at zero keeps a negative range from wrapping to a huge unsigned number in the
    // defaults.
    m_services.userDefaults().setValue(TVKStatsDateRanges::kDefaultsKey, quint64(std::max(range, 0)));
    emit titleChanged();
    reloadData();
}

bool TVKStatsModel::restoreDateRange() {
    const QVariant stored = m_services.userDefaults().value(TVKStatsDateRanges::kDefaultsKey);
    if (!stored.isValid()) return false;
    bool ok = false;
    const qint64 value = stored.toLongLong(&ok);
    // Only ranges 0 to 5 exist; anything else stored reads as the first.
    setSelectedDateRange(TVKStatsDateRanges::validDateRange(ok ? value : 0));
    return true;
}

TVKStatsLoadInput TVKStatsModel::loadInput() const {
    TVKStatsLoadInput input;
    if (m_account) input.accountId = m_account->objectId();
    input.dateRange = m_dateRange;
    return input;
}

void TVKStatsModel::reloadData() {
    // The input is copied here on the main thread, so later changes of account or range don't
    // reach a load already under way.
    const TVKStatsLoadInput input = loadInput();
    ++m_loadsStarted;
    QPointer<TVKStatsModel> self(this);
    m_operationManager->doManagedOperationNamed(
        kLoadOperationName, [input, self](const TVKOperationState& state, const ManagedObjectContextPtr& context) {
            auto result = std::make_shared<TVKStatsLoadResult>(tvk_loadStats(context, input));
            state.applyOnMainQueue([self, result] {
                if (self) self->apply(*result);
            });
        });
}

void TVKStatsModel::apply(const TVKStatsLoadResult& result) {
    m_result = result;
    // The rankings must be filled before loaded is emitted, since its listeners read them together
    // with the result.
    m_rankings.setSummaries(result.rankingSummaries);
    ++m_loadsApplied;
    emit loaded();
}

void TVKStatsModel::contextObjectsDidChange(const platform::Notification& notification) {
    const auto change = platform::store::objectsDidChangeOf(notification);
    if (!change) return;
    // Another window's saved edit reaches this context as a merged (refreshed) update.
    for (const auto* list : {&change->updated, &change->refreshed})
        for (const auto& object : *list)
            if (object->entity() && object->entity()->name() == TVKProduct::tvk_entityName()) {
                // One matching product is enough: ten changed in one notification still start a
                // single load.
                reloadData();
                return;
            }
}
