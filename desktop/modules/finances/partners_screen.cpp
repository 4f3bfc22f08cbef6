#include "desktop/modules/finances/partners_screen.h"

#include "common/model/entities/entity_classes.h"
#include "desktop/kit/popover.h"
#include "desktop/modules/finances/add_share_popover.h"
#include "desktop/modules/finances/partner_shares.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
    if (m_addSharePopover) delete m_addSharePopover.data();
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
        m_tree->setStyleSheet(QStringLiteral("QTreeView::item { height: 24px; }"));
        column->addWidget(m_tree);
        auto* bar = new QHBoxLayout;
        auto* addPartnerButton = new QPushButton(tr("Add Partner"));
        addPartnerButton->setAccessibleName(tr("Add Partner"));
        m_addShareButton = new QPushButton(tr("Add Share"));
        m_addShareButton->setAccessibleName(tr("Add Share"));
        m_splitField = new QLineEdit;
        m_splitField->setAccessibleName(tr("Split"));
        m_splitField->setMaximumWidth(90);
        bar->addWidget(addPartnerButton);
        bar->addWidget(m_addShareButton);
        bar->addStretch();
        bar->addWidget(new QLabel(tr("Partner's split:")));
        bar->addWidget(m_splitField);
        column->addLayout(bar);
        connect(addPartnerButton, &QPushButton::clicked, this, &TVKPartnerViewController::addPartner);
        connect(m_addShareButton, &QPushButton::clicked, this, &TVKPartnerViewController::addPartnerShare);
        connect(m_splitField, &QLineEdit::editingFinished, this, [this] { setSplitText(m_splitField->text()); });
        connect(m_tree, &QTreeWidget::currentItemChanged, this, &TVKPartnerViewController::selectionChanged);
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

std::shared_ptr<TVKPartnerShare> TVKPartnerViewController::selectedShare() const {
    return std::dynamic_pointer_cast<TVKPartnerShare>(tvk_existingObjectWithId(m_context, selectedItem()));
}

std::shared_ptr<TVKPartner> TVKPartnerViewController::selectedPartner() const {
    const auto object = selectedItem().isNull() ? nullptr : tvk_existingObjectWithId(m_context, selectedItem());
    if (const auto share = std::dynamic_pointer_cast<TVKPartnerShare>(object)) return share->partner();
    return std::dynamic_pointer_cast<TVKPartner>(object);
}

void TVKPartnerViewController::selectionChanged() {
    if (!m_splitField) return;
    const auto share = selectedShare();
    const bool simple = share && share->isSimpleSplit();
    m_splitField->setEnabled(simple);
    m_splitField->setText(share ? share->percentSummary() : QString());
    if (m_addShareButton) m_addShareButton->setEnabled(bool(selectedPartner()));
}

void TVKPartnerViewController::save() {
    platform::Error error;
    if (!tvk_saveWithParent(m_context, &error))
        qWarning("The partners could not be saved: %s", qPrintable(error.localizedDescription()));
}

void TVKPartnerViewController::addPartner() {
    const auto partner = partner_shares::addPartner(m_account, m_context);
    if (!partner) return;
    tvk_obtainPermanentIdsForObjects(m_context, {partner});
    save();
    reloadData();
    selectItem(partner->objectId());
}

void TVKPartnerViewController::addPartnerShare() {
    const auto partner = selectedPartner();
    if (!partner) return;
    const auto candidates = partner_shares::candidateProducts(partner);
    if (candidates.size() == 1) {
        addSharesForProducts(candidates);
        return;
    }
    if (candidates.isEmpty()) return;
    if (!m_addShare) m_addShare = std::make_unique<TVKAddPartnerShareViewController>();
    QPointer<TVKPartnerViewController> self(this);
    m_addShare->setAddShareCallback([self](const std::optional<QList<std::shared_ptr<TVKProduct>>>& products) {
        if (!self) return;
        if (self->m_addSharePopover) self->m_addSharePopover->hide();
        if (products) self->addSharesForProducts(*products);
    });
    m_addShare->setProductList(candidates);
    if (!m_addSharePopover) {
        m_addSharePopover = new TVKPopover(m_view);
        m_addSharePopover->setContentWidget(m_addShare->view());
        m_addSharePopover->setContentSize(QSize(300, 340));
    }
    QWidget* anchor = m_addShareButton ? static_cast<QWidget*>(m_addShareButton) : m_view.data();
    if (anchor) m_addSharePopover->showRelativeToRect(anchor->rect(), anchor, Qt::TopEdge);
}

void TVKPartnerViewController::addSharesForProducts(const QList<std::shared_ptr<TVKProduct>>& products) {
    const auto partner = selectedPartner();
    if (!partner || products.isEmpty()) return;
    std::shared_ptr<TVKPartnerShare> last;
    ManagedObjectList made;
    for (const auto& product : products) {
        last = partner_shares::addShare(partner, product, platform::Date::now(), m_context);
        if (!last) continue;
        made << last;
        for (const auto& split : last->splits()) made << split;
    }
    tvk_obtainPermanentIdsForObjects(m_context, made);
    save();
    reloadData();
    if (last) selectItem(last->objectId());
}

bool TVKPartnerViewController::setSplitText(const QString& text) {
    const auto share = selectedShare();
    const auto value = partner_shares::parseSplitValue(text);
    const bool applied = share && value && partner_shares::setSimpleSplitValue(share, *value);
    if (applied) save();
    if (m_splitField) m_splitField->setText(share ? share->percentSummary() : QString());
    if (applied) reloadData();
    return applied;
}
