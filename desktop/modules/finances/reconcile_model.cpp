/*
 * Turns loaded payment ids into year rows, items and header figures, and writes the user's choices
 * and marks back. reloadData() gathers ids in the background, apply() resolves them in the
 * window's context and rebuilds the lists, and rowsChanged() drops the cached partner rows,
 * recomputes the figures and announces the change. The actions look their payment up by id, change
 * the managed objects, save, and patch the rows already built instead of waiting for a load.
 * Changes to partner objects in the context queue a single reload for the next turn of the event
 * loop.
 */
#include "desktop/modules/finances/reconcile_model.h"

#include "common/document/data_model.h"
#include "common/finance/partner_statement.h"
#include "desktop/shell/screen_save.h"
#include "common/model/entities/entity_classes.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>

using platform::store::ObjectId;

TVKReconcileModel::TVKReconcileModel(const AppServices& services, ManagedObjectContextPtr context, QObject* parent)
    : QObject(parent),
      m_services(services),
      m_context(std::move(context)),
      m_defaults(m_services.userDefaults()),
      m_operationManager(std::make_unique<TVKDataOperationManager>(services.dataModel)) {
    if (m_context) {
        // The observer holds a QPointer, so a notification that arrives once the model is gone
        // finds null and does nothing.
        QPointer<TVKReconcileModel> self(this);
        m_changeToken = platform::NotificationCenter::defaultCenter().addObserver(
            platform::store::ObjectsDidChangeNotification, m_context.get(), [self](const platform::Notification& n) {
                if (self) self->contextObjectsDidChange(n);
            });
    }
}

TVKReconcileModel::~TVKReconcileModel() {
    m_changeToken = {};
    // A result already queued for the main thread may still arrive; its QPointer is null by then
    // and it is ignored.
    m_operationManager->cancelAllOperations();
}

// Built on first use and then kept, so rows, totals and obligations all convert through the same
// object; the member is mutable because const methods need it too.
CurrencyConverter& TVKReconcileModel::converter() const {
    if (!m_converter)
        m_converter = std::make_unique<CurrencyConverter>(std::make_shared<ContextRateSource>(m_context),
                                                          ContextRateSource::schedulerForContext(m_context), m_defaults);
    return *m_converter;
}

// Without an account the uuid part is empty, so the key ends at its hyphen.
QString TVKReconcileModel::accountKey(const QString& format) const {
    return format.arg(m_account ? m_account->uuid() : QString());
}

void TVKReconcileModel::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    // Compared by pointer: setting the same account object again only reloads, and keeps rows and
    // selections.
    const bool another = account != m_account;
    m_account = account;
    if (another) {
        // The new account's remembered year and item, restored by its first load.
        m_mayStoreSelections = false;
        // Emptied before the load is even started, so the previous account's rows are not shown
        // while the new ones are on their way.
        m_years.clear();
        m_items.clear();
        m_selectedYear = -1;
        m_selectedItem = -1;
        rowsChanged();
    }
    reloadData();
}

void TVKReconcileModel::reloadData() {
    ++m_reloadCount;
    // Also disarms a reload still waiting on the timer: its callback tests this flag, so a direct
    // call in between does not lead to a second load.
    m_reloadQueued = false;
    // Only the id goes to the background, which works in its own context; apply() later compares
    // it with the account set at that time.
    const platform::store::ObjectId account = m_account ? m_account->objectId() : platform::store::ObjectId();
    QPointer<TVKReconcileModel> self(this);
    m_operationManager->doManagedOperationNamed(
        kLoadOperationName, [self, account](const TVKOperationState& state, const ManagedObjectContextPtr& context) {
            auto load = std::make_shared<reconcile::Load>(reconcile::loadPayments(context, account, platform::Date::now()));
            state.applyOnMainQueue([self, load] {
                if (self) self->apply(*load);
            });
        });
}

