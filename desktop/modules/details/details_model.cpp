/*
 * Decides what the Details header shows by joining three sources: all-time totals counted from the
 * store, range figures handed in for one group, and the account as fallback for name and picture.
 * Selecting another group, or a store change that touches totals or products, recounts the totals.
 * Changes to the group, the account, the range figures or the icon end in changed(), after which
 * the header is expected to read the display methods again. Those methods work out their answer on
 * each call, so the titles and figures follow the same state.
 */
#include "desktop/modules/details/details_model.h"

#include "desktop/modules/details/details_rules.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/app_services.h"
#include "desktop/shell/screen_save.h"

#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/product_group.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "common/services/remote/remote_services.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/context_notifications.h"

#include <QPointer>

TVKDetailsModel::TVKDetailsModel(const AppServices* services, ManagedObjectContextPtr context,
                                 std::shared_ptr<TVKConnectAccount> account, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_context(std::move(context)),
      m_account(std::move(account)),
      m_alerts(services ? services->alerts : std::make_shared<Alerts>()) {
    // The observers hold a guarded pointer, so a notification that arrives after the model is gone
    // does nothing.
    QPointer<TVKDetailsModel> self(this);
    if (m_context)
        m_tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            platform::store::ObjectsDidChangeNotification, m_context.get(), [self](const platform::Notification& n) {
                if (self) self->storeChanged(n);
            }));
    if (platform::UserDefaults* d = defaults())
        m_tokens.push_back(d->observe(kShowTotalsKey, [self](const QString&, const QVariant&) {
            if (self) emit self->changed();
        }));
    observeAccountIcon();
}

// Drops the store and defaults observations while the other members still exist.
TVKDetailsModel::~TVKDetailsModel() { m_tokens.clear(); }

// Null without services, so callers check it: the show-totals default then counts as off, and
// currency formatting uses the standard defaults.
platform::UserDefaults* TVKDetailsModel::defaults() const { return m_services ? m_services->defaults : nullptr; }

void TVKDetailsModel::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    m_account = account;
    observeAccountIcon();
    emit changed();
}

// Called for the first account and again for each new one. Resetting first ends the observation of
// the previous account, also when the new account is null.
void TVKDetailsModel::observeAccountIcon() {
    // The header falls back to the account's picture, so its change is shown at once.
    m_accountIcon.reset();
    if (!m_account) return;
    QPointer<TVKDetailsModel> self(this);
    m_accountIcon = m_account->observeKey(QStringLiteral("icon"), [self](const QString&) {
        if (self) emit self->changed();
    });
}

bool TVKDetailsModel::setProductGroup(const std::shared_ptr<ProductGroup>& group) {
    if (group == m_group) return false;
    // Two group objects with the same identifier count as one selection: the model keeps the
    // object it has and counts nothing. Going from a group to null, or back, does pass this check.
    if (group && m_group && group->uniqueIdentifier() == m_group->uniqueIdentifier()) return false;
    m_group = group;
    recalculateTotals();
    return true;
}

void TVKDetailsModel::setAnalysisTabShown(bool shown) { m_analysisTabShown = shown; }

// Without a group the totals are counted over an empty product list. changed() is emitted even
// when the figures come out the same.
void TVKDetailsModel::recalculateTotals() {
    m_totals = tvk_detailsTotals(m_context, m_group ? m_group->products() : ProductGroup::ProductList());
    emit changed();
}

// Merges a burst of store changes into one recount. The first relevant change sets m_totalsQueued,
// and later ones return early until the queued call has run.
void TVKDetailsModel::storeChanged(const platform::Notification& notification) {
    const auto change = platform::store::objectsDidChangeOf(notification);
    if (!change || m_totalsQueued) return;
    bool totals = false, products = false;
    for (const auto* list : {&change->updated, &change->refreshed})
        for (const auto& object : *list) {
            // Objects without an entity can't be told apart by name and are skipped.
            if (!object || !object->entity()) continue;
            totals = totals || object->entity()->name() == QLatin1String("TVKProductTotals");
            products = products || object->entity()->name() == TVKProduct::tvk_entityName();
        }
    if (!totals && !products) return;
    m_totalsQueued = true;
    QPointer<TVKDetailsModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            // Cleared before the recount, so that a change arriving during it can queue another.
            self->m_totalsQueued = false;
            self->recalculateTotals();
        },
        Qt::QueuedConnection);
}

