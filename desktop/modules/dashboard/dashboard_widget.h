#pragma once
// One tile of the dashboard grid: the product's icon and name, a three-row table
// (the last day's figure, the all-time figure, a row of swipeable pages) and the
// product's commands (pin or unpin, choose an icon, configure, show its analysis,
// zoom). The rows come ready-made in the widget's entry; the widget only shows them
// and refreshes on every "TVK_DASHBOARD_UPDATED". Main thread only.

#include "desktop/modules/dashboard/dashboard_model.h"
#include "desktop/modules/dashboard/dashboard_zoom.h"
#include "desktop/kit/accessible_views.h"

#include "desktop/shell/app_services.h"
#include "desktop/shell/module.h"
#include "platform/foundation/notification_center.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QToolButton;
class TVKConfigureProductController;
class TVKPagingScrollView;

namespace platform {
class UserDefaults;
}

// The widget's frame, drawn from image slices inside a margin, and the target of the
// double-click that zooms.
class TVKWidgetView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultInsetMargin = 15.0;
    static constexpr double kZoomSquare = 95.0;

    explicit TVKWidgetView(QWidget* parent = nullptr);

    double insetMargin() const { return m_insetMargin; }
    void setInsetMargin(double margin);
    const std::function<void()>& doubleClickAction() const { return m_doubleClickAction; }
    void setDoubleClickAction(std::function<void()> action) { m_doubleClickAction = std::move(action); }

    // The drawn frame: the bounds less the margin.
    QRectF frameRect() const;
    // Whether a click at the point (view coordinates) may zoom: inside the frame, or
    // inside the 95-point square at the top-left corner, margin included.
    bool countsForDoubleClick(const QPointF& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    double m_insetMargin = kDefaultInsetMargin;
    std::function<void()> m_doubleClickAction;
};

// One page of the paging row: a ranking page (type 0) or a figure page (type 1).
class TVKWidgetDataViewController : public QWidget, public TVKAccessibleView {
    Q_OBJECT
public:
    TVKWidgetDataViewController(int type, const QVariantMap& value, QWidget* parent = nullptr);
    // Read as the page's title and its figure (or rank and where).
    QString accessibleText() const override;
    QString accessibleValue() const override;
    // "AccountDashboardRankingView", "AccountDashboardDownloadView"; null otherwise.
    static QString nibNameForType(int type);

    int type() const { return m_type; }
    void setType(int type);
    const QVariantMap& widgetValue() const { return m_value; }
    void setWidgetValue(const QVariantMap& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_type;
    QVariantMap m_value;
};

class TVKAccountDashboardWidgetController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 270;
    static constexpr int kHeight = 290;
    // The table's rows: last day, total, pages.
    static constexpr int kRowHeights[3] = {60, 67, 64};

    // The defaults keep each product's page (the user's own store when null).
    explicit TVKAccountDashboardWidgetController(platform::UserDefaults* defaults, QWidget* parent = nullptr);
    ~TVKAccountDashboardWidgetController() override;

    const TVKDashboardEntryPtr& representedObject() const { return m_entry; }
    void setRepresentedObject(const TVKDashboardEntryPtr& entry);
    std::shared_ptr<TVKProduct> product() const { return m_entry ? m_entry->product : nullptr; }
    TVKWidgetRows widgetData() const { return m_entry ? m_entry->widgetData : TVKWidgetRows(); }

    // "TVKYesterdaysSalesCellView", "TVKSalesTotalCellView", "TVKPagingTableCell".
    static QString viewNameForRow(int row);
    static int heightOfRow(int row);

    TVKWidgetView* widgetView() const { return m_widgetView; }
    TVKPagingScrollView* pagingView() const { return m_paging; }
    // Shows the rows again (after "TVK_DASHBOARD_UPDATED").
    void reloadTable();

    // --- Commands ---
    void pinToDashboard();
    void unpinFromDashboard();
    // The file chooser, then storeIconFromFile.
    void chooseIcon();
    // Reads the image, scales it to 100 x 100 when it has another size, and has the
    // model store it as the product's icon and save. An unreadable file stores nothing
    // and is told through the alert presenter.
    bool storeIconFromFile(const QString& path);
    // The product configuration pop-over, made on first use for the product the widget
    // shows then, hanging from the control.
    void showProductConfigurationPopover(QWidget* sender);
    TVKConfigureProductController* productConfigController() const { return m_productConfigController.get(); }
    // The commands a person gets from the widget's button and its context menu (owned
    // by the caller): pin or unpin, "Choose Icon…", "Configure…", "Show Analysis", "Zoom".
    QMenu* commandMenu();
    QToolButton* commandButton() const { return m_commands; }
    // The window switches to the Details module with this product selected.
    void switchToAnalysis();
    // Opens the zoom over the dashboard's content area.
    void zoomInOnApp();

    // Set by the screen: the model that changes and saves the product for the commands.
    void setModel(TVKAccountDashboardModel* model) { m_model = model; }
    // The zoom's animation length, in seconds (tests shorten it).
    void setZoomDuration(double seconds) { m_zoomDuration = seconds; }

    TVKDashboardZoomView* zoomViewHost() const { return m_zoomViewHost; }
    TVKAccountDashboardZoomController* zoomController() const { return m_zoomController.get(); }
    // Set by the screen: the services the zoom's data load runs on.
    // Also the alerts its failures are shown through.
    void setServices(const AppServices* services) {
        m_services = services;
        if (services) m_alerts = services->alerts;
    }
    // Set by the screen: where "Show in Details" and the configuration's partner rows
    // move to (the window's navigator; null: nowhere).
    void setNavigator(ModuleNavigator* navigator) { m_navigator = navigator; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void populatePagingCell();
    void setPinned(bool pinned);
    void showCommandMenu(const QPoint& globalPosition);
    void layoutChildren();

    platform::UserDefaults* m_defaults;
    const AppServices* m_services = nullptr;
    ModuleNavigator* m_navigator = nullptr;
    TVKDashboardEntryPtr m_entry;
    TVKWidgetView* m_widgetView = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_rows[2] = {nullptr, nullptr};
    TVKPagingScrollView* m_paging = nullptr;
    QList<QPointer<TVKWidgetDataViewController>> m_pages;
    QToolButton* m_commands = nullptr;
    std::shared_ptr<Alerts> m_alerts = std::make_shared<Alerts>();
    QPointer<TVKAccountDashboardModel> m_model;
    double m_zoomDuration = 0.6;
    QPointer<TVKDashboardZoomView> m_zoomViewHost;
    std::unique_ptr<TVKAccountDashboardZoomController> m_zoomController;
    std::unique_ptr<TVKConfigureProductController> m_productConfigController;
    platform::NotificationCenter::Token m_updatedToken;
    platform::NotificationCenter::Token m_zoomObserver;
};
