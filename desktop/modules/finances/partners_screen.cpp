/*
 * Builds the tab's widgets on first use and moves data between them and the model. A reload
 * travels from the model through fillTree to showSelection; a click in the tree travels through
 * rowSelected into the model and then to showSelection, so both paths fill the form, the buttons
 * and the splits editor from the model's selection. Form edits go straight to the model, and
 * deletions pass through confirm when recorded payments would go too. m_filling keeps the two
 * directions apart: selection signals are ignored while the tree is rebuilt. view() has to run
 * before the tree and form exist; fillTree and showSelection do nothing until then.
 */
#include "desktop/modules/finances/partners_screen.h"

#include "common/model/entities/entity_classes.h"
#include "desktop/kit/popover.h"
#include "desktop/kit/silk_form_container.h"
#include "desktop/modules/finances/add_share_popover.h"
#include "desktop/modules/finances/partner_splits_editor.h"
#include "desktop/shell/alerts.h"
#include "common/money/currency_converter.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

using platform::store::ObjectId;

namespace {
// Column 0 of a partner or share row holds its object id under this role. A heading row has
// nothing there, which reads back as a null id.
constexpr int kIdRole = Qt::UserRole + 1;
// Each pair is the key the model and the form share for a field, and its label. The macro only
// marks the label for translation; buildView translates it under the same context name, so the two
// names must stay equal.
const char* const kFields[][2] = {{"contactName", QT_TRANSLATE_NOOP("TVKPartnerViewController", "Contact")},
                                  {"phoneNumber", QT_TRANSLATE_NOOP("TVKPartnerViewController", "Phone")},
                                  {"email", QT_TRANSLATE_NOOP("TVKPartnerViewController", "Email")},
                                  {"taxId", QT_TRANSLATE_NOOP("TVKPartnerViewController", "Tax ID")}};

// The details panel asks for its full width and gives it up, down to its least, when
// the window is narrow: the tree and its buttons keep theirs.
class DetailsPanel : public QWidget {
public:
    // Only the width is fixed; the height still comes from the layout inside.
    QSize sizeHint() const override { return {TVKPartnerViewController::kDetailsWidth, QWidget::sizeHint().height()}; }
    QSize minimumSizeHint() const override {
        return {TVKPartnerViewController::kLeastDetailsWidth, QWidget::minimumSizeHint().height()};
    }
};

// A scroll area asks for its panel's whole width (a plain one caps its wish by the font).
class DetailsScroller : public QScrollArea {
public:
    QSize sizeHint() const override { return {TVKPartnerViewController::kDetailsWidth, QScrollArea::sizeHint().height()}; }
};
}  // namespace

TVKPartnerViewController::TVKPartnerViewController(ManagedObjectContextPtr context, platform::UserDefaults& defaults,
                                                   std::shared_ptr<Alerts> alerts, QObject* parent)
    : QObject(parent), m_model(std::make_unique<TVKPartnersModel>(std::move(context), defaults, std::move(alerts))) {
    // The constructor's own context and alerts were moved into the model above, so the editor has
    // to take them from there.
    m_splits = std::make_unique<TVKPartnerSplitsEditor>(m_model->context(), m_model->alerts());
    // The rows come first: showSelection then describes the selection the rebuilt tree highlights.
    connect(m_model.get(), &TVKPartnersModel::reloaded, this, [this] {
        fillTree();
        showSelection();
    });
    connect(m_model.get(), &TVKPartnersModel::figuresChanged, this, &TVKPartnerViewController::figuresChanged);
    // The split summary and the sums follow on the next reload.
    connect(m_splits.get(), &TVKPartnerSplitsEditor::splitsChanged, m_model.get(), &TVKPartnersModel::queueReload);
}

// A view or overlay that was given a parent is left to that parent; only parentless ones are
// deleted here. The guarded pointers read null when a widget has already been destroyed elsewhere,
// so nothing is deleted twice.
TVKPartnerViewController::~TVKPartnerViewController() {
    if (m_addSharePopover) delete m_addSharePopover.data();
    if (m_overlay && !m_overlay->parent()) delete m_overlay.data();
    if (m_view && !m_view->parent()) delete m_view.data();
    m_tree = nullptr;
}

