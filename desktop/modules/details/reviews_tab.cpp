/*
 * Shows the stored reviews as a table above a pane with the selected review, and keeps both in
 * step with the TVKReviewsModel it owns. User actions go to the model, and its signals come back
 * through showVersion, fillTable and updateReviews. The selection lives in the table widget, and
 * m_rows, replaced only in fillTable, turns a table row into its review. m_filling and m_restoring
 * tell the selection handler that a change came from a refill or a restore. The widgets are built
 * when view() is first called; until then the refresh methods skip those that do not exist.
 */
#include "desktop/modules/details/reviews_tab.h"

#include "desktop/kit/star_view.h"
#include "desktop/modules/details/details_rules.h"
#include "desktop/modules/details/ratings_views.h"

#include "desktop/support/site_links.h"

#include "common/model/product_group.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_review.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values serve as table sections, as the order of the header labels in buildView and as
// positions in reviews::sortKeys(), so a column moved here must move in those places too.
// ColumnCount comes last and therefore equals the number of columns, 6.
enum Column { ReadColumn, StarsColumn, TitleColumn, VersionColumn, DateColumn, ProductColumn, ColumnCount };

constexpr int kMinReviewPaneHeight = 200;

// Draws the read column as a dot. The flag is taken from the cell's Qt::UserRole, which fillTable
// sets and updateReviews refreshes, so the cells of this column carry no text.
class ReadDotDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem plain = option;
        plain.text.clear();
        QStyledItemDelegate::paint(painter, plain, QModelIndex());
        tvk_drawReadUnreadDot(*painter, option.rect, index.data(Qt::UserRole).toBool());
    }
};

// The table hands Space to the tab.
class ReviewsTable : public QTableWidget {
public:
    ReviewsTable(TVKReviewsTab* tab, QWidget* parent) : QTableWidget(parent), m_tab(tab) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // A key the tab has taken stops here, so QTableWidget does not also apply its own handling
        // of Space to the current cell. Other keys, such as the arrows, go on to the base class.
        if (m_tab->keyPressed(event->key())) return;
        QTableWidget::keyPressEvent(event);
    }

private:
    TVKReviewsTab* m_tab;
};

}  // namespace

// The handlers may run before the widgets exist: fillTable then only renews m_rows, and
// updateReviews returns at once. In each handler updateReviews comes last, because the pane shows
// whatever selection the earlier steps have left.
TVKReviewsTab::TVKReviewsTab(const ManagedObjectContextPtr& context, platform::UserDefaults* defaults,
                             std::shared_ptr<TarvekService> service, TVKDocumentSettings* settings,
                             std::shared_ptr<Alerts> alerts, QObject* parent)
    : QObject(parent),
      m_model(std::make_unique<TVKReviewsModel>(context, defaults, std::move(service), settings, std::move(alerts))) {
    connect(m_model.get(), &TVKReviewsModel::versionChanged, this, [this] {
        showVersion();
        fillTable();
        updateReviews();
    });
    connect(m_model.get(), &TVKReviewsModel::reloaded, this, [this] {
        if (m_table) m_table->setColumnHidden(ProductColumn, !m_model->showsProducts());
        restoreSelection();
        updateReviews();
    });
    connect(m_model.get(), &TVKReviewsModel::rowsChanged, this, [this] {
        fillTable();
        updateReviews();
    });
    connect(m_model.get(), &TVKReviewsModel::reviewsChanged, this, [this] { updateReviews(); });
}

// A widget that a host has placed in its own layout has a parent, and that parent deletes it; only
// widgets still without one are deleted here. The QPointers read null once a host has deleted
// them, which prevents a second delete.
TVKReviewsTab::~TVKReviewsTab() {
    if (m_view && !m_view->parent()) delete m_view;
    if (m_overlay && !m_overlay->parent()) delete m_overlay;
}

