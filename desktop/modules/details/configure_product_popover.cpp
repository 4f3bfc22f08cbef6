/*
 * Builds the pop-over's widgets over a TVKConfigureProductModel and keeps them in step with it.
 * view() makes the widget tree once, showPopoverRelativeToRect() puts it in a pop-over, and
 * closing that saves. The product has to be set before view(), which reads its name, icon,
 * country, visibility and partners while building. Competitor rows are instead rebuilt from the
 * model after each change, and sizeSections() then fits the two sections when their number may
 * have changed. Edits, store answers and refused saves all come back through reloadCompetitors().
 */
#include "desktop/modules/details/configure_product_popover.h"

#include "desktop/kit/popover.h"
#include "desktop/kit/theme/colors.h"
#include "desktop/modules/analysis/tvk_competitive_product_url_formatter.h"
#include "desktop/modules/details/details_rules.h"
#include "desktop/modules/details/product_list_controller.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/module.h"
#include "desktop/shell/screen_save.h"

#include "common/catalogue/store_front.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_partner.h"
#include "common/model/tvk_partner_share.h"
#include "common/model/tvk_product.h"
#include "common/services/remote/remote_services.h"

#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/notification_center.h"
#include "platform/store/managed_object_context.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Left to itself, QLabel guesses the format and would render a name that holds markup as rich
    // text.
    label->setTextFormat(Qt::PlainText);  // names come from the store
    return label;
}

// A competitor row holds the competitor's value dictionary under this role.
constexpr int kCompetitorValueRole = Qt::UserRole + 1;

// A competitor row shows the name, but a person edits the store identifier: the
// editor starts from it, and the typed text goes back as the row's new value.
class CompetitorCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* field = qobject_cast<QLineEdit*>(editor))
            field->setText(m_formatter.editingStringForObjectValue(index.data(kCompetitorValueRole)));
        else QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* field = qobject_cast<QLineEdit*>(editor);
        if (!field) return QStyledItemDelegate::setModelData(editor, model, index);
        QVariant value;
        // A text the formatter rejects leaves the row as it was. An accepted value that differs
        // from the row's raises itemChanged, which view() turns into editCompetitor().
        if (m_formatter.getObjectValue(&value, field->text())) model->setData(index, value, kCompetitorValueRole);
    }

private:
    TVKCompetitiveProductUrlFormatter m_formatter;
};
}  // namespace

TVKConfigureProductController::TVKConfigureProductController(std::shared_ptr<Alerts> alerts)
    : m_model(std::make_unique<TVKConfigureProductModel>(std::move(alerts))) {
    // The model calls this at each question, so a lookup given to the controller later is used
    // without connecting anything again.
    m_model->setLookupSource([this] { return competitorLookup(); });
    connect(m_model.get(), &TVKConfigureProductModel::competitorsChanged, this, [this] { reloadCompetitors(); });
    connect(m_model.get(), &TVKConfigureProductModel::competitorMessageChanged, this, [this] { showCompetitorMessage(); });
    // Refused, the lists show again what the store holds.
    connect(m_model.get(), &TVKConfigureProductModel::saveRefused, this, [this] {
        reloadCompetitors();
        sizeSections(true);
    });
}

TVKConfigureProductController::~TVKConfigureProductController() {
    // The view is the pop-over's content once there is one, so just one of the two is deleted
    // here. deleteLater() lets an event still being handled by these widgets finish first.
    if (m_popover) m_popover->deleteLater();
    else if (m_view) m_view->deleteLater();
}

void TVKConfigureProductController::setProduct(const std::shared_ptr<TVKProduct>& product) {
    m_model->setProduct(product);
    // The heights are noted even before the sections exist, so that a later sizeSections()
    // animates from this product's heights and not from another's.
    m_partnerHeight = details::partnerSectionHeight(partnerCount());
    m_competitorHeight = details::competitorSectionHeight(int(sortedCompetitors().size()));
}