QTreeWidget* TVKPartnerViewController::tree() const { return m_tree; }
SilkFormContainer* TVKPartnerViewController::form() const { return m_form; }

QWidget* TVKPartnerViewController::overlayView() {
    if (!m_overlay) m_overlay = new QWidget;
    return m_overlay;
}

QLineEdit* TVKPartnerViewController::splitField() const { return m_splits->simpleField(); }

QWidget* TVKPartnerViewController::view() {
    if (!m_view) {
        buildView();
        m_model->setAlertAnchor(m_view);
        // Showing starts the loading, so it comes after buildView: the reloaded signal then finds
        // a tree and a form to fill.
        m_model->setShown(true);
    }
    return m_view;
}

void TVKPartnerViewController::buildView() {
    m_view = new QWidget;
    m_view->setAccessibleName(tr("Partners"));
    auto* row = new QHBoxLayout(m_view);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(12);

    auto* left = new QVBoxLayout;
    m_tree = new QTreeWidget;
    m_tree->setAccessibleName(tr("Partners and Shares"));
    m_tree->setHeaderLabels({tr("Name"), tr("Contact"), tr("Split"), tr("Owed"), tr("Paid")});
    // Every column stretches at first, then the last three are fitted to their contents, which
    // leaves Name and Contact to share the remaining width.
    m_tree->header()->setSectionResizeMode(QHeaderView::Stretch);
    for (int column : {2, 3, 4}) m_tree->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_tree->header()->setMinimumSectionSize(70);
    // Without this the header would widen Paid to fill the row, whatever its resize mode says.
    m_tree->header()->setStretchLastSection(false);
    m_tree->setStyleSheet(QStringLiteral("QTreeView::item { height: 24px; }"));
    left->addWidget(m_tree);
    auto* bar = new QHBoxLayout;
    // Adds each button to the bar at once, so the order of the calls is the order on screen.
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
    TVKPartnersModel* model = m_model.get();
    m_form->setTitleChanged([model](const QString& text) { model->setPartnerField(QStringLiteral("name"), text); });
    // One key serves as both the form field's name and the model's field, so showSelection can
    // fill the same rows by walking kFields again.
    for (const auto& field : kFields) {
        const QString name = QString::fromLatin1(field[0]);
        m_form->addFormField(name, QCoreApplication::translate("TVKPartnerViewController", field[1]),
                             [model, name](const QString& text) { model->setPartnerField(name, text); });
    }
    right->addWidget(m_form);
    auto* splitsTitle = new QLabel(tr("Revenue Split"));
    QFont bold = splitsTitle->font();
    bold.setBold(true);
    splitsTitle->setFont(bold);
    right->addSpacing(8);
    right->addWidget(splitsTitle);
    right->addWidget(m_splits->view(), 1);
    auto* rightPanel = new DetailsPanel;
    rightPanel->setLayout(right);
    right->setContentsMargins(0, 0, 0, 0);
    // The form keeps its rows' height; the splits take what is left below it.
    m_form->setMinimumHeight(m_form->sizeHint().height());
    // Wide enough for an email address in the form's two columns where there is room.
    rightPanel->setMaximumWidth(kDetailsWidth);
    // Where the window is too small even so, the details scroll rather than squeeze.
    auto* details = new DetailsScroller;
    details->setFrameShape(QFrame::NoFrame);
    // The panel follows the viewport's width between its least and greatest: a viewport 450 wide
    // lays it out at 450, while one 370 wide keeps it at 380 and scrolls sideways.
    details->setWidgetResizable(true);
    details->setWidget(rightPanel);
    // Setting a scroll area's widget turns on that widget's background fill, so the panel's fill
    // has to be switched off after setWidget, not before.
    details->viewport()->setAutoFillBackground(false);
    rightPanel->setAutoFillBackground(false);
    details->setMinimumWidth(kLeastDetailsWidth);
    details->setMaximumWidth(kDetailsWidth);
    row->addWidget(details);

    connect(addPartnerButton, &QPushButton::clicked, this, &TVKPartnerViewController::addPartner);
    connect(m_deletePartnerButton, &QPushButton::clicked, this, &TVKPartnerViewController::deletePartner);
    connect(m_addShareButton, &QPushButton::clicked, this, &TVKPartnerViewController::addPartnerShare);
    connect(m_removeShareButton, &QPushButton::clicked, this, &TVKPartnerViewController::removePartnerShare);
    // Clearing and refilling the tree changes its selection too. Without the flag, a reload would
    // report an empty selection to the model and lose the one it is about to restore.
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!m_filling) rowSelected();
    });
}