QStringList TVKReviewsTab::versionListTitles() const { return details::versionListTitles(m_model->versions()); }

// Worked out afresh from the model on each call, without looking at m_rows or needing the table.
QList<TVKReviewsTab::ReviewPtr> TVKReviewsTab::arrangedReviews() const {
    return reviews::arranged(m_model->reviews(), m_model->sortDescriptors(), m_model->searchText());
}

void TVKReviewsTab::showVersion() {
    if (m_ratingsView) m_ratingsView->setBreakdown(m_model->breakdown());
    if (m_overlayStars) {
        m_overlayStars->setNumberOfStars(m_model->stars());
        m_overlayStars->setAccessibleDescription(reviews::spokenStars(m_model->stars()));
    }
    if (m_versionButton) m_versionButton->setText(selectedVersionTitle() + QStringLiteral("  ▾"));
}

void TVKReviewsTab::fillTable() {
    // Must be read before m_rows is replaced, since selectedReview() looks up the table's row in
    // m_rows and would otherwise find a different review at the same position.
    const ReviewPtr selected = selectedReview();
    m_rows = m_model->rows();
    if (!m_table) return;
    // Clearing and reselecting below can emit itemSelectionChanged. While this is set the handler
    // in buildView ignores it, so a refill is not reported to the model as a choice of review.
    m_filling = true;
    m_table->clearContents();
    m_table->setRowCount(int(m_rows.size()));
    for (int row = 0; row < m_rows.size(); ++row) {
        const auto& review = m_rows.at(row);
        auto* read = new QTableWidgetItem;
        read->setData(Qt::UserRole, review->wasRead());
        m_table->setItem(row, ReadColumn, read);
        // Texts from the store go in as plain item text, never as markup.
        m_table->setItem(row, StarsColumn, new QTableWidgetItem(details::starText(double(review->starRating().value_or(0)))));
        m_table->setItem(row, TitleColumn, new QTableWidgetItem(review->titleByEscapingHTML()));
        m_table->setItem(row, VersionColumn, new QTableWidgetItem(review->version()));
        m_table->setItem(row, DateColumn, new QTableWidgetItem(review->formattedDisplayDateString()));
        m_table->setItem(row, ProductColumn,
                         new QTableWidgetItem(review->product() ? review->product()->nameToDisplay() : QString()));
    }
    // The selection follows the review, not the row number: if the selected review stood in row 5
    // and now stands in row 2, row 2 is selected. If it is no longer among the rows, indexOf gives
    // -1 and nothing is selected.
    if (selected) {
        const int row = int(m_rows.indexOf(selected));
        if (row >= 0) m_table->selectRow(row);
    }
    m_filling = false;
}

// Null before the table is built and when nothing is selected. The table allows one selected row
// at most, so the first one is the answer, and the range check keeps a row beyond m_rows from
// being read.
TVKReviewsTab::ReviewPtr TVKReviewsTab::selectedReview() const {
    if (!m_table) return nullptr;
    const auto rows = m_table->selectionModel() ? m_table->selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty()) return nullptr;
    const int row = rows.first().row();
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

void TVKReviewsTab::selectRow(int row) {
    // Builds the widgets if needed, so that m_table exists below. With three rows, 0 to 2 select a
    // review, while -1 or 3 clears the selection.
    view();
    if (row < 0 || row >= m_rows.size()) {
        m_table->clearSelection();
        return;
    }
    m_table->selectRow(row);
    m_table->scrollToItem(m_table->item(row, TitleColumn));
}

void TVKReviewsTab::setSearchText(const QString& text) {
    // When the user types, the field already holds this text and is left alone. When other code
    // calls, the field is updated with its signals blocked, as textChanged would call this method
    // a second time.
    if (m_searchField && m_searchField->text() != text) {
        const QSignalBlocker blocker(m_searchField);
        m_searchField->setText(text);
    }
    m_model->setSearchText(text);
    // If nothing is selected but rows remain, the first is selected so that the pane has a review
    // to show. This counts as an ordinary selection, because m_restoring is false. With no rows
    // left, updateReviews hides the pane.
    if (!selectedReview() && !m_rows.isEmpty()) selectRow(0);
    updateReviews();
}