int TVKConfigureProductController::partnerCount() const { return product() ? int(product()->partnerShares().size()) : 0; }

// A null pointer means the clipboard's text; a given text is used as it is, even when empty. A
// competitor without an identifier opens for typing, one with an identifier is only scrolled to.
// Returns null when the model has no product or context to add to.
std::shared_ptr<TVKCompetitiveProduct> TVKConfigureProductController::addCompetitor(const QString* pasteboardText) {
    const QString text = pasteboardText ? *pasteboardText : QApplication::clipboard()->text();
    const auto competitor = m_model->addCompetitor(text);
    if (!competitor) return nullptr;
    const bool identified = !competitor->appleIdentifier().isEmpty();
    reloadCompetitors();
    sizeSections(true);
    // Sought after reloadCompetitors(), so that the number matches the rows now in the list. The
    // sort decides the place, which need not be the end, and a competitor that is not listed gives
    // -1.
    const int row = int(sortedCompetitors().indexOf(competitor));
    // -1 means that no row waits for typing.
    m_editingCompetitorRow = identified ? -1 : row;
    if (m_competitorList && row >= 0) {
        m_competitorList->scrollToItem(m_competitorList->item(row));
        if (m_editingCompetitorRow >= 0) m_competitorList->editItem(m_competitorList->item(row));
    }
    return competitor;
}

void TVKConfigureProductController::removeCompetitor(int row) {
    // Checked here as well as in the model, so that a call without a chosen row (-1) rebuilds and
    // animates nothing.
    if (row < 0 || row >= sortedCompetitors().size()) return;
    m_model->removeCompetitor(row);
    reloadCompetitors();
    sizeSections(true);
}

bool TVKConfigureProductController::isAnimating() const {
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

// The sections are fixed first, then the view shrinks or grows around them, and the pop-over takes
// its size from the view last. Each step is skipped while its widget does not exist, so this may
// be called before view() or before the first showing.
void TVKConfigureProductController::applyHeights(int partner, int competitor) {
    m_partnerHeight = partner;
    m_competitorHeight = competitor;
    if (m_partnerSection) m_partnerSection->setFixedHeight(partner);
    if (m_competitorSection) m_competitorSection->setFixedHeight(competitor);
    if (m_view) m_view->adjustSize();
    if (m_popover && m_view) m_popover->setContentSize(popoverContentSize());
}

QSize TVKConfigureProductController::popoverContentSize() const {
    // The layout's wish within the view's own limits (its width is fixed), so the
    // pop-over never cuts the view off.
    if (!m_view) return {};
    // With the width fixed at 340, the minimum and maximum widths are both 340, so a wish of 300
    // or 420 becomes 340 while the height follows the layout.
    return m_view->sizeHint().expandedTo(m_view->minimumSize()).boundedTo(m_view->maximumSize());
}

// Fits both sections to the present number of partners and competitors, at once or by animation.
// Unchanged heights are applied directly even when an animation is asked for.
void TVKConfigureProductController::sizeSections(bool animate) {
    const int partner = details::partnerSectionHeight(partnerCount());
    const int competitor = details::competitorSectionHeight(int(sortedCompetitors().size()));
    // A running animation is stopped where it stands, so two never drive the heights together and
    // the next one starts from the height reached.
    if (m_animation) m_animation->stop();
    if (!animate || (partner == m_partnerHeight && competitor == m_competitorHeight)) {
        applyHeights(partner, competitor);
        return;
    }
    // Copied because applyHeights() overwrites the members at each step; reading them inside the
    // callback would move the starting point along.
    const int oldPartner = m_partnerHeight, oldCompetitor = m_competitorHeight;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, this, [=, this](const QVariant& value) {
        const double f = value.toDouble();
        // From 60 to 87, half way gives 60 + 13.5, floored to 73. At f = 1 the sum is the target
        // itself, so the rounding leaves no error at the end.
        applyHeights(int(std::floor(oldPartner + f * (partner - oldPartner))),
                     int(std::floor(oldCompetitor + f * (competitor - oldCompetitor))));
    });
    m_animation = animation;
    // The animation deletes itself when it ends or is stopped, so each change of size makes a new
    // one.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Makes every competitor row again from the model, then asks about those without an icon. An
// answer emits competitorsChanged, which leads back here; the model's record of those already
// asked keeps this from going round without end when an answer brings no icon.
void TVKConfigureProductController::reloadCompetitors() {
    const auto competitors = sortedCompetitors();
    if (m_competitorList) {
        // itemChanged is ignored while this is set, so filling the list does not count as a
        // person's edit.
        m_reloading = true;
        m_competitorList->clear();
        const TVKCompetitiveProductUrlFormatter formatter;
        for (const auto& competitor : competitors) {
            const QVariantMap value = competitor->urlValue();
            QString title = formatter.stringForObjectValue(value);
            // The prompt is only the row's title. The editor starts from the value stored below,
            // so the prompt never becomes text to edit.
            if (title.isEmpty()) title = tr("Paste the store page address");
            auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(competitor->icon())), title);  // plain text
            item->setData(kCompetitorValueRole, value);
            item->setSizeHint(QSize(0, 26));
            item->setFlags(item->flags() | Qt::ItemIsEditable);
            m_competitorList->addItem(item);
        }
        m_reloading = false;
    }
    // Clearing the list drops the chosen row, so the row buttons are set anew.
    updateCompetitorRowButtons();
    // A competitor shown without its icon is asked about once.
    m_model->askAboutCompetitorsWithoutIcons();
}

