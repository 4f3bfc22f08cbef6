#include "desktop/modules/finances/partners_screen.h"

#include "common/model/entities/entity_classes.h"
#include "desktop/kit/popover.h"
#include "desktop/kit/silk_form_container.h"
#include "desktop/modules/finances/add_share_popover.h"
#include "desktop/shell/screen_save.h"
#include "desktop/shell/alerts.h"
#include "desktop/modules/finances/partner_shares.h"
#include "desktop/modules/finances/partner_splits_editor.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/user_defaults.h"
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

using platform::store::ObjectId;

namespace {
constexpr int kIdRole = Qt::UserRole + 1;
const char* const kFields[][2] = {{"contactName", QT_TRANSLATE_NOOP("TVKPartnerViewController", "Contact")},
                                  {"phoneNumber", QT_TRANSLATE_NOOP("TVKPartnerViewController", "Phone")},
                                  {"email", QT_TRANSLATE_NOOP("TVKPartnerViewController", "Email")},
                                  {"taxId", QT_TRANSLATE_NOOP("TVKPartnerViewController", "Tax ID")}};

QString fieldValue(const std::shared_ptr<TVKPartner>& partner, const QString& field) {
    if (!partner) return {};
    if (field == QLatin1String("contactName")) return partner->contactName();
    if (field == QLatin1String("phoneNumber")) return partner->phoneNumber();
    if (field == QLatin1String("email")) return partner->email();
    if (field == QLatin1String("taxId")) return partner->taxId();
    return partner->name();
}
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
                                                   std::shared_ptr<Alerts> alerts, QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_defaults(defaults),
      m_alerts(alerts ? std::move(alerts) : std::make_shared<Alerts>()) {
    m_splits = std::make_unique<TVKPartnerSplitsEditor>(m_context, m_alerts);
    if (!m_context) return;
    QPointer<TVKPartnerViewController> self(this);
    // Partners, shares, splits, the partner payments that the Reconcile tab writes and
    // the store payments change the sums: gather a burst of changes into one reload.
    m_changeToken = platform::NotificationCenter::defaultCenter().addObserver(
        platform::store::ObjectsDidChangeNotification, m_context.get(), [self](const platform::Notification& n) {
            if (!self || self->m_reloadQueued) return;
            const auto change = platform::store::objectsDidChangeOf(n);
            if (!change) return;
            bool relevant = false;
            for (const auto* list : {&change->inserted, &change->updated, &change->deleted})
                for (const auto& object : *list) {
                    const QString name = object->entity() ? object->entity()->name() : QString();
                    relevant = relevant || name.startsWith(QLatin1String("TVKPartner")) ||
                               name == QLatin1String("TVKPayment");
                }
            if (!relevant) return;
            self->m_reloadQueued = true;
            QTimer::singleShot(0, self.data(), [self] {
                if (self && self->m_reloadQueued) self->reloadData();
            });
        });
    connect(m_splits.get(), &TVKPartnerSplitsEditor::splitsChanged, this, [this] {
        // The split summary and the sums follow on the next reload.
        m_reloadQueued = true;
        QPointer<TVKPartnerViewController> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_reloadQueued) self->reloadData();
        });
    });
}