// The context menu passes the review it was opened on; the button, the Space key and a click on
// the dot pass none and so mean the selected one. With neither, the model receives null.
void TVKReviewsTab::toggleReadUnread(const ReviewPtr& given) { m_model->toggleReadUnread(given ? given : selectedReview()); }

void TVKReviewsTab::selectNextUnread() {
    const auto rows = arrangedReviews();
    // The start is the selected review's place in the arranged list, or -1 without a selection.
    // The row found is handed to selectRow, which counts in m_rows, so both lists must have the
    // same order. A negative answer leaves the selection as it is.
    const int row = m_model->nextUnreadRow(selectedReview() ? int(rows.indexOf(selectedReview())) : -1);
    if (row >= 0) selectRow(row);
}

bool TVKReviewsTab::keyPressed(int key) {
    if (key != Qt::Key_Space) return false;
    // Space counts as taken even when no review is selected.
    toggleReadUnread();
    return true;
}

// Brings the read dots, the unread count and the review pane up to date without rebuilding the
// table, so the selection and scroll position survive a mere change of flag or translation.
void TVKReviewsTab::updateReviews() {
    if (!m_view) return;
    const ReviewPtr review = selectedReview();
    m_reviewPane->setVisible(bool(review));
    // Rewrites the flag in the existing cells, which makes the table repaint the dots. The row
    // numbers fit because fillTable sets m_rows and the table's row count together.
    if (m_table)
        for (int row = 0; row < m_rows.size(); ++row)
            if (auto* item = m_table->item(row, ReadColumn)) item->setData(Qt::UserRole, m_rows.at(row)->wasRead());
    m_unreadLabel->setText(tr("%n unread", nullptr, numberOfUnreadReviews()));
    const bool translated = review && review->showingTranslated();
    // Without a selection the pane is hidden, so its old texts may stay in place until the next
    // review fills them.
    if (review) {
        m_reviewStars->setNumberOfStars(double(review->starRating().value_or(0)));
        m_reviewTitle->setText(shownTitle());
        m_reviewMeta->setText(
            metaLine(review->reviewerByEscapingHTML(), review->version(), review->formattedDisplayDateString()));
        m_reviewText->setPlainText(shownText());
    }
    m_readButton->setText(readButtonTitle());
    m_translateButton->setText(translationButtonTitle());
    // The progress flag belongs to the model and not to one review, so the button stays disabled
    // during a translation even if another review is selected meanwhile.
    m_translateButton->setEnabled(!translationInProgress());
    m_attribution->setVisible(translated);
}

QString TVKReviewsTab::shownTitle() const {
    const ReviewPtr review = selectedReview();
    return review ? review->titleByEscapingHTML() : QString();
}

QString TVKReviewsTab::shownText() const {
    const ReviewPtr review = selectedReview();
    return review ? review->textByEscapingHTML() : QString();
}

// Names what a click will do, not the present state: a read review gives "Mark Unread". Without a
// selection it reads "Mark Read".
QString TVKReviewsTab::readButtonTitle() const {
    const ReviewPtr review = selectedReview();
    return review && review->wasRead() ? tr("Mark Unread") : tr("Mark Read");
}

QString TVKReviewsTab::translationButtonTitle() const {
    // Progress is tested first, so this title wins whichever review is selected.
    if (translationInProgress()) return tr("Translating...");
    const ReviewPtr review = selectedReview();
    return review && review->showingTranslated() ? tr("Show Original") : tr("Translate");
}

