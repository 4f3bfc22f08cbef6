/*
 * Keeps the Partners tab's lines, selection and sums in step with the store, and makes the changes
 * to partners and shares. Changes in the context, a new account and the edits made here lead to
 * reloadSelecting(), which reads the lines again, puts the selection back if its row is still
 * listed, and then updates the figures. While the tab is hidden nothing is read; setShown(true)
 * catches up. The selection is remembered per account in the user defaults, and is restored once,
 * at the first shown reload after an account is set.
 */
#include "desktop/modules/finances/partners_model.h"

#include "common/model/entities/entity_classes.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "desktop/modules/finances/partner_shares.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/screen_save.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QWidget>
#include <QTimer>

using platform::store::ObjectId;

TVKPartnersModel::TVKPartnersModel(ManagedObjectContextPtr context, platform::UserDefaults& defaults,
                                   std::shared_ptr<Alerts> alerts, QObject* parent)
    : QObject(parent),
      m_context(std::move(context)),
      m_defaults(defaults),
      m_alerts(alerts ? std::move(alerts) : std::make_shared<Alerts>()) {
    if (!m_context) return;
    QPointer<TVKPartnersModel> self(this);
    m_changeToken = platform::NotificationCenter::defaultCenter().addObserver(
        platform::store::ObjectsDidChangeNotification, m_context.get(), [self](const platform::Notification& n) {
            if (self) self->contextObjectsDidChange(n);
        });
}

// The token is dropped while the members still exist: the QPointer held by the observer turns null
// only later, in QObject's destructor.
TVKPartnersModel::~TVKPartnersModel() { m_changeToken = {}; }

CurrencyConverter& TVKPartnersModel::converter() const {
    if (!m_converter)
        m_converter = std::make_unique<CurrencyConverter>(std::make_shared<ContextRateSource>(m_context),
                                                          ContextRateSource::schedulerForContext(m_context), m_defaults);
    return *m_converter;
}

void TVKPartnersModel::contextObjectsDidChange(const platform::Notification& notification) {
    // One reload covers every change until it runs, so further notifications need no look at their
    // objects.
    if (m_reloadQueued) return;
    const auto change = platform::store::objectsDidChangeOf(notification);
    if (!change) return;
    bool relevant = false;
    for (const auto* list : {&change->inserted, &change->updated, &change->deleted})
        for (const auto& object : *list) {
            const QString name = object->entity() ? object->entity()->name() : QString();
            relevant = relevant || name.startsWith(QLatin1String("TVKPartner")) || name == QLatin1String("TVKPayment");
        }
    // Other entities are ignored, so that unrelated saves and edits in the same context do not
    // rebuild the lines.
    if (relevant) queueReload();
}

void TVKPartnersModel::queueReload() {
    m_reloadQueued = true;
    QPointer<TVKPartnersModel> self(this);
    // Waits for the event loop, so that a burst of changes ends in one reload. If reloadData() is
    // called directly before the timer fires, it clears the flag and the timer does nothing: three
    // notifications followed by a direct reload read the lines once, not twice.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_reloadQueued) self->reloadData();
    });
}

// The account's uuid fills the format's placeholder, which keeps one account's remembered
// selection apart from another's.
QString TVKPartnersModel::key(const QString& format) const { return format.arg(m_account ? m_account->uuid() : QString()); }

void TVKPartnersModel::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    // Another account has its own remembered selection, so the next shown reload restores that one
    // instead of keeping the present row.
    if (account != m_account) m_defaultsLoaded = false;
    m_account = account;
    reloadData();
}

void TVKPartnersModel::setShown(bool shown) {
    if (shown == m_shown) return;
    m_shown = shown;
    if (shown) reloadData();
}

void TVKPartnersModel::reloadData() { reloadSelecting(selectedItem()); }

// The item must not refer to m_selectedItem: clearSelection() resets that member before the item
// is looked up. The callers pass a temporary or another object's id.
void TVKPartnersModel::reloadSelecting(const ObjectId& item) {
    ++m_reloadCount;
    // Cleared even when the tab is hidden; otherwise contextObjectsDidChange() would ignore all
    // later changes.
    m_reloadQueued = false;
    if (!m_shown) return;
    m_lines = partners::partnerLines(m_account, converter());
    clearSelection();
    if (!m_defaultsLoaded && m_account) {
        const ObjectId restored = restoredSelection();
        if (listed(restored)) setSelection(restored, partners::partnerOfItem(m_lines, restored));
        // Set even when nothing could be restored, so that later reloads keep the user's selection
        // and storeSelection() may write from now on.
        m_defaultsLoaded = true;
    } else if (listed(item)) {
        setSelection(item, partners::partnerOfItem(m_lines, item));
    }
    // Listeners get the new lines and selection first; the figures follow with figuresChanged().
    emit reloaded();
    updateFigures();
}

