#pragma once
// Module 1 of an account window, "Stats": the account header with the range's
// revenue and units, a large title naming the date range (it opens the range
// list), and four widget cards in a two-column grid: Top Grossing (or Top Sales
// when nothing earned revenue), the pie of revenue (or of units), Top Sales (or an
// empty Top Grossing card) and Rankings. Every load rebuilds the four cards and
// their graphs; a change of the graph palette only redraws the graphs. The data
// comes from TVKStatsModel; this class lays out and binds. Main thread only.

#include "desktop/modules/stats/stats_model.h"
#include "desktop/shell/module.h"

#include <QPointer>

#include <memory>
#include <vector>

class CurrencyConverter;
class QScrollArea;
class TVKAccountHeaderController;
class TVKBarGraphViewController;
class TVKCollectionView;
class TVKPieGraphViewController;
class TVKPopupListViewController;
class TVKSilkChevronButton;
class TVKStatsNotRankedContents;
class TVKStatsRankingsContents;
class TVKStatsWidgetView;

class TVKStatsViewController : public Module {
    Q_OBJECT
public:
    explicit TVKStatsViewController(const ModuleContext& context);
    ~TVKStatsViewController() override;

    ModuleType type() const override { return ModuleType::Stats; }
    QWidget* view() override;
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) override;
    void reloadData() override;

    bool viewLoaded() const { return m_view != nullptr; }
    TVKStatsModel* model() const { return m_model.get(); }
    TVKAccountHeaderController* headerController() const { return m_header.get(); }
    TVKCollectionView* collectionView() const;
    TVKSilkChevronButton* titleButton() const;
    // The cards in grid order.
    QList<TVKStatsWidgetView*> widgets() const;
    // The graphs of the last rebuild; null when their card has no data.
    TVKBarGraphViewController* topGrossingGraph() const { return m_topGrossingGraph.get(); }
    TVKBarGraphViewController* topDownloadsGraph() const { return m_topDownloadsGraph.get(); }
    TVKPieGraphViewController* salesByProductGraph() const { return m_salesByProductGraph.get(); }
    // The Rankings card's parts of the last rebuild (one of the contents is null).
    TVKSilkChevronButton* rankChevronButton() const;
    TVKStatsRankingsContents* rankingsContents() const;
    TVKStatsNotRankedContents* notRankedContents() const;
    int rebuildCount() const { return m_rebuildCount; }
    int paletteRedrawCount() const { return m_paletteRedrawCount; }

    // The range list at the title, and the category list at the Rankings title.
    void showDateRangePopover();
    void showChooseCategoryPopover();
    TVKPopupListViewController* dateListController() const { return m_dateList; }
    TVKPopupListViewController* categoryListController() const { return m_categoryList; }
    // Selects a chart category of the Rankings card.
    void setSelectedCategoryName(const QString& name);

private:
    void loadView();
    void rebuildWidgets();
    TVKStatsWidgetView* addWidget(const QString& title);
    void addTopGrossingWidget(const std::optional<TVKStatsPlots>& plots);
    void addSalesByProductWidget(const std::optional<TVKStatsPlots>& plots, bool usingDownloads);
    void addTopDownloadsWidget(const std::optional<TVKStatsPlots>& plots);
    void addMoversAndShakers();
    void updateHeader();
    void redrawGraphs();
    QList<QColor> currentPalette() const;

    AppServices m_services;
    ManagedObjectContextPtr m_context;
    std::unique_ptr<TVKStatsModel> m_model;
    std::unique_ptr<TVKAccountHeaderController> m_header;
    std::shared_ptr<CurrencyConverter> m_converter;
    // The view and everything in it may go first, with a window that holds the view;
    // the model still loads, and its answers find no widget.
    QPointer<QWidget> m_view;
    QPointer<QScrollArea> m_scrollView;
    QPointer<TVKCollectionView> m_collectionView;
    QPointer<TVKSilkChevronButton> m_titleButton;
    TVKPopupListViewController* m_dateList = nullptr;
    TVKPopupListViewController* m_categoryList = nullptr;
    QList<QPointer<TVKStatsWidgetView>> m_widgets;
    std::unique_ptr<TVKBarGraphViewController> m_topGrossingGraph, m_topDownloadsGraph;
    std::unique_ptr<TVKPieGraphViewController> m_salesByProductGraph;
    QPointer<TVKSilkChevronButton> m_rankChevronButton;
    QPointer<TVKStatsRankingsContents> m_rankingsContents;
    QPointer<TVKStatsNotRankedContents> m_notRankedContents;
    int m_rebuildCount = 0;
    int m_paletteRedrawCount = 0;
};

// The Stats module's factory, for the account window's module list.
std::unique_ptr<Module> makeStatsModule(const ModuleContext& context);
