#include "desktop/modules/finances/partners_screen.h"

#include "common/model/entities/entity_classes.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int kIdRole = Qt::UserRole + 1;
}  // namespace

namespace partners {

Sums sumsForPartner(const std::shared_ptr<TVKPartner>& partner, const CurrencyConverter& converter) {
    Sums sums;
    if (!partner || !partner->connectAccount()) return sums;
    for (const auto& payment : partner->connectAccount()->payments()) {
        const auto currency = converter.currencyForCode(payment->currencyCode());
        for (const auto& obligation : partner->obligationsForPayment(payment, &converter)) {
            const auto owed = converter.convertToSelectedCurrency(obligation->amountOwed(), currency, payment->earnedDate());
            if (owed) sums.owed += *owed;
        }
    }
    for (const auto& share : partner->shares())
        for (const auto& record : share->partnerPayments()) {
            const auto payment = record->payment();
            if (!payment || !record->paid()) continue;
            const auto paid = converter.convertToSelectedCurrency(
                record->amountPaid(), converter.currencyForCode(payment->currencyCode()), payment->earnedDate());
            if (paid) sums.paid += *paid;
        }
    return sums;
}

}  // namespace partners

TVKPartnerViewController::TVKPartnerViewController(ManagedObjectContextPtr context, platform::UserDefaults& defaults,
                                                   QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_defaults(defaults) {
    if (!m_context) return;
    QPointer<TVKPartnerViewController> self(this);
    // Partners, shares, splits and the partner payments that the Reconcile tab
    // writes change the sums: gather a burst of changes into one reload.
    m_changeToken = platform::NotificationCenter::defaultCenter().addObserver(
        platform::store::ObjectsDidChangeNotification, m_context.get(), [self](const platform::Notification& n) {
            if (!self || self->m_reloadQueued) return;
            const auto change = platform::store::objectsDidChangeOf(n);
            if (!change) return;
            bool relevant = false;
            for (const auto* list : {&change->inserted, &change->updated, &change->deleted})
                for (const auto& object : *list) {
                    const QString name = object->entity() ? object->entity()->name() : QString();
                    relevant = relevant || name.startsWith(QLatin1String("TVKPartner"));
                }
            if (!relevant) return;
            self->m_reloadQueued = true;
            QTimer::singleShot(0, self.data(), [self] {
                if (self && self->m_reloadQueued) self->reloadData();
            });
        });
}

TVKPartnerViewController::~TVKPartnerViewController() {
    if (m_overlay && !m_overlay->parent()) delete m_overlay.data();
    if (m_view && !m_view->parent()) delete m_view.data();
}

CurrencyConverter& TVKPartnerViewController::converter() const {
    if (!m_converter)
        m_converter = std::make_unique<CurrencyConverter>(std::make_shared<ContextRateSource>(m_context),
                                                          ContextRateSource::schedulerForContext(m_context), m_defaults);
    return *m_converter;
}

QWidget* TVKPartnerViewController::overlayView() {
    if (!m_overlay) m_overlay = new QWidget;
    return m_overlay;
}

QWidget* TVKPartnerViewController::view() {
    if (!m_view) {
        m_view = new QWidget;
        m_view->setAccessibleName(tr("Partners"));
        auto* column = new QVBoxLayout(m_view);
        column->setContentsMargins(8, 8, 8, 8);
        m_tree = new QTreeWidget;
        m_tree->setAccessibleName(tr("Partners and Shares"));
        m_tree->setHeaderLabels({tr("Name"), tr("Contact"), tr("Split"), tr("Owed"), tr("Paid")});
        m_tree->header()->setSectionResizeMode(QHeaderView::Stretch);
        column->addWidget(m_tree);
        reloadData();
    }
    return m_view;
}

void TVKPartnerViewController::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    m_account = account;
    reloadData();
}

void TVKPartnerViewController::reloadData() {
    ++m_reloadCount;
    m_reloadQueued = false;
    if (!m_view || !m_tree) return;
    const platform::store::ObjectId kept = selectedItem();
    m_tree->clear();
    if (!m_account) return;
    auto partners = m_account->partners();
    std::stable_sort(partners.begin(), partners.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    for (const auto& partner : partners) {
        const partners::Sums sums = partners::sumsForPartner(partner, converter());
        QStringList contact;
        for (const QString& part : {partner->contactName(), partner->email(), partner->phoneNumber()})
            if (!part.isEmpty()) contact << part;
        auto* row = new QTreeWidgetItem(m_tree, {partner->name(), contact.join(QStringLiteral(", ")), QString(),
                                                 converter().currencyStringFromNumber(sums.owed),
                                                 converter().currencyStringFromNumber(sums.paid)});
        row->setData(0, kIdRole, QVariant::fromValue(partner->objectId()));
        auto shares = partner->shares();
        std::stable_sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) {
            return (a->product() ? a->product()->name() : QString()) < (b->product() ? b->product()->name() : QString());
        });
        for (const auto& share : shares) {
            auto* child = new QTreeWidgetItem(row, {share->product() ? share->product()->name() : QString(), QString(),
                                                    share->percentSummary()});
            child->setData(0, kIdRole, QVariant::fromValue(share->objectId()));
        }
        row->setExpanded(true);
    }
    if (!kept.isNull()) selectItem(kept);
}

void TVKPartnerViewController::selectItem(const platform::store::ObjectId& item) {
    view();
    if (item.isNull()) return;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->data(0, kIdRole).value<platform::store::ObjectId>() == item) {
            m_tree->setCurrentItem(*it);
            return;
        }
}

platform::store::ObjectId TVKPartnerViewController::selectedItem() const {
    if (!m_view || !m_tree->currentItem()) return {};
    return m_tree->currentItem()->data(0, kIdRole).value<platform::store::ObjectId>();
}