bool TVKPartnersModel::listed(const ObjectId& item) const {
    return !item.isNull() && !partners::partnerOfItem(m_lines, item).isNull();
}

void TVKPartnersModel::clearSelection() {
    m_hasSelection = false;
    m_selectedItem = m_selectedPartner = ObjectId();
    m_selected.reset();
}

// A heading row has a null item and only a partner. m_hasSelection tells it from no selection at
// all, where both ids are null too.
void TVKPartnersModel::setSelection(const ObjectId& item, const ObjectId& partner) {
    m_hasSelection = true;
    m_selectedItem = item;
    m_selectedPartner = partner;
    m_selected = item.isNull() ? nullptr : tvk_existingObjectWithId(m_context, item);
}

void TVKPartnersModel::select(const ObjectId& item, const ObjectId& partner) {
    if (item.isNull() && partner.isNull()) clearSelection();
    else setSelection(item, partner);
    storeSelection();
    updateFigures();
}

// Prefers the live object's own id, which may have changed since the selection was made, as when a
// temporary id becomes permanent. For an object that is gone the stored id is returned; the next
// shown reload drops it if it is no longer listed.
ObjectId TVKPartnersModel::selectedItem() const {
    if (!m_hasSelection) return {};
    const auto selected = m_selected.lock();
    if (selected && selected->context() && !selected->isDeleted()) return selected->objectId();
    return m_selectedItem;
}

std::shared_ptr<TVKPartnerShare> TVKPartnersModel::selectedShare() const {
    const ObjectId id = selectedItem();
    return id.isNull() ? nullptr : std::dynamic_pointer_cast<TVKPartnerShare>(tvk_existingObjectWithId(m_context, id));
}

// A share row gives the share's partner, a partner row the partner itself, and a heading the
// partner passed along with it.
std::shared_ptr<TVKPartner> TVKPartnersModel::selectedPartner() const {
    const auto object = selectedItem().isNull() ? nullptr : tvk_existingObjectWithId(m_context, selectedItem());
    if (const auto share = std::dynamic_pointer_cast<TVKPartnerShare>(object)) return share->partner();
    if (const auto partner = std::dynamic_pointer_cast<TVKPartner>(object)) return partner;
    // A heading belongs to the partner above it.
    if (headingSelected() && !m_selectedPartner.isNull())
        return std::dynamic_pointer_cast<TVKPartner>(tvk_existingObjectWithId(m_context, m_selectedPartner));
    return nullptr;
}

void TVKPartnersModel::updateFigures() {
    const auto partner = selectedPartner();
    if (!partner) {
        m_revenueTitle = m_revenueString = m_unitsTitle = m_unitsString = QString(QLatin1String(""));
    } else {
        partners::Sums sums;
        // The sums come from the lines of the last reload and are not computed again, so a change
        // shows here only after a reload.
        for (const auto& line : m_lines)
            if (line.partner == partner->objectId()) sums = line.sums;
        m_revenueTitle = QCoreApplication::translate("TVKPartnerViewController", "owed partner");
        m_unitsTitle = QCoreApplication::translate("TVKPartnerViewController", "paid partner");
        m_revenueString = converter().currencyStringFromNumber(sums.owed);
        m_unitsString = converter().currencyStringFromNumber(sums.paid);
    }
    emit figuresChanged();
}

void TVKPartnersModel::storeSelection() {
    // Before the restore has run, the selection is still empty, and storing it would wipe what was
    // remembered for the account.
    if (!m_defaultsLoaded || !m_account) return;
    auto store = [this](const QString& format, const platform::store::ManagedObjectPtr& object) {
        // A temporary id is not stored, since it would not find the object in a later run. An
        // empty selection removes its key, so choosing a partner row also forgets the share
        // remembered before.
        if (object && !object->objectId().isTemporary()) m_defaults.setValue(key(format), object->objectId().uriRepresentation());
        else m_defaults.remove(key(format));
    };
    store(kSelectedPartnerKey, selectedPartner());
    store(kSelectedShareKey, selectedShare());
}

// The remembered share when it is still the remembered partner's, else the partner.
ObjectId TVKPartnersModel::restoredSelection() const {
    auto stored = [this](const QString& format) -> platform::store::ManagedObjectPtr {
        const QString uri = m_defaults.stringForKey(key(format));
        if (uri.isEmpty()) return nullptr;
        return tvk_existingObjectWithId(m_context, tvk_managedObjectIDForURIRepresentation(m_context, uri));
    };
    const auto partner = std::dynamic_pointer_cast<TVKPartner>(stored(kSelectedPartnerKey));
    if (!partner) return {};
    const auto share = std::dynamic_pointer_cast<TVKPartnerShare>(stored(kSelectedShareKey));
    // Both tests are needed: a share may have lost its place in the lines, and the two keys may
    // name unrelated objects. The partner is returned unchecked, and reloadSelecting() tests it
    // with listed().
    if (share && share->partner() == partner && listed(share->objectId())) return share->objectId();
    return partner->objectId();
}