TVKPartnerViewController::~TVKPartnerViewController() {
    if (m_addSharePopover) delete m_addSharePopover.data();
    if (m_overlay && !m_overlay->parent()) delete m_overlay.data();
    if (m_view && !m_view->parent()) delete m_view.data();
    m_tree = nullptr;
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

QLineEdit* TVKPartnerViewController::splitField() const { return m_splits->simpleField(); }

QWidget* TVKPartnerViewController::view() {
    if (!m_view) {
        m_view = new QWidget;
        m_view->setAccessibleName(tr("Partners"));
        auto* row = new QHBoxLayout(m_view);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(12);

        auto* left = new QVBoxLayout;
        m_tree = new QTreeWidget;
        m_tree->setAccessibleName(tr("Partners and Shares"));
        m_tree->setHeaderLabels({tr("Name"), tr("Contact"), tr("Split"), tr("Owed"), tr("Paid")});
        m_tree->header()->setSectionResizeMode(QHeaderView::Stretch);
        for (int column : {2, 3, 4}) m_tree->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        m_tree->header()->setMinimumSectionSize(70);
        m_tree->header()->setStretchLastSection(false);
        m_tree->setStyleSheet(QStringLiteral("QTreeView::item { height: 24px; }"));
        left->addWidget(m_tree);
        auto* bar = new QHBoxLayout;
        auto button = [&](const QString& title) {
            auto* b = new QPushButton(title);
            b->setAccessibleName(title);
            bar->addWidget(b);
            return b;
        };
        auto* addPartnerButton = button(tr("Add Partner"));
        m_deletePartnerButton = button(tr("Delete Partner"));
        bar->addSpacing(12);
        m_addShareButton = button(tr("Add Share"));
        m_removeShareButton = button(tr("Remove Share"));
        bar->addStretch();
        left->addLayout(bar);
        row->addLayout(left, 1);

        auto* right = new QVBoxLayout;
        m_form = new SilkFormContainer;
        m_form->setAccessibleName(tr("Partner Details"));
        QPointer<TVKPartnerViewController> self(this);
        m_form->setTitleChanged([self](const QString& text) {
            if (self) self->setPartnerField(QStringLiteral("name"), text);
        });
        for (const auto& field : kFields) {
            const QString name = QString::fromLatin1(field[0]);
            m_form->addFormField(name, QCoreApplication::translate("TVKPartnerViewController", field[1]),
                                 [self, name](const QString& text) {
                                     if (self) self->setPartnerField(name, text);
                                 });
        }
        right->addWidget(m_form);
        auto* splitsTitle = new QLabel(tr("Revenue Split"));
        QFont bold = splitsTitle->font();
        bold.setBold(true);
        splitsTitle->setFont(bold);
        right->addSpacing(8);
        right->addWidget(splitsTitle);
        right->addWidget(m_splits->view(), 1);
        auto* rightPanel = new QWidget;
        rightPanel->setLayout(right);
        right->setContentsMargins(0, 0, 0, 0);
        // Wide enough for an email address in the form's two columns.
        rightPanel->setFixedWidth(540);
        row->addWidget(rightPanel);

        connect(addPartnerButton, &QPushButton::clicked, this, &TVKPartnerViewController::addPartner);
        connect(m_deletePartnerButton, &QPushButton::clicked, this, &TVKPartnerViewController::deletePartner);
        connect(m_addShareButton, &QPushButton::clicked, this, &TVKPartnerViewController::addPartnerShare);
        connect(m_removeShareButton, &QPushButton::clicked, this, &TVKPartnerViewController::removePartnerShare);
        connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] {
            if (m_reloading) return;
            selectionChanged();
            storeSelection();
        });
        reloadData();
    }
    return m_view;
}

QString TVKPartnerViewController::key(const QString& format) const {
    return format.arg(m_account ? m_account->uuid() : QString());
}

void TVKPartnerViewController::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    if (account != m_account) m_defaultsLoaded = false;
    m_account = account;
    reloadData();
}

void TVKPartnerViewController::reloadData() {
    ++m_reloadCount;
    m_reloadQueued = false;
    if (!m_view || !m_tree) return;
    const ObjectId kept = selectedItem();
    m_reloading = true;
    m_tree->clear();
    m_sums.clear();
    auto partners = m_account ? m_account->partners() : QList<std::shared_ptr<TVKPartner>>();
    std::stable_sort(partners.begin(), partners.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    for (const auto& partner : partners) {
        const partners::Sums sums = partners::sumsForPartner(partner, converter());
        m_sums.insert(partner->objectId(), sums);
        QStringList contact;
        for (const QString& part : {partner->contactName(), partner->email(), partner->phoneNumber()})
            if (!part.isEmpty()) contact << part;
        auto* row = new QTreeWidgetItem(m_tree, {partner->name(), contact.join(QStringLiteral(", ")), QString(),
                                                 converter().currencyStringFromNumber(sums.owed),
                                                 converter().currencyStringFromNumber(sums.paid)});
        row->setData(0, kIdRole, QVariant::fromValue(partner->objectId()));
        // Share rows, and a heading row for an app whose in-app purchases are shared
        // but which is not shared itself; in product order.
        struct Line {
            std::shared_ptr<TVKProduct> product;
            std::shared_ptr<TVKPartnerShare> share;
        };
        QList<Line> lines;
        QList<std::shared_ptr<TVKProduct>> shared;
        for (const auto& share : partner->shares()) shared << share->product();
        for (const auto& share : partner->shares()) {
            lines << Line{share->product(), share};
            const auto parent = share->product() ? share->product()->parent() : nullptr;
            if (parent && !shared.contains(parent)) {
                shared << parent;
                lines << Line{parent, nullptr};
            }
        }
        std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
            if (!a.product || !b.product) return bool(b.product);
            return a.product->compare(b.product) < 0;
        });
        for (const Line& line : lines) {
            const QString name = line.product ? line.product->nameToDisplay() : QString();
            auto* child = new QTreeWidgetItem(row, {line.product && line.product->isInAppPurchase() && line.share
                                                        ? QStringLiteral("    ") + name
                                                        : name,
                                                    QString(), line.share ? line.share->percentSummary() : QString()});
            if (line.share) {
                child->setData(0, kIdRole, QVariant::fromValue(line.share->objectId()));
            } else {
                // A heading: selectable, but with no share to edit or remove.
                child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                QFont font = child->font(0);
                font.setItalic(true);
                child->setFont(0, font);
            }
        }
        row->setExpanded(true);
    }
    m_reloading = false;
    if (!m_defaultsLoaded && m_account) {
        restoreSelection();
        m_defaultsLoaded = true;
    } else if (!kept.isNull()) {
        m_reloading = true;
        selectItem(kept);
        m_reloading = false;
    }
    selectionChanged();
}

