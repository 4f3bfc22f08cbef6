/*
 * Fills the ranking detail pane with one table per product and store front, own products in one
 * stack and competitors in the other, or with a message box where a side has no rankings.
 * reloadDataForProductGroup stores the selection, removes the old tables while remembering their
 * unticked rows, and starts a load. The load works from copied input and hands its result to
 * apply() on the main queue, which clears both stacks, renews the colour strategies and builds
 * tables or boxes. Ticks in the tables flow out through one callback, whose receiver can read
 * selectedRanks().
 */
#include "desktop/modules/analysis/ranking_detail_summary.h"

#include "common/catalogue/store_front.h"
#include "common/document/data_model.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/product_group.h"
#include "common/model/tvk_competitive_product.h"
#include "common/model/tvk_product.h"
#include "desktop/kit/silk_boxes.h"
#include "desktop/kit/stack_layouts.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/modules/analysis/ranking_detail_rows.h"
#include "desktop/modules/analysis/ranking_table_view.h"
#include "desktop/modules/details/configure_product_popover.h"
#include "common/services/remote/remote_services.h"

#include <QLabel>
#include <QPointer>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using platform::store::ObjectId;

namespace {

QColor boxTextColor() { return QColor::fromRgbF(0.46f, 0.46f, 0.41f); }

QLabel* boxLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(tvk_fontWithFace(QStringLiteral("Helvetica Neue"), 14));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, boxTextColor());
    label->setPalette(palette);
    return label;
}

// A highlight box with its widgets in one column, centred in the box; the texts take
// the box's width less the margins, a button its own width.
class BoxView : public SilkHighlightBox {
public:
    using SilkHighlightBox::SilkHighlightBox;
    // Rows stack from top to bottom in the order they are added.
    void addRow(QWidget* widget) {
        widget->setParent(this);
        m_rows << widget;
        relayout();
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }

private:
    static constexpr int kMargin = 24;
    static constexpr int kSpacing = 8;
    // Works out the row heights first, since centring needs their total, then places the rows. In
    // a box 200 high, rows of 20 and 34 total 62 with the spacing, so they start at 69 and 97.
    void relayout() {
        const int width = std::max(0, this->width() - 2 * kMargin);
        QList<int> heights;
        // Starts one spacing below zero because the loop adds a spacing after every row, including
        // the last.
        int total = -kSpacing;
        for (QWidget* row : m_rows) {
            // A word-wrapped label's height depends on the width it gets, so it is asked for that
            // width; other widgets use their size hint.
            heights << (row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height());
            total += heights.last() + kSpacing;
        }
        // Rows taller than the box start at its top edge, not above it.
        int y = std::max(0, (height() - total) / 2);
        for (int i = 0; i < m_rows.size(); ++i) {
            QWidget* row = m_rows[i];
            const int rowWidth = qobject_cast<QLabel*>(row) ? width : std::min(width, row->sizeHint().width());
            row->setGeometry((this->width() - rowWidth) / 2, y, rowWidth, heights[i]);
            y += heights[i] + kSpacing;
        }
    }
    QList<QWidget*> m_rows;
};

}  // namespace