void TVKPartnerViewController::fillTree() {
    if (!m_tree) return;
    m_filling = true;
    m_tree->clear();
    const CurrencyConverter& converter = m_model->converter();
    for (const partners::PartnerLine& line : m_model->lines()) {
        auto* row =
            new QTreeWidgetItem(m_tree, {line.name, line.contact, QString(), converter.currencyStringFromNumber(line.sums.owed),
                                         converter.currencyStringFromNumber(line.sums.paid)});
        row->setData(0, kIdRole, QVariant::fromValue(line.partner));
        for (const partners::ShareLine& share : line.shares) {
            // Owed and Paid stay empty on child rows, since the sums are kept per partner. The
            // leading spaces set an in-app purchase apart from the apps beside it.
            auto* child = new QTreeWidgetItem(
                row, {share.indented ? QStringLiteral("    ") + share.name : share.name, QString(), share.split});
            if (!share.isHeading()) {
                child->setData(0, kIdRole, QVariant::fromValue(share.share));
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
    // The highlight is restored from the model by id while m_filling is still set, so it is not
    // sent back as a new choice. A selected heading has no id to look up, so no row is highlighted
    // for it.
    if (QTreeWidgetItem* selected = m_model->hasSelection() ? rowOfItem(m_model->selectedItem()) : nullptr)
        m_tree->setCurrentItem(selected);
    m_filling = false;
}

QTreeWidgetItem* TVKPartnerViewController::rowOfItem(const ObjectId& item) const {
    // Heading rows read back as null ids, so a null item would otherwise find the first heading.
    if (!m_tree || item.isNull()) return nullptr;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->data(0, kIdRole).value<ObjectId>() == item) return *it;
    return nullptr;
}

void TVKPartnerViewController::selectItem(const ObjectId& item) {
    // Builds the tree if need be. Making the row current then runs rowSelected through the tree's
    // signal, which is how the model learns of it; an id that is not listed leaves the selection
    // as it was.
    view();
    if (QTreeWidgetItem* row = rowOfItem(item)) m_tree->setCurrentItem(row);
}

// The highlighted row, as the person chose it: the tree's current row alone may be
// one nobody chose.
void TVKPartnerViewController::rowSelected() {
    const auto rows = m_tree->selectedItems();
    QTreeWidgetItem* row = rows.isEmpty() ? nullptr : rows.first();
    const ObjectId item = row ? row->data(0, kIdRole).value<ObjectId>() : ObjectId();
    // A top-level row is its own partner and a child takes its parent's id. Partner P gives (P,
    // P), its share S gives (S, P), a heading under P gives (null, P), and no row gives two nulls.
    const ObjectId partner = !row ? ObjectId() : row->parent() ? row->parent()->data(0, kIdRole).value<ObjectId>() : item;
    m_model->select(item, partner);
    showSelection();
}

void TVKPartnerViewController::showSelection() {
    if (!m_form) return;
    const auto partner = m_model->selectedPartner();
    const auto share = m_model->selectedShare();
    m_form->setTitle(partner && !partner->name().isEmpty() ? partner->name() : tr("No partner selected"));
    for (const auto& field : kFields) {
        const QString name = QString::fromLatin1(field[0]);
        m_form->setValue(TVKPartnersModel::partnerField(partner, name), name);
    }
    m_form->setEditable(bool(partner));
    m_deletePartnerButton->setEnabled(bool(partner));
    // Once no candidate product is left for the partner there is nothing to add, so the button
    // goes grey.
    m_addShareButton->setEnabled(partner && !m_model->candidateProducts().isEmpty());
    m_removeShareButton->setEnabled(bool(share));
    // The share is handed over even when it is null, so the editor does not keep the share of an
    // earlier selection.
    m_splits->setShare(share);
}

void TVKPartnerViewController::confirm(const QString& message, const QString& informative, std::function<void()> action) {
    Alert alert;
    alert.message = message;
    alert.information = informative;
    alert.buttons = {tr("Delete"), tr("Cancel")};
    alert.style = Alert::Style::Critical;
    // The answer is the button's index in the list above: 0 is Delete, and any other answer leaves
    // everything in place. Reordering the buttons would change what runs.
    m_model->alerts()->show(m_view, alert, [action](int button) {
        if (button == 0) action();
    });
}

void TVKPartnerViewController::deletePartner() {
    // The partner is held from before the question, so the answer applies to the one asked about
    // even if the selection has moved on. The guarded model pointer makes a late answer do nothing
    // once the model is gone.
    const auto partner = selectedPartner();
    if (!partner) return;
    QPointer<TVKPartnersModel> model(m_model.get());
    auto remove = [model, partner] {
        if (model) model->deletePartner(partner);
    };
    if (!m_model->deletingSelectedPartnerTakesPayments()) {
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
    QPointer<TVKPartnersModel> model(m_model.get());
    // Holds the share and guards the model as deletePartner does, for the same reasons.
    auto remove = [model, share] {
        if (model) model->removePartnerShare(share);
    };
    if (!m_model->removingSelectedShareTakesPayments()) {
        remove();
        return;
    }
    confirm(tr("Your partner has historical payments for this product."),
            tr("Deleting this partner arrangement will delete all associated payments to your partner for this "
               "product. This action is not undoable."),
            remove);
}

void TVKPartnerViewController::addPartnerShare() {
    if (!selectedPartner()) return;
    const auto candidates = m_model->candidateProducts();
    if (candidates.size() == 1) {
        addSharesForProducts(candidates);
        return;
    }
    if (candidates.isEmpty()) return;
    if (!m_addShare) m_addShare = std::make_unique<TVKAddPartnerShareViewController>();
    QPointer<TVKPartnerViewController> self(this);
    // An answer without a list closes the pop-over and adds nothing. The guarded pointer covers an
    // answer that comes after this controller is gone.
    m_addShare->setAddShareCallback([self](const std::optional<QList<std::shared_ptr<TVKProduct>>>& products) {
        if (!self) return;
        if (self->m_addSharePopover) self->m_addSharePopover->hide();
        if (products) self->addSharesForProducts(*products);
    });
    // The controller and its pop-over are reused, but the candidates depend on the partner and the
    // shares already made, so the list is set again on each opening.
    m_addShare->setProductList(candidates);
    if (!m_addSharePopover) {
        m_addSharePopover = new TVKPopover(m_view);
        m_addSharePopover->setAccessibleName(tr("Add Share"));
        m_addSharePopover->setContentWidget(m_addShare->view());
        m_addSharePopover->setContentSize(QSize(300, 340));
    }
    // The pop-over hangs from the button, or from the whole view if the button is gone; with
    // neither, it is not shown.
    QWidget* anchor = m_addShareButton ? static_cast<QWidget*>(m_addShareButton) : m_view.data();
    if (anchor) m_addSharePopover->showRelativeToRect(anchor->rect(), anchor, Qt::TopEdge);
}

bool TVKPartnerViewController::setSplitText(const QString& text) { return m_splits->setSimpleSplitValue(text); }