void TVKPartnerViewController::selectItem(const ObjectId& item) {
    view();
    if (item.isNull()) return;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->data(0, kIdRole).value<ObjectId>() == item) {
            m_tree->setCurrentItem(*it);
            return;
        }
}

// The highlighted row: the tree's current row alone may be one nobody chose.
QTreeWidgetItem* TVKPartnerViewController::selectedRow() const {
    const auto rows = m_tree ? m_tree->selectedItems() : QList<QTreeWidgetItem*>();
    return rows.isEmpty() ? nullptr : rows.first();
}

ObjectId TVKPartnerViewController::selectedItem() const {
    if (!m_view || !m_tree || !selectedRow()) return {};
    const auto selected = m_selected.lock();
    if (selected && selected->context() && !selected->isDeleted()) return selected->objectId();
    return selectedRow()->data(0, kIdRole).value<ObjectId>();
}

std::shared_ptr<TVKPartnerShare> TVKPartnerViewController::selectedShare() const {
    const ObjectId id = selectedItem();
    return id.isNull() ? nullptr : std::dynamic_pointer_cast<TVKPartnerShare>(tvk_existingObjectWithId(m_context, id));
}

std::shared_ptr<TVKPartner> TVKPartnerViewController::selectedPartner() const {
    const auto object = selectedItem().isNull() ? nullptr : tvk_existingObjectWithId(m_context, selectedItem());
    if (const auto share = std::dynamic_pointer_cast<TVKPartnerShare>(object)) return share->partner();
    if (const auto partner = std::dynamic_pointer_cast<TVKPartner>(object)) return partner;
    // A heading row belongs to the partner above it.
    if (QTreeWidgetItem* row = selectedRow(); row && row->parent())
        return std::dynamic_pointer_cast<TVKPartner>(
            tvk_existingObjectWithId(m_context, row->parent()->data(0, kIdRole).value<ObjectId>()));
    return nullptr;
}

void TVKPartnerViewController::selectionChanged() {
    if (!m_form) return;
    const ObjectId id = selectedRow() ? selectedRow()->data(0, kIdRole).value<ObjectId>() : ObjectId();
    m_selected = id.isNull() ? nullptr : tvk_existingObjectWithId(m_context, id);
    const auto partner = selectedPartner();
    const auto share = selectedShare();
    m_form->setTitle(partner && !partner->name().isEmpty() ? partner->name() : tr("No partner selected"));
    for (const auto& field : kFields) {
        const QString name = QString::fromLatin1(field[0]);
        m_form->setValue(fieldValue(partner, name), name);
    }
    m_form->setEditable(bool(partner));
    m_deletePartnerButton->setEnabled(bool(partner));
    m_addShareButton->setEnabled(partner && !partner_shares::candidateProducts(partner).isEmpty());
    m_removeShareButton->setEnabled(bool(share));
    m_splits->setShare(share);
    updateFigures();
}

void TVKPartnerViewController::updateFigures() {
    const auto partner = selectedPartner();
    if (!partner) {
        m_revenueTitle = m_revenueString = m_unitsTitle = m_unitsString = QString(QLatin1String(""));
    } else {
        const partners::Sums sums = m_sums.value(partner->objectId());
        m_revenueTitle = tr("owed partner");
        m_unitsTitle = tr("paid partner");
        m_revenueString = converter().currencyStringFromNumber(sums.owed);
        m_unitsString = converter().currencyStringFromNumber(sums.paid);
    }
    emit figuresChanged();
}

void TVKPartnerViewController::storeSelection() {
    if (!m_defaultsLoaded || !m_account) return;
    auto store = [this](const QString& format, const platform::store::ManagedObjectPtr& object) {
        if (object && !object->objectId().isTemporary())
            m_defaults.setValue(key(format), object->objectId().uriRepresentation());
        else
            m_defaults.remove(key(format));
    };
    store(kSelectedPartnerKey, selectedPartner());
    store(kSelectedShareKey, selectedShare());
}