TVKRankingDetailSummaryViewController::TVKRankingDetailSummaryViewController(const AppServices& services,
                                                                             ManagedObjectContextPtr context, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_context(std::move(context)),
      m_operationManager(std::make_unique<TVKDataOperationManager>(services.dataModel)) {
    setAccessibleName(tr("Rankings"));
    // The own stack and the competitors' side by side: under the graph the pane has
    // width to spare and little height, and a box below the own tables (with
    // "Add a Competitor...") would lie out of sight.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* stacks = new QHBoxLayout;
    stacks->setSpacing(TVKVerticalLayoutView::kVerticalPadding);
    m_rankSummaryView = new TVKVerticalLayoutView(this);
    m_competitiveSummaryView = new TVKVerticalLayoutView(this);
    for (auto* stack : {m_rankSummaryView, m_competitiveSummaryView}) {
        stack->setHorizontalMargin(0);
        stack->setVerticalMargin(0);
        // Equal stretch gives each stack half the width, and top alignment keeps the shorter one
        // level with the other.
        stacks->addWidget(stack, 1, Qt::AlignTop);
    }
    layout->addLayout(stacks);
    layout->addStretch(1);

    // The three boxes are made once and stay hidden children of the pane; apply() moves them into
    // a stack when needed and clearStack brings them back.
    m_noRanksView = makeBox(tr("No rankings"), &m_noRanksLabel);
    m_noRanksLabel->setText(tr("The selected products were not ranked in this store during these dates."));

    m_multiProductNoCompetitionView = makeBox(tr("No competitors"), nullptr);
    auto* multiLabel = m_multiProductNoCompetitionView->findChild<QLabel*>();
    multiLabel->setText(tr("None of the selected products has competitors. Select one product to add a competitor."));

    m_noCompetitionView = makeBox(tr("No competitor"), &m_noCompetitorLabel);
    // The button and its explanation are added after the label makeBox put in, so the box reads
    // message, button, explanation.
    m_addCompetitorButton = new QPushButton(tr("Add a Competitor..."), m_noCompetitionView);
    m_addCompetitorButton->setAccessibleName(m_addCompetitorButton->text());
    m_addCompetitorButton->setFlat(true);
    m_addCompetitorButton->setCursor(Qt::PointingHandCursor);
    m_addCompetitorButton->setFont(tvk_fontWithFace(QStringLiteral("Helvetica Neue Bold"), 14));
    m_addCompetitorButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }").arg(boxTextColor().name()));
    connect(m_addCompetitorButton, &QPushButton::clicked, this, [this] { addCompetitor(); });
    m_addCompetitorLabel =
        boxLabel(tr("Compare this product's rankings with those of the apps it competes with."), m_noCompetitionView);
    // The cast holds because makeBox creates nothing but BoxView objects.
    static_cast<BoxView*>(m_noCompetitionView)->addRow(m_addCompetitorButton);
    static_cast<BoxView*>(m_noCompetitionView)->addRow(m_addCompetitorLabel);
}

// A result already queued for the main queue is dropped by the guarded pointer in
// loadRankingsDetails.
TVKRankingDetailSummaryViewController::~TVKRankingDetailSummaryViewController() { m_operationManager->cancelAllOperations(); }

// The label starts empty and the caller sets its text. Passing null for labelOut is allowed; the
// label can then still be found as the box's child.
QWidget* TVKRankingDetailSummaryViewController::makeBox(const QString& accessibleName, QLabel** labelOut) {
    auto* box = new BoxView(this);
    box->setAccessibleName(accessibleName);
    box->setFixedHeight(kBoxHeight);
    auto* label = boxLabel(QString(), box);
    box->addRow(label);
    if (labelOut) *labelOut = label;
    box->hide();
    return box;
}

// Counts the competitors of the group's first product, the same one addCompetitor opens. With no
// group or an empty one the count is 0, which gives the first text; 3 gives "The 3 competitors
// followed have no rankings here yet."
QString TVKRankingDetailSummaryViewController::noCompetitorText() const {
    // Competitors followed but not ranked here are told apart from none followed.
    const qsizetype followed = m_productGroup && !m_productGroup->products().isEmpty()
                                   ? m_productGroup->products().first()->competitiveProducts().size()
                                   : 0;
    if (followed == 0) return tr("No competitors are followed for this product yet.");
    // In this store front and range: the box says "here", its room is two short lines.
    if (followed == 1) return tr("The competitor followed has no rankings here yet.");
    return tr("The %1 competitors followed have no rankings here yet.").arg(followed);
}

// Products removed from the store count too, so a group whose only regular product was removed is
// still a single one.
bool TVKRankingDetailSummaryViewController::singleProduct() const {
    return m_productGroup && m_productGroup->regularProductsIncludingRemovedFromStore().size() == 1;
}

void TVKRankingDetailSummaryViewController::reloadDataForProductGroup(const std::shared_ptr<ProductGroup>& group,
                                                                      const StoreFront* storeFront,
                                                                      const platform::Date& startDate,
                                                                      const platform::Date& endDate) {
    m_productGroup = group;
    m_storeFront = storeFront;
    m_startDate = startDate;
    m_endDate = endDate;
    // Must come before the new load, as the unticked rows are read from the tables being removed.
    // The new tables get them back in buildRankDetail.
    removeRankingDetails();
    loadRankingsDetails();
}