QColor TVKConfigureProductController::graphColor() const {
    // A product without a colour of its own is shown in the palette's colour, which is also what
    // returns after a reset.
    return product() && !product()->graphColor().isEmpty() ? m_model->graphColor() : m_paletteColor;
}

// Safe to call before the buttons are made, when the list of buttons is still empty. currentRow()
// is -1 when no row is chosen.
void TVKConfigureProductController::updateCompetitorRowButtons() {
    const bool chosen = m_competitorList && m_competitorList->currentRow() >= 0;
    for (const QPointer<QPushButton>& button : std::as_const(m_competitorRowButtons))
        if (button) button->setEnabled(chosen);
}

TVKCompetitiveProduct::ProductInfoLookup TVKConfigureProductController::competitorLookup() const { return m_lookup; }

bool TVKConfigureProductController::editCompetitor(int row, const QString& text) {
    if (row < 0 || row >= sortedCompetitors().size()) return false;
    const bool kept = m_model->editCompetitor(row, text);
    // Done for a refused text too: the delegate has already put the typed value into the row, and
    // the rebuild brings back what the competitor kept.
    reloadCompetitors();
    return kept;
}

QString TVKConfigureProductController::competitorMessage() const {
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false
    // whenever the pop-over is not on the screen, and the message would seem lost.
    return m_competitorMessage && !m_competitorMessage->isHidden() ? m_competitorMessage->text() : QString();
}

void TVKConfigureProductController::showCompetitorMessage() {
    if (!m_competitorMessage) return;
    const QString message = m_model->competitorMessage();
    m_competitorMessage->setText(message);
    m_competitorMessage->setVisible(!message.isEmpty());
    // A shown or hidden message changes the layout's height, so the view and then the pop-over are
    // sized again.
    if (m_view) m_view->adjustSize();
    if (m_popover && m_view) m_popover->setContentSize(popoverContentSize());
}

