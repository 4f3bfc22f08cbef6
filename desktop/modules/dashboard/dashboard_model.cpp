/*
 * Loads the dashboard's entries in a named operation and merges them into a list kept for the
 * window. reloadData takes a snapshot of the settings, the operation computes ids and display
 * values in its own context, and merge, back on the main queue, finds the products in the window's
 * context. Entries are reused by product, so their objects survive a reload. arrangedWidgets sorts
 * a copy of the list on demand, and pin and icon edits are saved through the product's own
 * context.
 */
#include "desktop/modules/dashboard/dashboard_model.h"

#include "desktop/modules/details/product_list_model.h"
#include "desktop/shell/screen_save.h"
#include "desktop/support/defaults_observation.h"

#include "common/document/data_model.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/predicate.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

using platform::store::ManagedObjectPtr;
using platform::store::ObjectId;

namespace {

const QString kLoadOperationName = QStringLiteral("LoadDashboardDataOperation");

}  // namespace

TVKAccountDashboardModel::TVKAccountDashboardModel(const AppServices& services, ManagedObjectContextPtr context,
                                                   std::shared_ptr<TVKConnectAccount> account, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_context(std::move(context)),
      m_account(std::move(account)),
      m_operationManager(std::make_unique<TVKDataOperationManager>(services.dataModel)) {
    // The constructor only subscribes; it starts no load. A first load comes from a call to
    // reloadData or from one of the changes watched here.
    QPointer<TVKAccountDashboardModel> self(this);
    for (const QString& key : {TVKDashboardBackgroundDefaults, TVKPreferredStoreFrontDefaults})
        tvk_addObserver(
            this, key, [this](const QVariant&) { reloadData(); }, m_services.userDefaults());
    m_tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        TVKProductListModel::kVisibilityChangedNotification, [self](const platform::Notification&) {
            if (self) self->reloadData();
        }));
}

// Subscriptions end first, so no notification can start a new load while the running ones are
// cancelled. A result that still arrives finds the QPointer null and is dropped.
TVKAccountDashboardModel::~TVKAccountDashboardModel() {
    m_tokens.clear();
    m_operationManager->cancelAllOperations();
}

void TVKAccountDashboardModel::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    m_account = account;
    // The next load starts a fresh list, so it counts as a first load.
    m_entries.reset();
    reloadData();
}

// The account's object URI is part of the key, so each account keeps its own order; without an
// account the key is the bare prefix.
QString TVKAccountDashboardModel::sortTypeDefaultsKey() const {
    const QString uri = m_account ? m_account->objectId().uriRepresentation() : QString();
    return QStringLiteral("DashboardSortTypeKey%1").arg(uri);
}

void TVKAccountDashboardModel::setSortType(int sortType) {
    m_sortType = sortType;
    m_services.userDefaults().setValue(sortTypeDefaultsKey(), qint64(sortType));
    if (m_loaded) reloadData();
}

// Goes through setSortType, so the value just read is also written back under the same key.
void TVKAccountDashboardModel::restoreSortType() {
    setSortType(int(m_services.userDefaults().integerForKey(sortTypeDefaultsKey())));
}

QString TVKAccountDashboardModel::sortButtonTitle() const {
    return QCoreApplication::translate("TVKAccountDashboardController", "Sort by: %1")
        .arg(TVKDashboardSorting::nameForSortType(m_sortType));
}

// Copies everything the load needs on the calling side, so the operation reads neither the model's
// members nor the user defaults while these may be changing.
DashboardLoadInput TVKAccountDashboardModel::loadInput() const {
    DashboardLoadInput input;
    // An account not yet saved has no products in the store to load.
    if (m_account && !m_account->objectId().isTemporary()) input.accountId = m_account->objectId();
    input.sortType = m_sortType;
    // Only the symbol is needed: the cached totals are in the display currency already.
    CurrencyConverter converter(nullptr, nullptr, m_services.userDefaults());
    input.formats.currencySymbol = converter.selectedCurrencySymbol();
    const QVariant front = m_services.userDefaults().value(TVKPreferredStoreFrontDefaults);
    bool ok = false;
    const qint64 identifier = front.toLongLong(&ok);
    // A stored value that is not a number, such as "abc", fails the conversion and leaves the
    // default store front of the formats untouched.
    if (front.isValid() && ok) input.formats.defaultStoreFront = identifier;
    input.formats.now = platform::Date::now();
    return input;
}

void TVKAccountDashboardModel::reloadData() {
    const DashboardLoadInput input = loadInput();
    QPointer<TVKAccountDashboardModel> self(this);
    m_operationManager->doManagedOperationNamed(
        kLoadOperationName, [input, self](const TVKOperationState& state, const ManagedObjectContextPtr& context) {
            // The result names products by id because managed objects belong to the context that
            // loaded them; merge looks the ids up again in the window's context.
            auto result = std::make_shared<DashboardLoadResult>(loadDashboard(context, input));
            state.applyOnMainQueue([self, result] {
                if (self) self->merge(*result);
            });
        });
}