void TVKReconcileModel::apply(const reconcile::Load& load) {
    if (load.account != (m_account ? m_account->objectId() : platform::store::ObjectId())) return;
    ++m_loadsApplied;
    // Year and partner are read as values before the lists are cleared, because the selected
    // indexes mean nothing once the lists are rebuilt.
    const int keptYear = selectedYear();
    const std::shared_ptr<TVKPartner> keptPartner = selectedPartner();
    m_partnerRows.reset();
    m_years.clear();
    m_items.clear();
    if (m_account && m_context) {
        QList<std::shared_ptr<TVKPayment>> payments;
        for (const auto& object : tvk_objectsForIds(load.paymentIds, m_context))
            if (auto payment = std::dynamic_pointer_cast<TVKPayment>(object)) payments << payment;
        m_years = reconcile::buildYears(payments, load.firstSale, platform::Date::now(), converter());
        m_items << Item{QCoreApplication::translate("TVKReconcileViewController", "Payments"), nullptr};
        auto partners = m_account->partners();
        // Sorts a local copy. QString's < compares character codes, so "Zoe" comes before "adam";
        // partners of the same name keep their given order.
        std::stable_sort(partners.begin(), partners.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
        for (const auto& partner : partners) m_items << Item{partner->name(), partner};
    }
    if (!m_mayStoreSelections) {
        // restoreSelections() expects both indexes at -1: its year search leaves the index alone
        // when nothing matches, and then tests for a negative value.
        m_selectedYear = -1;
        m_selectedItem = -1;
        restoreSelections();
        m_mayStoreSelections = true;
    } else {
        // A year or partner that is still there stays chosen.
        m_selectedYear = -1;
        // Matched by year number, since positions can shift: 2023 at index 1 of 2022 to 2024 moves
        // to index 2 when the new list starts at 2021.
        for (int i = 0; i < m_years.size(); ++i)
            if (m_years[i].year == keptYear) m_selectedYear = i;
        if (m_selectedYear < 0 && !m_years.isEmpty()) m_selectedYear = int(m_years.size()) - 1;
        // Falls back to "Payments" when the partner is gone, and also when no item was chosen
        // before the load. The search starts at 1 because item 0 has no partner.
        int item = m_items.isEmpty() ? -1 : 0;
        for (int i = 1; i < m_items.size(); ++i)
            if (keptPartner && m_items[i].partner == keptPartner) item = i;
        m_selectedItem = item;
    }
    rowsChanged();
}

// The year is remembered by its number, the item by its position in the name-sorted list. A stored
// year of 0 counts as nothing stored and picks the latest year; with no years, size() - 1 gives
// -1, which is the value for none.
void TVKReconcileModel::restoreSelections() {
    const qint64 storedYear = m_defaults.integerForKey(accountKey(kSelectedYearKey));
    if (storedYear == 0) {
        m_selectedYear = int(m_years.size()) - 1;
    } else {
        for (int i = 0; i < m_years.size(); ++i)
            if (m_years[i].year == storedYear) m_selectedYear = i;
        if (m_selectedYear < 0) m_selectedYear = int(m_years.size()) - 1;
    }
    // Writes back the year actually chosen, so a fallback replaces the stored one: 2019 stored and
    // only 2021 to 2024 present selects index 3 and stores 2024.
    if (m_selectedYear >= 0) m_defaults.setValue(accountKey(kSelectedYearKey), m_years[m_selectedYear].year);
    const qint64 storedItem = m_defaults.integerForKey(accountKey(kSelectedItemKey));
    m_selectedItem = m_items.isEmpty() ? -1 : 0;
    // With three items a stored 2 selects the last partner, while 3 is out of range and leaves
    // "Payments".
    if (storedItem > 0 && storedItem < m_items.size()) m_selectedItem = int(storedItem);
}

int TVKReconcileModel::selectedYear() const {
    return m_selectedYear >= 0 && m_selectedYear < m_years.size() ? m_years[m_selectedYear].year : 0;
}

void TVKReconcileModel::setSelectedYearIndex(int index) {
    // Unlike setSelectedItem(), a negative index is ignored here, so a chosen year cannot be
    // cleared through this method.
    if (index < 0 || index >= m_years.size()) return;
    m_selectedYear = index;
    m_defaults.setValue(accountKey(kSelectedYearKey), m_years[index].year);
    rowsChanged();
}

void TVKReconcileModel::pageYearBackward() {
    if (canPageBackward()) setSelectedYearIndex(m_selectedYear - 1);
}

void TVKReconcileModel::pageYearForward() {
    if (canPageForward()) setSelectedYearIndex(m_selectedYear + 1);
}

QList<ReconcileRow> TVKReconcileModel::rows() const {
    return m_selectedYear >= 0 && m_selectedYear < m_years.size() ? m_years[m_selectedYear].rows : QList<ReconcileRow>();
}

void TVKReconcileModel::setSelectedItem(int index) {
    // Too large an index is ignored; a negative one clears the choice and removes the stored key.
    if (index >= m_items.size()) return;
    m_selectedItem = index < 0 ? -1 : index;
    if (m_mayStoreSelections) {
        if (m_selectedItem < 0) m_defaults.remove(accountKey(kSelectedItemKey));
        else m_defaults.setValue(accountKey(kSelectedItemKey), m_selectedItem);
    }
    rowsChanged();
}

// Null has two causes: no item is chosen, or "Payments" is, whose partner is null. Callers treat
// both alike.
std::shared_ptr<TVKPartner> TVKReconcileModel::selectedPartner() const {
    return m_selectedItem >= 0 && m_selectedItem < m_items.size() ? m_items[m_selectedItem].partner : nullptr;
}

// The reference points into the cache, which rowsChanged() and apply() reset, so copy the list if
// it must outlast a change.
const QList<PartnerRow>& TVKReconcileModel::partnerRows() {
    if (!m_partnerRows) m_partnerRows = reconcile::partnerRows(rows(), selectedPartner(), m_context, converter());
    return *m_partnerRows;
}

// The order matters: updateFigures() may refill the cache through partnerRows(), so the old rows
// must go first, and listeners are told last so that they read finished figures.
void TVKReconcileModel::rowsChanged() {
    m_partnerRows.reset();
    updateFigures();
    emit changed();
}

void TVKReconcileModel::updateFigures() {
    m_revenueTitle = QCoreApplication::translate("TVKReconcileViewController", "year’s earnings");
    m_revenueString = converter().currencyStringFromNumber(reconcile::yearTotal(rows(), converter()));
    m_unitsTitle = QString(QLatin1String(""));
    m_unitsString = QString(QLatin1String(""));
    // Obligations are looked up here only when a partner is chosen; this call also fills the
    // partner row cache.
    if (selectedPartner()) {
        m_unitsTitle = QCoreApplication::translate("TVKReconcileViewController", "shared earnings");
        m_unitsString = converter().currencyStringFromNumber(reconcile::partnerTotal(partnerRows(), converter()));
    }
}

std::shared_ptr<TVKPayment> TVKReconcileModel::paymentWithId(const ObjectId& id) const {
    if (!m_context || id.isNull()) return nullptr;
    return std::dynamic_pointer_cast<TVKPayment>(tvk_existingObjectWithId(m_context, id));
}

bool TVKReconcileModel::setReconciled(const ObjectId& id, bool reconciled) {
    const auto payment = paymentWithId(id);
    if (!payment) return false;
    payment->setReconciled(reconciled);
    save();
    // All years are searched, because the payment may belong to one that is not on display. No
    // total depends on the flag, so changed() is emitted without rebuilding the figures.
    for (auto& year : m_years)
        for (auto& row : year.rows)
            if (row.paymentId == id) row.reconciled = reconciled;
    emit changed();
    return true;
}

// A payment for which the partner has no obligations still saves and returns true; false means the
// payment or the partner is missing.
bool TVKReconcileModel::setObligationsPaid(const ObjectId& id, bool paid) {
    const auto payment = paymentWithId(id);
    const auto partner = selectedPartner();
    if (!payment || !partner) return false;
    for (const auto& obligation : partner->obligationsForPayment(payment, &converter())) {
        if (paid) partner->payObligation(*obligation);
        else partner->unpayObligation(*obligation);
    }
    save();
    // Patching is enough because the partner's total counts owed rows whether paid or not. If no
    // partner rows are cached, the next partnerRows() call reads the new state itself.
    if (m_partnerRows)
        for (auto& row : *m_partnerRows)
            if (row.paymentId == id && row.canPay()) row.paid = paid;
    emit changed();
    return true;
}

bool TVKReconcileModel::setStatementGenerated(const ObjectId& id, bool generated) {
    const auto payment = paymentWithId(id);
    const auto partner = selectedPartner();
    if (!payment || !partner) return false;
    // Taken once, so all obligations of the payment carry the same time.
    const platform::Date now = platform::Date::now();
    for (const auto& obligation : partner->obligationsForPayment(payment, &converter())) {
        if (generated) partner->markReportGeneratedForObligation(*obligation, now);
        else partner->unmarkReportGeneratedForObligation(*obligation);
    }
    save();
    if (m_partnerRows)
        for (auto& row : *m_partnerRows)
            if (row.paymentId == id && row.canPay()) row.reportGenerated = generated;
    emit changed();
    return true;
}

QString TVKReconcileModel::statementFileName(const ObjectId& id) const {
    const auto payment = paymentWithId(id);
    const auto partner = selectedPartner();
    if (!payment || !partner) return {};
    return reconcile::statementFileName(partner, payment);
}

void TVKReconcileModel::writeStatement(const ObjectId& id, const QString& path,
                                       std::function<void(bool, const platform::Error&)> completion) {
    const auto payment = paymentWithId(id);
    const auto partner = selectedPartner();
    // On this path the completion is called before writeStatement() returns.
    if (!payment || !partner) {
        if (completion)
            completion(false, platform::Error::make(
                                  QStringLiteral("TVKFinances"), 2,
                                  QCoreApplication::translate("TVKReconcileViewController", "The payment is no longer there.")));
        return;
    }
    QPointer<TVKReconcileModel> self(this);
    // The callback captures ids and looks both objects up again, as either may have been deleted
    // by the time the text is ready.
    const auto partnerId = partner->objectId();
    TVKPartnerReport(partner, payment).generateReport([self, id, partnerId, path, completion](const QString& text) {
        platform::Error error;
        bool written = false;
        // Empty text counts as a failure, and no file is written for it.
        if (text.isEmpty()) {
            error = platform::Error::make(
                QStringLiteral("TVKFinances"), 3,
                QCoreApplication::translate("TVKReconcileViewController", "The statement could not be made."));
        } else {
            written = reconcile::writeStatement(path, text, &error);
        }
        // The partner may have been chosen away meanwhile; mark the one it was made for.
        if (written && self) {
            const auto partner = std::dynamic_pointer_cast<TVKPartner>(tvk_existingObjectWithId(self->m_context, partnerId));
            const auto payment = self->paymentWithId(id);
            // If either object is gone, the file stays and the completion still reports success;
            // only the mark is left out.
            if (partner && payment) {
                const platform::Date now = platform::Date::now();
                for (const auto& obligation : partner->obligationsForPayment(payment, &self->converter()))
                    partner->markReportGeneratedForObligation(*obligation, now);
                self->save();
                // The cached rows belong to the partner chosen now. Without this comparison
                // another partner's row for the same payment would show a statement it does not
                // have.
                if (self->m_partnerRows && self->selectedPartner() && self->selectedPartner()->objectId() == partnerId)
                    for (auto& row : *self->m_partnerRows)
                        if (row.paymentId == id && row.canPay()) row.reportGenerated = true;
                emit self->changed();
            }
        }
        // Outside the check on self, so the caller gets its answer even when the model has been
        // destroyed.
        if (completion) completion(written, error);
    });
}

// The actions patch their rows without waiting for the outcome; after a refusal the reload
// replaces those rows.
void TVKReconcileModel::save() {
    QPointer<TVKReconcileModel> self(this);
    screens::saveToStore(m_context, [self](const platform::Error& error) {
        if (!self || !error) return;
        emit self->saveFailed(error);
        self->reloadData();
    });
}

void TVKReconcileModel::contextObjectsDidChange(const platform::Notification& notification) {
    const auto change = platform::store::objectsDidChangeOf(notification);
    // One queued reload covers later changes too, so they are not examined until it has started.
    if (!change || m_reloadQueued) return;
    bool relevant = false;
    for (const auto* list : {&change->inserted, &change->updated, &change->deleted})
        for (const auto& object : *list) {
            // Only partner, share and split objects count. A changed payment does not trigger a
            // load; setReconciled() patches its row itself.
            const QString name = object->entity() ? object->entity()->name() : QString();
            if (name == QLatin1String("TVKPartner") || name == QLatin1String("TVKPartnerShare") ||
                name == QLatin1String("TVKPartnerSplit"))
                relevant = true;
        }
    if (!relevant) return;
    m_reloadQueued = true;
    QPointer<TVKReconcileModel> self(this);
    // A zero delay lets the current event finish first, so a burst of notifications ends in one
    // load.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_reloadQueued) self->reloadData();
    });
}