// Builds the widgets on the first call and returns the same view afterwards. Each control gets its
// starting value before its signal is connected, so that filling the view changes nothing in the
// product.
QWidget* TVKConfigureProductController::view() {
    if (m_view) return m_view;
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("configureProductView"));
    root->setFixedWidth(340);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(root);
    icon->setFixedSize(48, 48);
    icon->setScaledContents(true);
    if (product()) icon->setPixmap(QPixmap::fromImage(product()->icon()));
    top->addWidget(icon);
    auto* name = plainLabel(product() ? product()->nameToDisplay() : QString(), root);
    name->setObjectName(QStringLiteral("productName"));
    QFont nameFont = name->font();
    nameFont.setPointSizeF(15);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setWordWrap(true);
    top->addWidget(name, 1);
    layout->addLayout(top);

    auto* form = new QFormLayout;
    auto* country = new QComboBox(root);
    country->addItems(countryList());
    country->setCurrentIndex(selectedCountryIndex());
    // The longest store name would push the row's label out of the fixed width.
    country->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    country->setMinimumContentsLength(12);
    // Connected last: adding entries to an empty combo box selects the first, which the model
    // would take as "Default" and so forget the product's country.
    QObject::connect(country, &QComboBox::currentIndexChanged, this, [this](int index) { setSelectedCountryIndex(index); });
    form->addRow(tr("Store country:"), country);
    auto* colorRow = new QHBoxLayout;
    auto* colorButton = new QPushButton(root);
    colorButton->setFixedSize(44, 22);
    colorButton->setAccessibleName(tr("Graph Colour"));
    // Reads graphColor() at each call, so the same function serves the first painting, a chosen
    // colour and a reset to the palette's colour.
    auto paintButton = [this, colorButton] {
        colorButton->setStyleSheet(
            QStringLiteral("background:%1; border:1px solid #888; border-radius:3px;").arg(graphColor().name()));
        colorButton->setAccessibleDescription(graphColor().name());
    };
    paintButton();
    QObject::connect(colorButton, &QPushButton::clicked, this, [this, paintButton, colorButton] {
        // Its own window, answered through its signal: the pop-over may close meanwhile.
        auto* dialog = new QColorDialog(graphColor());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::ApplicationModal);
        QPointer<TVKConfigureProductController> self(this);
        QPointer<QPushButton> button(colorButton);
        // The dialog is the connection's context, so the answer can arrive after the controller is
        // gone; self guards against that. The button is checked apart from it, since paintButton
        // holds plain pointers to both. A cancelled dialog sends no colorSelected and changes
        // nothing.
        QObject::connect(dialog, &QColorDialog::colorSelected, dialog, [self, button, paintButton](const QColor& chosen) {
            if (!self || !chosen.isValid()) return;
            self->setGraphColor(chosen);
            if (button) paintButton();
        });
        // open() returns at once, unlike exec(), so no nested event loop runs inside the click
        // handler.
        dialog->open();
    });
    auto* reset = new QPushButton(tr("Reset"), root);
    QObject::connect(reset, &QPushButton::clicked, this, [this, paintButton] {
        resetGraphColor();
        paintButton();
    });
    colorRow->addWidget(colorButton);
    colorRow->addWidget(reset);
    colorRow->addStretch();
    form->addRow(tr("Graph colour:"), colorRow);
    auto* hidden = new QCheckBox(tr("Hide this product"), root);
    hidden->setChecked(product() && product()->hidden());
    // Connected after setChecked(): otherwise showing a hidden product would mark its visibility
    // as changed and send a notification on closing.
    QObject::connect(hidden, &QCheckBox::toggled, this, [this](bool on) { setProductHidden(on); });
    form->addRow(QString(), hidden);
    layout->addLayout(form);

    // Adds a titled box to the view's layout, so the order of the calls is the order on the
    // screen. The caller puts its list under the heading, and applyHeights() later fixes the
    // height of the whole box, heading included.
    auto section = [&](const QString& title) {
        auto* box = new QWidget(root);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(2);
        auto* heading = new QLabel(title, box);
        QFont font = heading->font();
        font.setBold(true);
        heading->setFont(font);
        boxLayout->addWidget(heading);
        layout->addWidget(box);
        return box;
    };
    m_partnerSection = section(tr("Partners"));
    auto* partners = new QListWidget(m_partnerSection);
    partners->setSelectionMode(QAbstractItemView::NoSelection);
    partners->setObjectName(QStringLiteral("partners"));
    const auto shares = sortedPartners();
    QStringList names;
    // Without shares there is still one row, number 0, whose button leads to the partners in
    // general.
    if (shares.isEmpty()) names << tr("No partners for this product");
    // A share without a partner gets an empty name instead of being skipped, so that row i stays
    // shares[i] for goToPartnerView().
    for (const auto& share : shares) names << (share->partner() ? share->partner()->name() : QString());
    for (int i = 0; i < names.size(); ++i) {
        // Each row leads to its partner in the Finances module.
        auto* item = new QListWidgetItem(partners);
        // The row takes its height from the item, not from the widget set on it.
        item->setSizeHint(QSize(0, 26));
        auto* cell = new QWidget;
        auto* cellLayout = new QHBoxLayout(cell);
        cellLayout->setContentsMargins(4, 0, 2, 0);
        cellLayout->addWidget(plainLabel(names[i], cell), 1);
        auto* go = new QPushButton(shares.isEmpty() ? tr("Partners") : tr("Show"), cell);
        go->setAccessibleName(tr("Show in Finances"));
        go->setFlat(true);
        QObject::connect(go, &QPushButton::clicked, this, [this, i] { goToPartnerView(i); });
        cellLayout->addWidget(go);
        // The list takes the cell over here; until now it had no parent.
        partners->setItemWidget(item, cell);
    }
    m_partnerSection->layout()->addWidget(partners);

    m_competitorSection = section(tr("Competition"));
    m_competitorList = new QListWidget(m_competitorSection);
    m_competitorList->setObjectName(QStringLiteral("competitors"));
    // The list does not own its delegate, so it is made the delegate's parent to have them deleted
    // together.
    m_competitorList->setItemDelegate(new CompetitorCellDelegate(m_competitorList));
    // Takes an edit from the delegate to editCompetitor(). The row and text are read now and
    // passed by value, because the item may be deleted before the queued call runs;
    // editCompetitor() then checks the row again against the competitors listed by that time.
    QObject::connect(m_competitorList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_reloading) return;
        const int row = m_competitorList->row(item);
        // The row's new value carries the typed text as the competitor's identifier.
        const QString text = item->data(kCompetitorValueRole).toMap().value(QStringLiteral("url")).toString();
        // After the edit's own signal has returned: the rows are made again.
        QMetaObject::invokeMethod(
            this, [this, row, text] { editCompetitor(row, text); }, Qt::QueuedConnection);
    });
    m_competitorSection->layout()->addWidget(m_competitorList);
    m_competitorMessage = plainLabel(QString(), root);
    m_competitorMessage->setObjectName(QStringLiteral("competitorMessage"));
    m_competitorMessage->setWordWrap(true);
    m_competitorMessage->setStyleSheet(QStringLiteral("color: rgb(163, 41, 56);"));
    // Hidden until the model has a message, which competitorMessage() reads as an empty one.
    m_competitorMessage->hide();
    auto* buttons = new QHBoxLayout;
    auto* label = plainLabel(tr("Add a competing product"), root);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont light(QStringLiteral("Helvetica Neue"), 13);
    light.setWeight(QFont::Light);
    label->setFont(light);
    label->setStyleSheet(QStringLiteral("color: rgb(102, 99, 94);"));
    auto* add = new QPushButton(QStringLiteral("+"), root);
    auto* remove = new QPushButton(QStringLiteral("−"), root);
    auto* update = new QPushButton(QStringLiteral("\u21BB"), root);
    add->setAccessibleName(tr("Add Competitor"));
    remove->setAccessibleName(tr("Remove Competitor"));
    update->setAccessibleName(tr("Update Competitor"));
    update->setToolTip(tr("Ask the store again for the competitor's name and icon"));
    add->setFixedWidth(28);
    remove->setFixedWidth(28);
    update->setFixedWidth(28);
    QObject::connect(update, &QPushButton::clicked, this, [this] {
        if (m_competitorList) updateCompetitiveProduct(m_competitorList->currentRow());
    });
    QObject::connect(add, &QPushButton::clicked, this, [this] { addCompetitor(); });
    QObject::connect(remove, &QPushButton::clicked, this, [this] {
        if (m_competitorList) removeCompetitor(m_competitorList->currentRow());
    });
    // "−" and "↻" act on the chosen row: without one they rest.
    m_competitorRowButtons = {remove, update};
    // Chosen rows change by mouse, by keyboard and when the list is cleared; this one signal
    // covers them.
    QObject::connect(m_competitorList, &QListWidget::currentRowChanged, this, [this] { updateCompetitorRowButtons(); });
    buttons->addWidget(label, 1);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addWidget(update);
    layout->addLayout(buttons);
    layout->addWidget(m_competitorMessage);
    // Called once the list, its buttons and the message label exist, since it fills the first,
    // sets the second and may start questions to the store.
    reloadCompetitors();
    // Set before applyHeights(), which would otherwise fix the sections but leave the view's size
    // alone.
    m_view = root;
    // Alerts about refused saves are placed by this view from now on.
    m_model->setAlertAnchor(root);
    applyHeights(details::partnerSectionHeight(partnerCount()),
                 details::competitorSectionHeight(int(sortedCompetitors().size())));
    return root;
}