// Figures are kept with the group they were computed for, since the selection may have moved on. A
// null string means that figure has not been published, which the titles treat differently from an
// empty one.
void TVKDetailsModel::setSelectedRangeFigures(const QString& revenue, const QString& units, const QString& groupIdentifier) {
    m_rangeRevenue = revenue;
    m_rangeUnits = units;
    m_rangeGroup = groupIdentifier;
    emit changed();
}

// With the default off and range figures held for group A while B is selected, the Reviews tab
// shows B's totals. The Analysis tab shows no figure until B's range figures arrive.
bool TVKDetailsModel::showsProductTotals() const {
    if (defaults() && defaults()->boolForKey(kShowTotalsKey)) return true;
    // The range figures belong to the Analysis tab's group, which follows the selection
    // only while that tab is shown: with the Reviews tab the header shows the selected
    // group's all-time totals rather than another group's range.
    return !m_analysisTabShown && !hasCurrentRangeFigures();
}

bool TVKDetailsModel::hasCurrentRangeFigures() const {
    // The null check matters because Qt compares a null string equal to an empty one: without it,
    // figures never set would match a group whose identifier is empty.
    return m_group && !m_rangeGroup.isNull() && m_rangeGroup == m_group->uniqueIdentifier();
}

QString TVKDetailsModel::displayRevenueString() const {
    if (!showsProductTotals()) return hasCurrentRangeFigures() ? m_rangeRevenue : QString();
    // Built anew on each call, so the conversion uses the defaults as they are now. Without a
    // context the converter gets neither a rate source nor a scheduler.
    CurrencyConverter converter(m_context ? std::make_shared<ContextRateSource>(m_context) : nullptr,
                                m_context ? ContextRateSource::schedulerForContext(m_context) : nullptr,
                                defaults() ? *defaults() : platform::UserDefaults::standard());
    return converter.currencyStringFromNumber(m_totals.revenue, true);
}

QString TVKDetailsModel::displayUnitsString() const {
    if (showsProductTotals()) return tvk_formatUnitsAsString(m_totals.units);
    return hasCurrentRangeFigures() ? m_rangeUnits : QString();
}

// Each figure is reported as present on its own, so revenue can have arrived while units have not.
// Figures of another group count as absent.
QString TVKDetailsModel::displayRevenueTitle() const {
    const bool current = hasCurrentRangeFigures();
    return details::headerTitles(showsProductTotals(), current && !m_rangeRevenue.isNull(), current && !m_rangeUnits.isNull())
        .revenue;
}

QString TVKDetailsModel::displayUnitsTitle() const {
    const bool current = hasCurrentRangeFigures();
    return details::headerTitles(showsProductTotals(), current && !m_rangeRevenue.isNull(), current && !m_rangeUnits.isNull())
        .units;
}

QString TVKDetailsModel::name() const {
    QString name = m_group ? m_group->name() : QString();
    // A group with an empty name also falls back to the account, not just a missing group.
    if (name.isEmpty() && m_account) name = m_account->name();
    return name;
}

QImage TVKDetailsModel::icon() const {
    QImage icon = m_group ? m_group->icon() : QImage();
    if (icon.isNull() && m_account) icon = m_account->icon();
    return icon;
}

double TVKDetailsModel::starRating() const { return m_group ? m_group->starRating() : 0; }

QString TVKDetailsModel::reviewCountText() const {
    // Written out: no translation is installed to turn "%n" forms into English.
    return m_totals.reviewCount == 1 ? tr("1 review") : tr("%1 reviews").arg(m_totals.reviewCount);
}

QUrl TVKDetailsModel::storePage() const {
    // Without services or remotes the group is asked with a null host.
    const QString host = m_services && m_services->remotes ? m_services->remotes->config().storeWebHost : QString();
    return m_group ? m_group->storeURL(host) : QUrl();
}

// The group's own rule is not enough here: it must also hold at least one product.
bool TVKDetailsModel::canChooseIcon() const { return m_group && m_group->canChooseIcon() && !m_group->products().isEmpty(); }

// True means the bytes were handed to the group, not that the save succeeded. Without a context
// the icon is set but nothing is saved.
bool TVKDetailsModel::setIconData(const QByteArray& data, QWidget* anchor) {
    if (!canChooseIcon()) return false;
    m_group->setIconData(data);
    if (m_context) {
        QPointer<TVKDetailsModel> self(this);
        screens::saveOrReport(m_context, m_alerts, anchor, [self] {
            if (self) emit self->changed();
        });
    }
    // Emitted whatever becomes of the save, so the header reads the new picture right away.
    emit changed();
    return true;
}