// Own tables come first, then competitors, each in display order with only the ticked rows.
QList<QVariantMap> TVKRankingDetailSummaryViewController::selectedRanks() const {
    QList<QVariantMap> ranks;
    for (const auto* list : {&m_rankTables, &m_competitiveTables})
        for (const auto* table : *list) ranks << table->controller().selectedSummaries();
    return ranks;
}

void TVKRankingDetailSummaryViewController::removeRankingDetails() {
    if (m_rankTables.isEmpty() && m_competitiveTables.isEmpty()) return;
    QList<const TVKRankingDetailController*> controllers;
    for (const auto* list : {&m_rankTables, &m_competitiveTables})
        for (const auto* table : *list) controllers << &table->controller();
    // Rows this load did not list keep the state they had: an untick outlives a range
    // or store front without that chart.
    m_uncheckedIds = ranking_detail::carriedUncheckedIds(m_uncheckedIds, controllers);
    // The carried ids are taken by now, so the controllers can go with their tables. The lists are
    // cleared at once, leaving no pointers to deleted tables for selectedRanks().
    qDeleteAll(m_rankTables);
    qDeleteAll(m_competitiveTables);
    m_rankTables.clear();
    m_competitiveTables.clear();
}

void TVKRankingDetailSummaryViewController::loadRankingsDetails() {
    const QSet<ObjectId> ids = m_productGroup ? m_productGroup->objectIDs() : QSet<ObjectId>();
    if (ids.isEmpty()) {
        // A load still running for the previous selection must not fill the pane now.
        m_operationManager->cancelAllOperations();
        return;
    }
    // Ids, country and dates are copied into the input, so the operation does not reach back to
    // the group, the store front or this pane.
    TVKRankingDetailLoadInput input;
    input.productIds = QList<ObjectId>(ids.cbegin(), ids.cend());
    // Without a store front the country is left unset.
    input.countryIdentifier = m_storeFront ? m_storeFront->countryIdentifier() : std::nullopt;
    input.startDate = m_startDate;
    input.endDate = m_endDate;
    QPointer<TVKRankingDetailSummaryViewController> self(this);
    m_operationManager->doManagedOperationNamed(kLoadOperationName, [input, self](const TVKOperationState& state,
                                                                                  const ManagedObjectContextPtr& context) {
        // Shared, so that passing the result on to the main queue block copies a pointer and not
        // the rows.
        auto result = std::make_shared<TVKRankingDetailLoadResult>(ranking_detail::loadRankingDetails(context, input, &state));
        state.applyOnMainQueue([self, result] {
            // The pane may have been closed during the load; its result is then dropped.
            if (self) self->apply(*result);
        });
    });
}

void TVKRankingDetailSummaryViewController::apply(const TVKRankingDetailLoadResult& result) {
    // Both stacks are emptied before the strategies are replaced, because each table's controller
    // holds a plain pointer to its strategy.
    clearStack(m_rankSummaryView);
    clearStack(m_competitiveSummaryView);
    m_colorStrategy = std::make_unique<TVKColorStrategy>(TVKColorList::currentGraphColors(m_services.userDefaults()));
    // Derived from the own strategy, so it has to be renewed after it. Competitors thus draw their
    // colours from a separate strategy.
    m_competitorColorStrategy = std::make_unique<TVKColorStrategy>(m_colorStrategy->oppositeColorStrategy());

    // The two sides are decided independently: own rankings can stand beside a competitor box, and
    // the other way round.
    if (!result.own.isEmpty()) m_rankTables = buildRankDetail(result.own, m_rankSummaryView, *m_colorStrategy);
    else placeBox(m_noRanksView, m_rankSummaryView);

    if (!result.competitors.isEmpty())
        m_competitiveTables = buildRankDetail(result.competitors, m_competitiveSummaryView, *m_competitorColorStrategy);
    else if (!singleProduct()) placeBox(m_multiProductNoCompetitionView, m_competitiveSummaryView);
    else {
        // The text is renewed at each load, because the product and its number of followed
        // competitors may have changed.
        m_noCompetitorLabel->setText(noCompetitorText());
        placeBox(m_noCompetitionView, m_competitiveSummaryView);
    }

    updateGeometry();
    ++m_loadsApplied;
    // Emitted last, when the tables, boxes and load count are already up to date for listeners.
    emit loaded();
}