// The group's remembered review, selected without being remembered again.
void TVKReviewsTab::restoreSelection() {
    // A remembered review that is not among the rows gives -1, and the current selection is then
    // left alone.
    const int row = int(m_rows.indexOf(m_model->rememberedReview()));
    if (row < 0 || !m_table) return;
    // selectRow emits itemSelectionChanged before it returns, so the flag is still set when the
    // handler runs and passes false as the second argument of reviewSelected.
    m_restoring = true;
    selectRow(row);
    m_restoring = false;
}

void TVKReviewsTab::setSortDescriptors(const QList<SortDescriptor>& descriptors) {
    m_model->setSortDescriptors(descriptors);
    // Read back from the model, so that the header shows the order the model holds and not merely
    // the one requested.
    const auto sort = m_model->sortDescriptors();
    if (m_table && !sort.isEmpty()) {
        // setSortIndicator emits sortIndicatorChanged, which is connected to sortByColumn and
        // would lead straight back into this method.
        const QSignalBlocker blocker(m_table->horizontalHeader());
        m_table->horizontalHeader()->setSortIndicator(int(reviews::sortKeys().indexOf(sort.first().key)),
                                                      sort.first().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

void TVKReviewsTab::sortByColumn(int column, bool ascending) {
    // Columns without a sort key are ignored, and so is -1, which a header uses for no sorted
    // section.
    if (column < 0 || column >= reviews::sortKeys().size()) return;
    setSortDescriptors(reviews::sortedByColumn(m_model->sortDescriptors(), column, ascending));
}

void TVKReviewsTab::translationAttributionClicked() {
    const QUrl page = translationProviderPage();
    // Only a web page leaves the application.
    if (site_links::opensInBrowser(page)) QDesktopServices::openUrl(page);
}

void TVKReviewsTab::showVersionList() {
    if (!m_versionButton) return;
    QMenu menu;
    const QStringList titles = versionListTitles();
    for (int i = 0; i < titles.size(); ++i) {
        QAction* action = menu.addAction(titles.at(i));
        // The first title stands for all versions and becomes nullopt; the others are used as
        // version strings themselves. With "All Versions", "2.1" and "2.0", entry 0 gives nullopt
        // and entry 1 gives "2.1". The titles must therefore stay identical to the version
        // strings.
        const std::optional<QString> version = i == 0 ? std::nullopt : std::optional<QString>(titles.at(i));
        connect(action, &QAction::triggered, this, [this, version] { setSelectedVersion(version); });
    }
    // The point (0, height) is the button's lower left corner, so the menu opens just beneath it.
    // exec() returns only after the menu closes, which is why the menu can live on the stack.
    menu.exec(m_versionButton->mapToGlobal(QPoint(0, m_versionButton->height())));
}

QWidget* TVKReviewsTab::overlayView() {
    // The overlay is created together with the main view, so a host may ask for either one first.
    view();
    return m_overlay;
}

QWidget* TVKReviewsTab::view() {
    if (!m_view) {
        buildView();
        m_model->setAlertAnchor(m_view);
    }
    return m_view;
}

// Creates the overlay strip, then the tab with its table and pane, and fills them from the model
// last. m_view is set before that filling, so the view() call inside selectRow returns at once
// instead of building again.
void TVKReviewsTab::buildView() {
    m_overlay = new QWidget;
    m_overlay->setObjectName(QStringLiteral("reviewsOverlay"));
    auto* strip = new QHBoxLayout(m_overlay);
    strip->setContentsMargins(16, 4, 16, 4);
    m_overlayStars = new TVKStarView(m_overlay);
    m_overlayStars->setStarWell(true);
    m_overlayStars->setAccessibleName(tr("Average Rating"));
    m_overlayStars->setFixedSize(96, 22);
    m_versionButton = new QPushButton(m_overlay);
    m_versionButton->setFlat(true);
    m_versionButton->setStyleSheet(QStringLiteral("color: rgb(80, 48, 4); font-weight: bold;"));  // 4.5:1 on the gold band
    connect(m_versionButton, &QPushButton::clicked, this, [this] { showVersionList(); });
    m_searchField = new QLineEdit(m_overlay);
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setAccessibleName(tr("Search Reviews"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedWidth(200);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) { setSearchText(text); });
    strip->addWidget(m_overlayStars);
    strip->addWidget(m_versionButton);
    strip->addStretch();
    strip->addWidget(m_searchField);

    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("reviewsTab"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new QWidget(m_view);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(16, 10, 16, 10);
    m_ratingsView = new TVKRatingsBreakdownView(top);
    m_ratingsView->setFixedSize(m_ratingsView->sizeHint());
    m_unreadLabel = new QLabel(top);
    m_unreadLabel->setTextFormat(Qt::PlainText);
    auto* markAllReadButton = new QPushButton(tr("Mark All Read"), top);
    connect(markAllReadButton, &QPushButton::clicked, this, [this] { markAllRead(); });
    topLayout->addWidget(m_ratingsView);
    topLayout->addStretch();
    m_nextUnreadButton = new QPushButton(tr("Next Unread"), top);
    m_nextUnreadButton->setAccessibleName(tr("Select Next Unread"));
    m_nextUnreadButton->setToolTip(tr("Select the next unread review"));
    connect(m_nextUnreadButton, &QPushButton::clicked, this, [this] { selectNextUnread(); });
    topLayout->addWidget(m_unreadLabel);
    topLayout->addWidget(m_nextUnreadButton);
    topLayout->addWidget(markAllReadButton);
    layout->addWidget(top);

    auto* splitter = new QSplitter(Qt::Vertical, m_view);
    m_table = new ReviewsTable(this, splitter);
    m_table->setAccessibleName(tr("Reviews"));
    m_table->setColumnCount(ColumnCount);
    m_table->setHorizontalHeaderLabels({QString(), tr("Rating"), tr("Title"), tr("Version"), tr("Date"), tr("Product")});
    // The table does not take ownership of a column's delegate; the parent given here is what
    // frees it.
    m_table->setItemDelegateForColumn(ReadColumn, new ReadDotDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(22);
    // The title gets the width the other columns leave. Those take 22 + 80 + 70 + 110 = 282
    // pixels, or 422 with the product column, so a viewport of 700 leaves 418 or 278 for the
    // title.
    m_table->horizontalHeader()->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);
    m_table->setColumnWidth(ReadColumn, 22);
    m_table->setColumnWidth(StarsColumn, 80);
    m_table->setColumnWidth(VersionColumn, 70);
    m_table->setColumnWidth(DateColumn, 110);
    m_table->setColumnWidth(ProductColumn, 140);
    // A click on a column's header orders the table by it; the order is kept.
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // The stored order is put on the header before the signal is connected, so building the view
    // does not count as a click and sets no new order.
    if (const auto sort = m_model->sortDescriptors(); !sort.isEmpty())
        header->setSortIndicator(int(reviews::sortKeys().indexOf(sort.first().key)),
                                 sort.first().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // The table's own sorting stays off, and a click only asks the model for a new order. If
    // QTableWidget moved its rows itself, they would no longer match m_rows.
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) { sortByColumn(column, order == Qt::AscendingOrder); });
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const int row = m_table->rowAt(point.y());
        // rowAt() gives -1 for the empty area below the last row, where no menu is opened.
        if (row < 0 || row >= m_rows.size()) return;
        const ReviewPtr review = m_rows.at(row);
        QMenu menu;
        // The action holds the review itself and not its row, so it acts on the right one even if
        // the table is refilled while the menu is open.
        menu.addAction(review->wasRead() ? tr("Mark Unread") : tr("Mark Read"), this,
                       [this, review] { toggleReadUnread(review); });
        menu.addSeparator();
        menu.addAction(tr("Mark All Read"), this, [this] { markAllRead(); });
        menu.addAction(tr("Mark All Unread"), this, [this] { markAllUnread(); });
        menu.exec(m_table->viewport()->mapToGlobal(point));
    });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (m_filling) return;
        m_model->reviewSelected(selectedReview(), !m_restoring);
    });
    connect(m_table, &QTableWidget::cellClicked, this, [this](int, int column) {
        // The mouse press has already selected the clicked row by the time this signal arrives, so
        // toggling the selected review acts on the dot that was clicked.
        if (column == ReadColumn) toggleReadUnread();
    });

    m_reviewPane = new QWidget(splitter);
    auto* pane = new QVBoxLayout(m_reviewPane);
    pane->setContentsMargins(16, 10, 16, 10);
    auto* heading = new QHBoxLayout;
    m_reviewStars = new TVKStarView(m_reviewPane);
    m_reviewStars->setFixedSize(90, 18);
    m_reviewTitle = new QLabel(m_reviewPane);
    m_reviewTitle->setTextFormat(Qt::PlainText);
    QFont titleFont = m_reviewTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() + 1);
    m_reviewTitle->setFont(titleFont);
    m_readButton = new QPushButton(m_reviewPane);
    connect(m_readButton, &QPushButton::clicked, this, [this] { toggleReadUnread(); });
    m_translateButton = new QPushButton(m_reviewPane);
    connect(m_translateButton, &QPushButton::clicked, this,
            [this] { toggleTranslation(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier); });
    heading->addWidget(m_reviewStars);
    heading->addWidget(m_reviewTitle, 1);
    heading->addWidget(m_readButton);
    heading->addWidget(m_translateButton);
    pane->addLayout(heading);
    m_reviewMeta = new QLabel(m_reviewPane);
    m_reviewMeta->setObjectName(QStringLiteral("reviewMeta"));
    m_reviewMeta->setTextFormat(Qt::PlainText);
    m_reviewMeta->setStyleSheet(QStringLiteral("color: #77776f;"));
    pane->addWidget(m_reviewMeta);
    m_reviewText = new QPlainTextEdit(m_reviewPane);
    m_reviewText->setReadOnly(true);
    m_reviewText->setFrameShape(QFrame::NoFrame);
    QFont textFont(QStringLiteral("Helvetica Neue"));
    textFont.setPixelSize(14);
    m_reviewText->setFont(textFont);
    m_reviewText->setStyleSheet(QStringLiteral("color: rgb(120, 120, 115);"));
    pane->addWidget(m_reviewText, 1);
    m_attribution = new QPushButton(tr("Translated by %1").arg(site_links::kSiteName), m_reviewPane);
    m_attribution->setAccessibleName(m_attribution->text());
    m_attribution->setFlat(true);
    m_attribution->setCursor(Qt::PointingHandCursor);
    connect(m_attribution, &QPushButton::clicked, this, [this] { translationAttributionClicked(); });
    m_attribution->setStyleSheet(QStringLiteral("color: grey; text-align: right;"));
    pane->addWidget(m_attribution, 0, Qt::AlignRight);
    // Adding both again fixes their order whatever the creation order was: the table is index 0
    // and the pane index 1, as the stretch and collapse settings below expect.
    splitter->addWidget(m_table);
    splitter->addWidget(m_reviewPane);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    // The review's text keeps room to be read: the list's divider stops 200 points
    // above the bottom, and dragging further does not fold the text away.
    m_reviewPane->setMinimumHeight(kMinReviewPaneHeight);
    splitter->setCollapsible(1, false);
    layout->addWidget(splitter, 1);

    // Signals sent before the widgets existed did not reach them, so everything is fetched from
    // the model here. The rows must be filled before the selection can be restored, and the pane
    // is updated last because it reads that selection.
    m_table->setColumnHidden(ProductColumn, !m_model->showsProducts());
    showVersion();
    fillTable();
    restoreSelection();
    updateReviews();
}
