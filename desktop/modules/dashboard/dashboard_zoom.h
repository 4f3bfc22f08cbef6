#pragma once
// The dashboard zoom: a widget turns about its vertical axis like a card, growing as
// it turns, and its back face becomes a large panel (the product's name and stars,
// a 14-day sales bar graph and a ranking line graph) inside margins of 150 and 75
// points over a dimmed background. Closing turns it back.
//
// Qt has no 3-D layers: the overlay grabs a picture of each face and paints it under
// a perspective transform driven by one animation whose length is set on the
// overlay. The panel's data load runs in the background as "TVKLoadZoomViewData";
// everything else runs on the main thread.

#include "common/analytics/plots/tvk_plot.h"

#include "desktop/shell/app_services.h"

#include "platform/foundation/notification_center.h"
#include "platform/store/managed_object.h"

#include <QImage>
#include <QPointer>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QVariantAnimation;
class TVKBarGraphViewController;
class TVKDataOperationManager;
class TVKLineGraphViewController;
class TVKProduct;
class TVKStarView;
class TVKWidgetView;
class StoreFront;

// The picture of one face of a flip at progress t (0 to 1, already eased): it turns
// from 0 to -180 degrees when it begins on top, from 180 to 0 otherwise, under the
// perspective of a viewer 1500 points away; its rectangle moves from `from` to `to`;
// it grows to the scale factor half-way and back. `facing` tells whether the face
// is turned towards the viewer (a face turned away is not drawn).
QTransform tvk_flipTransform(const QRectF& from, const QRectF& to, const QSizeF& pictureSize, double t, bool beginsOnTop,
                             double scaleFactor, bool* facing = nullptr);

class TVKDashboardZoomView : public QWidget {
    Q_OBJECT
public:
    enum class State { Waiting, FlippingIn, Open, FlippingOut, Closed };
    static constexpr double kHorizontalMargin = 150;
    static constexpr double kVerticalMargin = 75;
    static constexpr double kScaleFactor = 1.3;
    static constexpr double kDimmedAlpha = 0.8;

    // Covers the parent and follows its size.
    explicit TVKDashboardZoomView(QWidget* parent);
    ~TVKDashboardZoomView() override;

    double duration() const { return m_duration; }
    void setDuration(double seconds) { m_duration = seconds; }
    State state() const { return m_state; }
    bool animatingIn() const { return m_animatingIn; }
    QWidget* toView() const { return m_toView; }
    QWidget* fromView() const { return m_fromView; }
    // The dimming now, 0 (clear) to 0.8.
    double backgroundAlpha() const;

    // The panel's rectangle: the bounds less the margins, centred, integral.
    QRect frameForTargetView() const;

    void flipIntoView(QWidget* toView, QWidget* fromView);
    void flipOutOfView(QWidget* toView, QWidget* fromView);
    // Animated: the flip back; otherwise at once.
    void close(bool animated);
    // Shows both views again, leaves the parent and drops the pictures.
    void cleanupAndClose();
    // Sets the animation to a progress (0 to 1), for pictures of a flip half-way.
    void setFlipProgress(double t);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startFlip(bool in);
    void animationDidStop();
    QRect rectOfView(QWidget* view) const;
    static QImage pictureOf(QWidget* view);

    double m_duration = 0.6;
    State m_state = State::Waiting;
    bool m_animatingIn = false;
    QPointer<QWidget> m_fromView, m_toView;
    QImage m_fromPicture, m_toPicture;
    QRectF m_startRect, m_endRect;
    double m_progress = 0;
    double m_alphaFrom = 0, m_alphaTo = 0;
    QVariantAnimation* m_animation = nullptr;
};

// The zoomed panel of one product and its data load.
class TVKAccountDashboardZoomController : public QObject {
    Q_OBJECT
public:
    TVKAccountDashboardZoomController(const std::shared_ptr<TVKProduct>& product, const AppServices& services,
                                      QObject* parent = nullptr);
    ~TVKAccountDashboardZoomController() override;

    // The panel, made (and its first load started) on first call; owned here.
    QWidget* view();

    const std::shared_ptr<TVKProduct>& product() const { return m_product; }
    void setProduct(const std::shared_ptr<TVKProduct>& product);
    void setCloseBlock(std::function<void()> block) { m_closeBlock = std::move(block); }
    void setDataLoadedCallback(std::function<void()> callback) { m_dataLoadedCallback = std::move(callback); }
    bool dataLoaded() const { return m_dataLoaded; }

    // The close button's action.
    void closeZoomView();
    // Shows the product's name and stars, then loads.
    void updateViewsForProduct();
    void reloadData();

    // What the load is given: the graphed property and the ranking's store fronts.
    QString propertyToGraph() const;
    QList<const StoreFront*> rankingStoreFronts() const;

    TVKBarGraphViewController* barGraph() const { return m_barGraph.get(); }
    TVKLineGraphViewController* rankingGraph() const { return m_rankingGraph.get(); }
    // Shown in place of the ranking graph when it has no line: why.
    QLabel* rankingNote() const { return m_rankingNote; }
    QPushButton* closeButton() const { return m_closeButton; }
    int loadCount() const { return m_loadCount; }

signals:
    // A load's graphs are shown.
    void dataApplied();

private:
    void buildView();
    void applyPlotSets(TVKPlotSet sales, TVKPlotSet ranking, bool revenue, const QString& rankingNote);

    AppServices m_services;
    std::shared_ptr<TVKProduct> m_product;
    std::unique_ptr<TVKDataOperationManager> m_operationManager;
    std::unique_ptr<TVKBarGraphViewController> m_barGraph;
    std::unique_ptr<TVKLineGraphViewController> m_rankingGraph;
    QPointer<QWidget> m_view;
    TVKWidgetView* m_contentView = nullptr;
    QLabel* m_title = nullptr;
    TVKStarView* m_stars = nullptr;
    QPushButton* m_closeButton = nullptr;
    QWidget* m_barGraphHost = nullptr;
    QWidget* m_rankingGraphHost = nullptr;
    QLabel* m_rankingNote = nullptr;
    std::function<void()> m_closeBlock;
    std::function<void()> m_dataLoadedCallback;
    bool m_dataLoaded = false;
    int m_loadCount = 0;
    platform::store::KeyObservation m_nameObservation, m_starsObservation;
};
