#pragma once
// The ranking detail pane under the Analysis graph: one small table per product and
// store front of every chart the selection (and, in a second stack beside it, the
// competitors followed for it) was ranked in during the range. Each row has a tick and a colour;
// the ticked rows are the ranking lines the owner's graph draws, each in its row's
// colour.
//
// What the owner uses:
//   - the constructor, with the window's services and main-queue context;
//   - reloadDataForProductGroup(): removes the tables and loads in the background
//     ("LoadRankDetailsOperation"; a newer load replaces a running one, whose result
//     is dropped);
//   - selectedRanks(): the ticked rows, own tables first, each with "rankingId" (the
//     plot's name) and "color";
//   - setOnSelectedRanksChanged(): called with the pane after every change of ticks;
// "Add a Competitor..." opens the product configuration pop-over for the selection's
// first product, where competitors are added; the pane lists them at its next load.
// A row a person unticked stays unticked in every later load that lists its chart,
// whatever the range or store front; rows new to the pane start ticked. Main thread.

#include "desktop/graphs/color_strategy.h"
#include "desktop/modules/analysis/ranking_detail_summary_query.h"
#include "desktop/shell/app_services.h"

#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class ModuleNavigator;
class ProductGroup;
class QLabel;
class QPushButton;
class StoreFront;
class TVKConfigureProductController;
class TVKDataOperationManager;
class TVKProduct;
class TVKRankingTableView;
class TVKVerticalLayoutView;

class TVKRankingDetailSummaryViewController : public QWidget {
    Q_OBJECT
public:
    static inline const QString kLoadOperationName = QStringLiteral("LoadRankDetailsOperation");
    static constexpr int kBoxHeight = 142;

    TVKRankingDetailSummaryViewController(const AppServices& services, ManagedObjectContextPtr context,
                                          QWidget* parent = nullptr);
    ~TVKRankingDetailSummaryViewController() override;

    void reloadDataForProductGroup(const std::shared_ptr<ProductGroup>& group, const StoreFront* storeFront,
                                   const platform::Date& startDate, const platform::Date& endDate);
    QList<QVariantMap> selectedRanks() const;
    void setOnSelectedRanksChanged(std::function<void(TVKRankingDetailSummaryViewController*)> block) {
        m_onSelectedRanksChanged = std::move(block);
    }
    // Where the pop-over's partner rows move to (the window's navigator).
    void setNavigator(ModuleNavigator* navigator) { m_navigator = navigator; }
    // The pop-over "Add a Competitor..." opened last (null before).
    TVKConfigureProductController* configureProductController() const { return m_configureProductController.get(); }
    // Exactly one regular product selected (removed from the store counts).
    bool singleProduct() const;
    // The text of the box of one product without competitor rankings: none followed,
    // or the followed ones not ranked in the store front and range.
    QString noCompetitorText() const;

    // What the pane shows, for tests and the gallery.
    const QList<TVKRankingTableView*>& rankTables() const { return m_rankTables; }
    const QList<TVKRankingTableView*>& competitiveRankTables() const { return m_competitiveTables; }
    QWidget* noRanksView() const { return m_noRanksView; }
    QWidget* noCompetitionView() const { return m_noCompetitionView; }
    QWidget* multiProductNoCompetitionView() const { return m_multiProductNoCompetitionView; }
    QPushButton* addCompetitorButton() const { return m_addCompetitorButton; }
    int loadsApplied() const { return m_loadsApplied; }

    // Applies a load's rows (public for the gallery and the tests).
    void apply(const TVKRankingDetailLoadResult& result);

signals:
    // A load's tables (or boxes) are shown.
    void loaded();

private:
    void removeRankingDetails();
    void loadRankingsDetails();
    QList<TVKRankingTableView*> buildRankDetail(const TVKRankingRowGroups& groups, TVKVerticalLayoutView* stack,
                                                TVKColorStrategy& strategy);
    void placeBox(QWidget* box, TVKVerticalLayoutView* stack);
    void clearStack(TVKVerticalLayoutView* stack);
    void rankSelectionChanged();
    void addCompetitor();
    QWidget* makeBox(const QString& accessibleName, QLabel** label);

    AppServices m_services;
    ModuleNavigator* m_navigator = nullptr;
    ManagedObjectContextPtr m_context;
    std::unique_ptr<TVKDataOperationManager> m_operationManager;
    QSet<QString> m_uncheckedIds;
    std::function<void(TVKRankingDetailSummaryViewController*)> m_onSelectedRanksChanged;
    std::unique_ptr<TVKConfigureProductController> m_configureProductController;

    // One strategy per stack, kept while its tables live.
    std::unique_ptr<TVKColorStrategy> m_colorStrategy;
    std::unique_ptr<TVKColorStrategy> m_competitorColorStrategy;
    QList<TVKRankingTableView*> m_rankTables;
    QList<TVKRankingTableView*> m_competitiveTables;

    TVKVerticalLayoutView* m_rankSummaryView = nullptr;
    TVKVerticalLayoutView* m_competitiveSummaryView = nullptr;
    QWidget* m_noRanksView = nullptr;
    QWidget* m_noCompetitionView = nullptr;
    QWidget* m_multiProductNoCompetitionView = nullptr;
    QLabel* m_noRanksLabel = nullptr;
    QLabel* m_noCompetitorLabel = nullptr;
    QLabel* m_addCompetitorLabel = nullptr;
    QPushButton* m_addCompetitorButton = nullptr;

    std::shared_ptr<ProductGroup> m_productGroup;
    const StoreFront* m_storeFront = nullptr;
    platform::Date m_startDate;
    platform::Date m_endDate;
    int m_loadsApplied = 0;
};