void TVKConfigureProductController::goToPartnerView(int row) {
    const auto shares = sortedPartners();
    // max(1, size) admits row 0 of a product without partners: 0 shares accept row 0 alone, 3
    // shares accept 0 to 2. Nothing happens before the pop-over has been shown from an anchor or
    // without a navigator.
    if (row < 0 || row >= std::max(1, int(shares.size())) || !m_anchor || !m_navigator) return;
    // An empty id stands for no particular share, as in the row shown when there are none.
    m_navigator->showPartnerShare(shares.isEmpty() ? platform::store::ObjectId() : shares[row]->objectId());
    // Closing also runs popoverDidClose(), so the changes made so far are saved on the way to the
    // partner.
    if (m_popover) m_popover->close();
}

void TVKConfigureProductController::showPopoverRelativeToRect(const QRect& rect, QWidget* anchor, Qt::Edge edge) {
    m_anchor = anchor;
    QWidget* content = view();
    // The pop-over is made at the first showing and used again later, so its parent stays the
    // window of the first anchor and closed is connected once.
    if (!m_popover) {
        m_popover = new TVKPopover(anchor ? anchor->window() : nullptr);
        m_popover->setAccessibleName(tr("Configure Product"));
        m_popover->setContentWidget(content);
        QObject::connect(m_popover, &TVKPopover::closed, this, [this] { popoverDidClose(); });
    }
    // Sized without animation before showing, so the pop-over opens at its final height; this also
    // stops an animation left running.
    sizeSections(false);
    m_popover->setContentSize(popoverContentSize());
    // The rectangle is drawn in by 10 on each side, so one of 100 by 40 becomes 80 by 20 and the
    // pop-over points further into it. Without an anchor the content is prepared but not shown.
    if (anchor) m_popover->showRelativeToRect(rect.adjusted(10, 10, -10, -10), anchor, edge);
}

void TVKConfigureProductController::popoverDidClose() {
    // The save is asked for before the notification, so that listeners do not act on a change not
    // yet handed to the store.
    m_model->save();
    // Taking the flag clears it, so opening and closing again without touching the check box sends
    // nothing. The product is tested first, which leaves the flag alone when there is none.
    if (product() && m_model->takeVisibilityChanged())
        platform::NotificationCenter::defaultCenter().post(TVKProductListModel::kVisibilityChangedNotification, product().get(),
                                                           platform::objectVariant(product()));
}