// Empties a stack by deleting its tables but saving the three reusable boxes. findChildren returns
// its own list, so children can be moved or deleted during the loop.
void TVKRankingDetailSummaryViewController::clearStack(TVKVerticalLayoutView* stack) {
    for (auto* child : stack->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child == m_noRanksView || child == m_noCompetitionView || child == m_multiProductNoCompetitionView) {
            // The boxes are kept for the next load; leaving the stack unstacks them.
            child->hide();
            // Without this move the box would fall under the delete below at a later change, or
            // stay on show beside new tables.
            child->setParent(this);
        } else {
            if (auto* table = qobject_cast<TVKRankingTableView*>(child)) {
                // Taken out of both lists before deletion, since the stack does not tell which
                // list holds the table.
                m_rankTables.removeAll(table);
                m_competitiveTables.removeAll(table);
            }
            delete child;
        }
    }
}

void TVKRankingDetailSummaryViewController::placeBox(QWidget* box, TVKVerticalLayoutView* stack) { stack->addSubview(box); }

// Makes a table for each group in the order of orderedGroups and returns them in that order. That
// order uses the rows' "productName", while the title prefers the stored object's nameToDisplay().
QList<TVKRankingTableView*> TVKRankingDetailSummaryViewController::buildRankDetail(const TVKRankingRowGroups& groups,
                                                                                   TVKVerticalLayoutView* stack,
                                                                                   TVKColorStrategy& strategy) {
    QList<TVKRankingTableView*> tables;
    for (const auto& rows : ranking_detail::orderedGroups(groups.values())) {
        // An empty group has no first row to read the product from.
        if (rows.isEmpty()) continue;
        const QVariantMap& first = rows.first();
        const auto object = tvk_existingObjectWithId(m_context, first.value(QStringLiteral("productId")).value<ObjectId>());
        const auto product = std::dynamic_pointer_cast<TVKProduct>(object);
        const auto competitor = std::dynamic_pointer_cast<TVKCompetitiveProduct>(object);
        // The id may belong to an own product or a competitor, and only one cast can succeed. If
        // the object is not found in the window's context, both are null and the name in the row
        // is used.
        const QString name = product      ? product->nameToDisplay()
                             : competitor ? competitor->nameToDisplay()
                                          : first.value(QStringLiteral("productName")).toString();

        auto* table = new TVKRankingTableView;
        table->setTitle(QStringLiteral("%1 \u2013 %2").arg(name, first.value(QStringLiteral("storeFrontName")).toString()));
        // The strategy and starting colour go in before the rows, because the controller colours
        // the rows as they are set. Only own products can bring a starting colour; otherwise the
        // controller takes one from the strategy.
        table->controller().setColorStrategy(&strategy);
        if (product)
            if (const auto color = product->nativeGraphColor()) table->controller().setStartingColor(*color);
        table->setSummaries(rows);
        // Follows setSummaries, which ticks every row and would undo the remembered unticks.
        table->setUncheckedSummaryIds(m_uncheckedIds);
        table->setOnSelectionChanged([this] { rankSelectionChanged(); });
        stack->addSubview(table);
        tables << table;
    }
    return tables;
}

// Shared by all tables; the receiver gets the whole pane, as a selection spans both stacks.
void TVKRankingDetailSummaryViewController::rankSelectionChanged() {
    if (m_onSelectedRanksChanged) m_onSelectedRanksChanged(this);
}

void TVKRankingDetailSummaryViewController::addCompetitor() {
    if (!m_productGroup || m_productGroup->products().isEmpty()) return;
    // A new pop-over per opening, anchored in the window's content.
    m_configureProductController = std::make_unique<TVKConfigureProductController>(m_services.alerts);
    m_configureProductController->setProduct(m_productGroup->products().first());
    m_configureProductController->setNavigator(m_navigator);
    // value(0) gives a default colour when the palette is empty, where indexing would fail.
    m_configureProductController->setPaletteColor(TVKColorList::currentGraphColors(m_services.userDefaults()).value(0));
    if (m_services.remotes) m_configureProductController->setCompetitorLookup(m_services.remotes->competitorLookup());
    QWidget* content = window();
    // The button's position is converted to the window's coordinates, because the window is the
    // widget the pop-over is placed against.
    const QRect rect(m_addCompetitorButton->mapTo(content, QPoint(0, 0)), m_addCompetitorButton->size());
    m_configureProductController->showPopoverRelativeToRect(rect, content, Qt::BottomEdge);
}