void TVKPartnerViewController::restoreSelection() {
    auto stored = [this](const QString& format) -> platform::store::ManagedObjectPtr {
        const QString uri = m_defaults.stringForKey(key(format));
        if (uri.isEmpty()) return nullptr;
        return tvk_existingObjectWithId(m_context, tvk_managedObjectIDForURIRepresentation(m_context, uri));
    };
    const auto partner = std::dynamic_pointer_cast<TVKPartner>(stored(kSelectedPartnerKey));
    if (!partner) return;
    m_reloading = true;
    selectItem(partner->objectId());
    const auto share = std::dynamic_pointer_cast<TVKPartnerShare>(stored(kSelectedShareKey));
    if (share && share->partner() == partner) selectItem(share->objectId());
    m_reloading = false;
}

void TVKPartnerViewController::save() {
    QPointer<TVKPartnerViewController> self(this);
    screens::saveOrReport(m_context, m_alerts, m_view, [self] {
        if (self) self->reloadData();
    });
}

void TVKPartnerViewController::confirm(const QString& message, const QString& informative,
                                       std::function<void()> action) {
    Alert alert;
    alert.message = message;
    alert.information = informative;
    alert.buttons = {tr("Delete"), tr("Cancel")};
    alert.style = Alert::Style::Critical;
    m_alerts->show(m_view, alert, [action](int button) {
        if (button == 0) action();
    });
}

void TVKPartnerViewController::addPartner() {
    const auto partner = partner_shares::addPartner(m_account, m_context);
    if (!partner) return;
    tvk_obtainPermanentIdsForObjects(m_context, {partner});
    save();
    reloadData();
    selectItem(partner->objectId());
}

void TVKPartnerViewController::deletePartner() {
    const auto partner = selectedPartner();
    if (!partner) return;
    QPointer<TVKPartnerViewController> self(this);
    auto remove = [self, partner] {
        if (!self || partner->isDeleted()) return;
        platform::Error error;
        if (!tvk_delete(partner, &error)) {
            self->m_alerts->presentError(self->m_view, error);
            return;
        }
        self->save();
        self->reloadData();
        self->storeSelection();
    };
    if (!partner->hasPaidObligations()) {
        remove();
        return;
    }
    confirm(tr("This partner has historical payments. "),
            tr("Deleting the partner will delete all associated payments to this partner. This action is not "
               "undoable."),
            remove);
}

void TVKPartnerViewController::removePartnerShare() {
    const auto share = selectedShare();
    if (!share) return;
    QPointer<TVKPartnerViewController> self(this);
    auto remove = [self, share] {
        if (!self || share->isDeleted()) return;
        const auto partner = share->partner();
        platform::Error error;
        if (!tvk_delete(share, &error)) {
            self->m_alerts->presentError(self->m_view, error);
            return;
        }
        self->save();
        self->reloadData();
        if (partner) self->selectItem(partner->objectId());
    };
    if (!share->hasPayments()) {
        remove();
        return;
    }
    confirm(tr("Your partner has historical payments for this product."),
            tr("Deleting this partner arrangement will delete all associated payments to your partner for this "
               "product. This action is not undoable."),
            remove);
}

void TVKPartnerViewController::setPartnerField(const QString& field, const QString& text) {
    const auto partner = selectedPartner();
    if (!partner || fieldValue(partner, field) == text) return;
    if (field == QLatin1String("name")) partner->setName(text);
    else if (field == QLatin1String("contactName")) partner->setContactName(text);
    else if (field == QLatin1String("phoneNumber")) partner->setPhoneNumber(text);
    else if (field == QLatin1String("email")) partner->setEmail(text);
    else if (field == QLatin1String("taxId")) partner->setTaxId(text);
    else return;
    save();
    reloadData();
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
    // Only candidates get a share: never a second share of one product, nor one of a
    // hidden or removed product.
    QList<std::shared_ptr<TVKProduct>> candidates = partner_shares::candidateProducts(partner);
    for (const auto& product : products) {
        if (!candidates.removeOne(product)) continue;
        last = partner_shares::addShare(partner, product, platform::Clock::current().now(), m_context);
        if (!last) continue;
        made << last;
        for (const auto& split : last->splits()) made << split;
    }
    tvk_obtainPermanentIdsForObjects(m_context, made);
    save();
    reloadData();
    if (last) selectItem(last->objectId());
}

bool TVKPartnerViewController::setSplitText(const QString& text) { return m_splits->setSimpleSplitValue(text); }