void TVKPartnersModel::save() {
    QPointer<TVKPartnersModel> self(this);
    screens::saveOrReport(m_context, m_alerts, m_anchor, [self] {
        if (self) self->reloadData();
    });
}

void TVKPartnersModel::addPartner() {
    const auto partner = partner_shares::addPartner(m_account, m_context);
    if (!partner) return;
    // Permanent ids come first, because the selection made below is written to the defaults, and
    // storeSelection() skips temporary ids.
    tvk_obtainPermanentIdsForObjects(m_context, {partner});
    save();
    reloadSelecting(partner->objectId());
    storeSelection();
}

bool TVKPartnersModel::deletingSelectedPartnerTakesPayments() const {
    const auto partner = selectedPartner();
    return partner && partner->hasPaidObligations();
}

bool TVKPartnersModel::removingSelectedShareTakesPayments() const {
    const auto share = selectedShare();
    return share && share->hasPayments();
}

void TVKPartnersModel::deletePartner(const std::shared_ptr<TVKPartner>& partner) {
    if (!partner || partner->isDeleted()) return;
    platform::Error error;
    if (!tvk_delete(partner, &error)) {
        m_alerts->presentError(m_anchor, error);
        return;
    }
    save();
    reloadData();
    // If the deleted partner was selected, the reload has cleared the selection, and this removes
    // both remembered keys.
    storeSelection();
}

void TVKPartnersModel::removePartnerShare(const std::shared_ptr<TVKPartnerShare>& share) {
    if (!share || share->isDeleted()) return;
    // Read before the delete, because the partner's row takes over the selection once the share is
    // gone.
    const auto partner = share->partner();
    platform::Error error;
    if (!tvk_delete(share, &error)) {
        m_alerts->presentError(m_anchor, error);
        return;
    }
    save();
    reloadSelecting(partner ? partner->objectId() : ObjectId());
    if (partner) storeSelection();
}

// A field name not known here gives the partner's name.
QString TVKPartnersModel::partnerField(const std::shared_ptr<TVKPartner>& partner, const QString& field) {
    if (!partner) return {};
    if (field == QLatin1String("contactName")) return partner->contactName();
    if (field == QLatin1String("phoneNumber")) return partner->phoneNumber();
    if (field == QLatin1String("email")) return partner->email();
    if (field == QLatin1String("taxId")) return partner->taxId();
    return partner->name();
}

void TVKPartnersModel::setPartnerField(const QString& field, const QString& text) {
    const auto partner = selectedPartner();
    // Unchanged text ends here without a save or reload. QString treats null and empty as equal,
    // so leaving an unset field blank does not count as a change.
    if (!partner || partnerField(partner, field) == text) return;
    if (field == QLatin1String("name")) partner->setName(text);
    else if (field == QLatin1String("contactName")) partner->setContactName(text);
    else if (field == QLatin1String("phoneNumber")) partner->setPhoneNumber(text);
    else if (field == QLatin1String("email")) partner->setEmail(text);
    else if (field == QLatin1String("taxId")) partner->setTaxId(text);
    else return;
    save();
    reloadData();
}

QList<std::shared_ptr<TVKProduct>> TVKPartnersModel::candidateProducts() const {
    const auto partner = selectedPartner();
    return partner ? partner_shares::candidateProducts(partner) : QList<std::shared_ptr<TVKProduct>>();
}

void TVKPartnersModel::addSharesForProducts(const QList<std::shared_ptr<TVKProduct>>& products) {
    const auto partner = selectedPartner();
    if (!partner || products.isEmpty()) return;
    std::shared_ptr<TVKPartnerShare> last;
    ManagedObjectList made;
    // Only candidates get a share: never a second share of one product, nor one of a
    // hidden or removed product.
    QList<std::shared_ptr<TVKProduct>> candidates = partner_shares::candidateProducts(partner);
    for (const auto& product : products) {
        // Taking each product out of the candidates also catches duplicates: with candidates A and
        // C, the request A, A, B makes one share, for A.
        if (!candidates.removeOne(product)) continue;
        last = partner_shares::addShare(partner, product, platform::Clock::current().now(), m_context);
        if (!last) continue;
        made << last;
        // The splits that came with the new share need permanent ids as well, so they are gathered
        // along with it.
        for (const auto& split : last->splits()) made << split;
    }
    tvk_obtainPermanentIdsForObjects(m_context, made);
    save();
    reloadSelecting(last ? last->objectId() : selectedItem());
    if (last) storeSelection();
}

void TVKPartnersModel::setAlertAnchor(QWidget* anchor) { m_anchor = anchor; }

QWidget* TVKPartnersModel::alertAnchor() const { return m_anchor; }