// Starts from a copy of all entries and strikes off those the result still names; what is left has
// gone. With A, B, C held and B, C, D loaded, B and C keep their entry objects, D is appended and
// A is removed. The list is therefore not in display order.
void TVKAccountDashboardModel::merge(const DashboardLoadResult& result) {
    const bool firstLoad = !m_entries.has_value();
    if (firstLoad) m_entries.emplace();
    QList<TVKDashboardEntryPtr> unmarked = *m_entries;
    // The sort values were computed for this type. m_sortType may have moved on while the load
    // ran, and sorting by it would compare values made for another order.
    m_mergedSortType = result.sortType;
    // The products and their totals in two fetches, held through the merge: one asked
    // for at a time would each wait its turn on the store's queue, which a download's
    // saves keep busy, and the window with it.
    QHash<ObjectId, ManagedObjectPtr> fetched;
    std::optional<ManagedObjectList> heldTotals;
    if (!result.productIds.isEmpty()) {
        QVariantList ids;
        for (const ObjectId& id : result.productIds) ids << QVariant::fromValue(id);
        // The totals first: a product's to-one read before them would register a fault.
        heldTotals =
            tvk_findInContext(QStringLiteral("TVKProductTotals"), m_context, QStringLiteral("product IN %@"), {QVariant(ids)});
        if (const auto products =
                tvk_findInContext(QStringLiteral("TVKProduct"), m_context, QStringLiteral("self IN %@"), {QVariant(ids)}))
            for (const ManagedObjectPtr& product : *products) fetched.insert(product->objectId(), product);
    }
    for (const ObjectId& id : result.productIds) {
        const ManagedObjectPtr held = fetched.value(id);
        // An id the fetch did not bring is looked up singly. If that fails too, the entry is kept
        // without a product and sorts last.
        const auto product = std::dynamic_pointer_cast<TVKProduct>(held ? held : tvk_existingObjectWithId(m_context, id));
        TVKDashboardEntryPtr entry;
        if (product) {
            const auto found = std::find_if(unmarked.begin(), unmarked.end(),
                                            [&](const TVKDashboardEntryPtr& e) { return e->product == product; });
            if (found != unmarked.end()) {
                entry = *found;
                // A claimed entry leaves the candidates, so it is neither matched twice nor
                // removed at the end.
                unmarked.erase(found);
            }
        }
        // An entry without a product is never matched, so each merge replaces it with a new one
        // and removes the old.
        if (!entry) {
            entry = std::make_shared<TVKDashboardWidgetEntry>();
            m_entries->append(entry);
        }
        entry->product = product;
        entry->totals = product ? product->totals() : nullptr;
        entry->widgetData = result.data.value(id);
        entry->sortValues = result.sortValues.value(id);
    }
    for (const auto& gone : unmarked) m_entries->removeOne(gone);
    ++m_mergeCount;
    emit widgetsChanged();
    if (!firstLoad) platform::NotificationCenter::defaultCenter().post(TVKDashboardUpdatedNotification, this);
}

// Sorts by product present, then pinned, then sort values; the stable sort leaves ties in list
// order. Two entries without a product compare as equal, which std::stable_sort needs for a
// consistent order.
QList<TVKDashboardEntryPtr> TVKAccountDashboardModel::arrangedWidgets() const {
    if (!m_entries) return {};
    QList<TVKDashboardEntryPtr> arranged = *m_entries;
    const int sortType = m_mergedSortType;
    std::stable_sort(arranged.begin(), arranged.end(), [sortType](const auto& a, const auto& b) {
        // Entries without a product go last.
        if (!a->product || !b->product) return bool(a->product) && !b->product;
        if (a->product->pinned() != b->product->pinned()) return a->product->pinned();
        return TVKDashboardSorting::compareSortValues(a->sortValues, b->sortValues, sortType) < 0;
    });
    return arranged;
}

// The list is emptied but stays set, unlike in setConnectAccount, so the next merge is not a first
// load and posts the update notification.
void TVKAccountDashboardModel::clearWidgets() {
    if (!m_entries || m_entries->isEmpty()) return;
    m_entries->clear();
    emit widgetsChanged();
}

// Expects a product that is not null; both callers check. For a product without a context nothing
// is saved and refused is not called.
void TVKAccountDashboardModel::save(const std::shared_ptr<TVKProduct>& product, QWidget* anchor, std::function<void()> refused) {
    if (!product->context()) return;
    screens::saveOrReport(product->context()->shared_from_this(), m_services.alerts, anchor, std::move(refused));
}

void TVKAccountDashboardModel::setPinned(const std::shared_ptr<TVKProduct>& product, bool pinned, QWidget* anchor) {
    if (!product || !product->context()) return;
    product->setPinnedToDashboard(pinned);
    QPointer<TVKAccountDashboardModel> self(this);
    // Refused, the product is back as the store holds it and the grid follows it again.
    save(product, anchor, [self] {
        if (self) emit self->widgetsChanged();
    });
    // Sent without waiting for a reload: arrangedWidgets reads pinned() from the product itself,
    // so the grid can move the entry at once.
    emit widgetsChanged();
}

// Emits no widgetsChanged, unlike setPinned; a caller that shows the icon uses refused to learn
// that the save did not go through.
void TVKAccountDashboardModel::setIconData(const std::shared_ptr<TVKProduct>& product, const QByteArray& data, QWidget* anchor,
                                           std::function<void()> refused) {
    if (!product) return;
    product->setIconData(data);
    save(product, anchor, std::move(refused));
}
