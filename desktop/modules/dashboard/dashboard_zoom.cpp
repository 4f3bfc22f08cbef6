/*
 * Turns a dashboard widget into a large panel and back, and fills that panel with one product's
 * sales and ranking graphs. The overlay grabs a picture of the widget and, for an animated flip,
 * of the panel, paints them under a perspective transform as the progress runs from 0 to 1, and
 * puts the live panel in place when the opening ends. The controller builds the panel on the first
 * call of view(), reads what a load needs on the main thread, computes the plots in a named
 * background operation and applies them back on the main queue. The two halves meet in the panel
 * widget: the overlay borrows it as a child, and the controller deletes it.
 */
#include "desktop/modules/dashboard/dashboard_zoom.h"

#include "desktop/support/defaults_observation.h"
#include "desktop/modules/dashboard/dashboard_widget.h"
#include "desktop/graphs/bar_graph_view_controller.h"
#include "desktop/graphs/line_graph_view_controller.h"
#include "desktop/kit/star_view.h"
#include "desktop/kit/theme/theme.h"

#include "common/analytics/plots/graph_calculation.h"
#include "common/catalogue/store_front.h"
#include "common/document/data_model.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/tvk_currency.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_product_totals.h"
#include "common/money/currency_converter.h"

#include "platform/foundation/number_formatter.h"
#include "platform/foundation/user_defaults.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using platform::Date;
using platform::Decimal;

namespace {

// In the same units as the scaled picture, since the turn is applied after the scaling. A smaller
// value would make the near edge swell more during the turn.
constexpr double kPerspectiveDistance = 1500.0;

double lerp(double a, double b, double t) { return a + (b - a) * t; }

QRectF lerpRect(const QRectF& a, const QRectF& b, double t) {
    return QRectF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t), lerp(a.width(), b.width(), t), lerp(a.height(), b.height(), t));
}

}  // namespace

// Points pass through three steps: centre and scale the picture, turn it with perspective, then
// move it to the middle of the current rectangle. The turn needs the picture centred at the
// origin, otherwise it would swing about its left edge.
QTransform tvk_flipTransform(const QRectF& from, const QRectF& to, const QSizeF& pictureSize, double t, bool beginsOnTop,
                             double scaleFactor, bool* facing) {
    // Both faces turn the same way and stay half a turn apart. At t = 0.25 the face that begins on
    // top is at -45 degrees and the other at 135, so one looks at the viewer while the other looks
    // away.
    const double angle = beginsOnTop ? lerp(0, -M_PI, t) : lerp(M_PI, 0, t);
    // The factor is 1 at both ends and peaks in the middle. With a scale factor of 1.3, t = 0.25
    // gives 1 + 0.3 * 0.5 = 1.15 and t = 0.5 gives 1.3.
    const double scale = 1.0 + (scaleFactor - 1.0) * (1.0 - std::abs(2.0 * t - 1.0));
    const QRectF bounds = lerpRect(from, to, t);
    // The small threshold makes a face seen edge-on count as turned away. At t = 0.5 the cosine is
    // zero but for rounding, so neither face is drawn there, and a picture squeezed to no width is
    // never painted.
    if (facing) *facing = std::cos(angle) > 1e-6;
    // Picture -> centred at the origin at the current bounds' size and the scale.
    QTransform toCentre;
    // QTransform applies the call made last to a point first, so the translation below runs before
    // this scaling and is measured in picture units. The floor of 1 keeps an empty picture from
    // dividing by zero.
    toCentre.scale(bounds.width() * scale / std::max(1.0, pictureSize.width()),
                   bounds.height() * scale / std::max(1.0, pictureSize.height()));
    toCentre.translate(-pictureSize.width() / 2, -pictureSize.height() / 2);
    // The turn about the vertical axis seen from the perspective distance.
    const double c = std::cos(angle), s = std::sin(angle);
    // The third entry makes the divisor w = 1 + x * s / 1500. At -45 degrees a point at x = 300
    // gets w = 0.859 and lands at 212 / 0.859 = 247, while x = -300 gets w = 1.141 and lands at
    // -186: the right edge looks nearer and the left one farther.
    const QTransform turn(c, 0, s / kPerspectiveDistance, 0, 1, 0, 0, 0, 1);
    QTransform place;
    place.translate(bounds.center().x(), bounds.center().y());
    // Qt multiplies row vectors, so the leftmost matrix acts first. Any other order would turn the
    // picture about the wrong axis.
    return toCentre * turn * place;
}

// --- The overlay ---

TVKDashboardZoomView::TVKDashboardZoomView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Zoom Overlay"));
    // Needed for setFocus() at the end of the opening, which is how Escape reaches keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    if (parent) {
        setGeometry(parent->rect());
        // A child widget does not follow its parent's size by itself; eventFilter() copies each
        // resize. cleanupAndClose() takes the filter off again.
        parent->installEventFilter(this);
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    // The easing is applied here, so m_progress is already eased and the turn, the rectangle and
    // the dimming all share the one curve.
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    // Reached when a flip runs to its end. startFlip() calls the same method directly when there
    // is no duration, so both ways finish in one place.
    connect(m_animation, &QVariantAnimation::finished, this, [this] { animationDidStop(); });
}

// A QWidget deletes its children, so a panel still parented here would be deleted once by the
// overlay and again by its controller. The parent check leaves alone a panel that has already
// moved elsewhere.
TVKDashboardZoomView::~TVKDashboardZoomView() {
    // The panel belongs to its controller: it leaves before the overlay goes.
    if (m_toView && m_toView->parent() == this) {
        m_toView->hide();
        m_toView->setParent(nullptr);
    }
}

// An overlay of 1200 by 800 gives a panel of 900 by 650 at (150, 75).
QRect TVKDashboardZoomView::frameForTargetView() const {
    const QRectF bounds = rect();
    const QSizeF size(bounds.width() - 2 * kHorizontalMargin, bounds.height() - 2 * kVerticalMargin);
    const QRectF frame(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
                       size.height());
    return frame.toAlignedRect();
}

// Depends on the two end values and the progress together, so whoever starts a new flip must read
// it before changing any of them.
double TVKDashboardZoomView::backgroundAlpha() const { return lerp(m_alphaFrom, m_alphaTo, m_progress); }

// Goes through the window because the view need not be an ancestor or a child of the overlay, and
// mapTo() accepts just an ancestor. Both must therefore be in the same window. A null view gives
// an empty rectangle.
QRect TVKDashboardZoomView::rectOfView(QWidget* view) const {
    if (!view) return QRect();
    return QRect(view->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0)), view->size());
}

// The image has device pixels but keeps its ratio, so a view of 200 by 100 at ratio 2 gives 400 by
// 200 pixels and still measures 200 by 100 when painted. The window background is left out of the
// rendering, so what the view does not paint stays transparent.
QImage TVKDashboardZoomView::pictureOf(QWidget* view) {
    const qreal ratio = view->devicePixelRatioF();
    QImage picture(view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    view->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

// Does nothing when either view is missing. The order matters: the panel gets its geometry and
// layout before its picture, and the widget is pictured and measured before it is hidden.
void TVKDashboardZoomView::flipIntoView(QWidget* toView, QWidget* fromView) {
    if (!toView || !fromView) return;
    m_toView = toView;
    m_fromView = fromView;
    // The panel is laid out at its zoomed size before its picture is taken.
    toView->setParent(this);
    // setParent() leaves the panel hidden, and a hidden widget is not laid out by itself. Hence
    // the explicit geometry, polish and layout activation; without them the picture would show the
    // children at stale sizes.
    toView->setGeometry(frameForTargetView());
    toView->ensurePolished();
    if (toView->layout()) toView->layout()->activate();
    // Without an animation the panel shows at once and its picture would never be
    // drawn; a panel-sized picture costs more than the rest of the opening.
    m_toPicture = m_duration > 0 ? pictureOf(toView) : QImage();
    toView->hide();
    // Taken even without an animation, because flipOutOfView() uses this picture as the face that
    // turns back in, and the widget is hidden by then.
    m_fromPicture = pictureOf(fromView);
    m_startRect = rectOfView(fromView);
    m_endRect = frameForTargetView();
    fromView->hide();
    // These become the ends of the dimming while startFlip() resets the progress to 0, so the
    // first frame is clear.
    m_alphaFrom = 0;
    m_alphaTo = kDimmedAlpha;
    m_animatingIn = true;
    m_state = State::FlippingIn;
    startFlip(true);
}

// The same flip with the pictures swapped: the panel's face now begins on top and the widget's
// turns in. Missing views, such as a panel already deleted, close the overlay at once.
void TVKDashboardZoomView::flipOutOfView(QWidget* toView, QWidget* fromView) {
    if (!toView || !fromView) {
        cleanupAndClose();
        return;
    }
    m_animation->stop();
    // The panel's picture as it is now turns away; the widget's picture taken when
    // the zoom opened turns in.
    const QImage widgetPicture = m_fromPicture;
    // Grabbed again at closing time, since graphs and texts may have been loaded after the opening
    // picture was taken. The widget's picture is saved in a local first, because this overwrites
    // it.
    m_fromPicture = pictureOf(toView);
    m_toPicture = widgetPicture;
    // The panel's present geometry is used rather than the end of the opening flip, because a
    // resize while open moves the panel without touching m_endRect.
    m_startRect = toView->isVisible() || toView->parent() == this ? QRectF(toView->geometry()) : m_endRect;
    // Measured afresh, as the dashboard may have been laid out again while the zoom was open.
    m_endRect = rectOfView(fromView);
    toView->hide();
    // Must come before m_alphaTo and m_progress change. From an open panel this reads 0.8; with
    // the target already set to 0 it would read 0 and the dimming would vanish at once instead of
    // fading.
    m_alphaFrom = backgroundAlpha();
    m_alphaTo = 0;
    m_animatingIn = false;
    m_state = State::FlippingOut;
    startFlip(false);
}

// Expects the pictures, rectangles, alpha ends and state to be set already. The state decides what
// happens at the end, not the argument.
void TVKDashboardZoomView::startFlip(bool in) {
    Q_UNUSED(in);
    // Without the reset, the first repaint could show the new flip at the old one's final
    // progress.
    m_progress = 0;
    show();
    raise();
    m_animation->stop();
    // Seconds become whole milliseconds: 0.6 gives 600. A negative duration becomes 0.
    m_animation->setDuration(std::max(0, int(std::lround(m_duration * 1000))));
    // Finishes within this call. For a closing flip that means cleanupAndClose() has run and
    // closed() has been emitted before flipOutOfView() returns.
    if (m_duration <= 0) {
        m_progress = 1;
        animationDidStop();
        return;
    }
    m_animation->start();
}

// Leaves the state as it is. Stopping part-way does not emit finished, so the overlay stays in its
// flip at the given progress until another call moves it on.
void TVKDashboardZoomView::setFlipProgress(double t) {
    m_animation->stop();
    m_progress = std::clamp(t, 0.0, 1.0);
    update();
}

void TVKDashboardZoomView::animationDidStop() {
    // The geometry is set again because the overlay may have been resized during the flip, and
    // resizeEvent() refits the panel in the open state alone.
    if (m_state == State::FlippingIn) {
        if (m_toView) {
            m_toView->setGeometry(frameForTargetView());
            m_toView->show();
            m_toView->raise();
        }
        m_state = State::Open;
        m_animatingIn = false;
        // Moves the keyboard away from the dashboard so that Escape reaches the overlay.
        setFocus(Qt::OtherFocusReason);
        update();
    } else if (m_state == State::FlippingOut) {
        cleanupAndClose();
    }
}

// A second call after closing does nothing, so closed() is not emitted twice this way. If either
// view has been deleted meanwhile, its QPointer is null and the overlay closes without a flip.
void TVKDashboardZoomView::close(bool animated) {
    if (m_state == State::Closed) return;
    if (animated && m_toView && m_fromView) flipOutOfView(m_toView, m_fromView);
    else cleanupAndClose();
}

// The one way out for both kinds of closing. The dashboard widget is shown again, while the panel
// is hidden and handed back without a parent so that it outlives the overlay.
void TVKDashboardZoomView::cleanupAndClose() {
    m_animation->stop();
    if (m_fromView) m_fromView->show();
    if (m_toView) {
        m_toView->hide();
        if (m_toView->parent() == this) m_toView->setParent(nullptr);
    }
    // Set before closed() is emitted, so a slot that calls close() again returns at once.
    m_state = State::Closed;
    m_animatingIn = false;
    m_fromView = nullptr;
    m_toView = nullptr;
    m_fromPicture = QImage();
    m_toPicture = QImage();
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    hide();
    emit closed();
    // Deferred because this can run inside the animation's own finished signal, and the animation
    // is a child of the overlay. The overlay must therefore have been made with new.
    deleteLater();
}

void TVKDashboardZoomView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The dimming lies under both faces and stays in the open state, where the progress rests at 1
    // and the alpha at 0.8. The live panel then paints itself as a child.
    const double alpha = backgroundAlpha();
    if (alpha > 0) painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, float(alpha)));
    if (m_state != State::FlippingIn && m_state != State::FlippingOut) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // The face that begins on top turns away; the other turns in. Each is one-sided.
    const struct {
        const QImage& picture;
        bool beginsOnTop;
    } faces[] = {{m_toPicture, false}, {m_fromPicture, true}};
    for (const auto& face : faces) {
        // A picture is null when the panel was not grabbed because the duration was zero.
        if (face.picture.isNull()) continue;
        bool facing = false;
        const QSizeF size = face.picture.deviceIndependentSize();
        const QTransform transform =
            tvk_flipTransform(m_startRect, m_endRect, size, m_progress, face.beginsOnTop, kScaleFactor, &facing);
        // The faces are half a turn apart, so at most one passes this test in a frame and their
        // order in the array does not affect the result.
        if (!facing) continue;
        painter.setTransform(transform);
        painter.drawImage(QRectF(QPointF(0, 0), size), face.picture);
        painter.resetTransform();
    }
}

// Clicks and scrolling stop here: nothing reaches the dashboard beneath, and a click
// on the dimmed margin does not close the panel.
void TVKDashboardZoomView::mousePressEvent(QMouseEvent* event) { event->accept(); }
void TVKDashboardZoomView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void TVKDashboardZoomView::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void TVKDashboardZoomView::wheelEvent(QWheelEvent* event) { event->accept(); }

// Escape is consumed in every state but closes just an open panel, so pressing it during a flip
// neither restarts the flip nor reaches the dashboard. Other keys take the default path.
void TVKDashboardZoomView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (m_state == State::Open) close(true);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TVKDashboardZoomView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The panel keeps its margins.
    if (m_state == State::Open && m_toView) m_toView->setGeometry(frameForTargetView());
}

// Setting the geometry leads to resizeEvent(), which refits an open panel. The event is passed on,
// so the parent still handles its own resize.
bool TVKDashboardZoomView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

// --- The panel ---

TVKAccountDashboardZoomController::TVKAccountDashboardZoomController(const std::shared_ptr<TVKProduct>& product,
                                                                     const AppServices& services, QObject* parent)
    : QObject(parent), m_services(services), m_operationManager(std::make_unique<TVKDataOperationManager>(services.dataModel)) {
    // With no panel yet, this stores the product and sets up the observations. The first load
    // waits for view().
    setProduct(product);
}

TVKAccountDashboardZoomController::~TVKAccountDashboardZoomController() {
    // The same two keys that view() observes; their callbacks hold a bare this and must not
    // outlive it.
    for (const QString& key : {TVKColorList::kGraphColorDefaultsKey, TVKPreferredStoreFrontDefaults})
        tvk_removeObserver(this, key);
    m_operationManager->cancelAllOperations();
    // The panel holds the graphs' views: it goes before the graphs.
    delete m_view.data();
}

// The old observations go first, so a change in the previous product can no longer refresh the
// panel. A null product is allowed and observes nothing.
void TVKAccountDashboardZoomController::setProduct(const std::shared_ptr<TVKProduct>& product) {
    m_nameObservation.reset();
    m_starsObservation.reset();
    m_product = product;
    if (m_product) {
        // The callback is held by the product, which is shared and may outlive the controller, so
        // it checks a guarded pointer.
        QPointer<TVKAccountDashboardZoomController> self(this);
        const auto changed = [self](const QString&) {
            if (self && self->m_view) self->updateViewsForProduct();
        };
        m_nameObservation = m_product->observeKey(QStringLiteral("nameToDisplay"), changed);
        m_starsObservation = m_product->observeKey(QStringLiteral("starRating"), changed);
    }
    if (m_view) updateViewsForProduct();
}

QWidget* TVKAccountDashboardZoomController::view() {
    if (!m_view) {
        buildView();
        // A change of the graph colours or of the preferred store front refreshes the whole panel,
        // since applyPlotSets() reads the palette and rankingStoreFronts() the store front anew
        // for each load.
        for (const QString& key : {TVKColorList::kGraphColorDefaultsKey, TVKPreferredStoreFrontDefaults})
            tvk_addObserver(
                this, key, [this](const QVariant&) { updateViewsForProduct(); }, m_services.userDefaults());
        updateViewsForProduct();
    }
    return m_view;
}

// The content and the close button share one grid cell, so the button floats over the content
// instead of taking a row. Texts and graph data are filled in later by updateViewsForProduct() and
// applyPlotSets().
void TVKAccountDashboardZoomController::buildView() {
    auto* panel = new QWidget;
    panel->setAccessibleName(QStringLiteral("Zoomed Product"));
    m_view = panel;
    m_contentView = new TVKWidgetView(panel);
    m_contentView->setInsetMargin(0);
    auto* stack = new QGridLayout(panel);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_contentView, 0, 0);

    auto* content = new QVBoxLayout(m_contentView);
    content->setContentsMargins(18, 4, 12, 20);
    content->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    m_title = new QLabel(m_contentView);
    m_title->setAccessibleName(QStringLiteral("Product Name"));
    m_title->setMinimumHeight(24);
    m_stars = new TVKStarView(m_contentView);
    m_stars->setFixedSize(80, 16);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_stars);
    // Keeps the stars clear of the close button: 34 here and the right margin of 12 leave at least
    // 46, and the button is 26 wide.
    titleRow->addSpacing(34);
    content->addLayout(titleRow);
    m_barGraphHost = new QWidget(m_contentView);
    m_rankingGraphHost = new QWidget(m_contentView);
    // Equal stretch factors split the height left under the title row between the two graphs.
    content->addWidget(m_barGraphHost, 1);
    content->addWidget(m_rankingGraphHost, 1);

    // The close button stands above the content.
    m_closeButton = new QPushButton(QStringLiteral("✕"), panel);
    m_closeButton->setAccessibleName(QStringLiteral("Close"));
    m_closeButton->setFlat(true);
    m_closeButton->setFixedSize(26, 26);
    m_closeButton->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    stack->addWidget(m_closeButton, 0, 0, Qt::AlignTop | Qt::AlignRight);
    m_closeButton->raise();
    connect(m_closeButton, &QPushButton::clicked, this, [this] { closeZoomView(); });

    m_barGraph = std::make_unique<TVKBarGraphViewController>(TVKXYGraphViewController::Layout::GraphHostingView);
    m_barGraph->setGraphTitle(QCoreApplication::translate("TVKAccountDashboardZoomController", "Sales"));
    auto* barBox = new QVBoxLayout(m_barGraphHost);
    barBox->setContentsMargins(0, 0, 0, 0);
    barBox->addWidget(m_barGraph->view());
    m_rankingGraph = std::make_unique<TVKLineGraphViewController>();
    m_rankingGraph->setGraphTitle(QCoreApplication::translate("TVKAccountDashboardZoomController", "Ranking"));
    m_rankingGraph->setYAxisPosition(2);
    auto* rankingBox = new QVBoxLayout(m_rankingGraphHost);
    rankingBox->setContentsMargins(0, 0, 0, 0);
    rankingBox->addWidget(m_rankingGraph->view());
    // In place of a graph without a line: why there is none.
    m_rankingNote = new QLabel(m_rankingGraphHost);
    m_rankingNote->setObjectName(QStringLiteral("RankingNote"));
    m_rankingNote->setAlignment(Qt::AlignCenter);
    m_rankingNote->setWordWrap(true);
    m_rankingNote->setFont(tvk_fontWithFace(QStringLiteral("Helvetica Neue"), 15));
    QPalette notePalette = m_rankingNote->palette();
    // The graphs' own grey on the panel's white.
    notePalette.setColor(QPalette::WindowText, QColor(85, 85, 85));
    m_rankingNote->setPalette(notePalette);
    m_rankingNote->hide();
    rankingBox->addWidget(m_rankingNote);
}

// Clears the data callback first, so a load that finishes after closing does not call it. The
// hiding is left to the close block; without one the button has no further effect.
void TVKAccountDashboardZoomController::closeZoomView() {
    m_dataLoadedCallback = nullptr;
    if (m_closeBlock) m_closeBlock();
}

// Called on every change of product, name, stars, colours or store front, and each call ends in a
// fresh load. Before the panel exists it returns, as the labels it writes to are not made yet.
void TVKAccountDashboardZoomController::updateViewsForProduct() {
    if (!m_view) return;
    if (m_product) {
        m_stars->setNumberOfStars(m_product->starRating().value_or(0));
        const QString name = m_product->nameToDisplay();
        m_title->setText(name);
        if (const auto style =
                TVKColorList::sharedColorList().fontAttributesForKey(QStringLiteral("dashboardZoomWidgetTitleText"))) {
            // A style without a font keeps the label's present one; a style without a colour falls
            // back to white.
            if (style->font) m_title->setFont(*style->font);
            QPalette palette = m_title->palette();
            palette.setColor(QPalette::WindowText, style->color.value_or(Qt::white));
            m_title->setPalette(palette);
        }
    }
    reloadData();
}

// The last 7 days decide although the graph shows 14. A product that earned something ten days ago
// but nothing since is graphed in units, as is one without a product, totals or weekly figure.
QString TVKAccountDashboardZoomController::propertyToGraph() const {
    const auto totals = m_product ? m_product->totals() : nullptr;
    const auto week = totals ? totals->last7DaysTotalRevenue() : std::nullopt;
    return week && week->toDouble() > 0 ? QStringLiteral("totalRevenue") : QStringLiteral("totalUnits");
}

// Whether a ranking set draws a line: its dates alone (the axis, a hidden plot) draw none.
static bool dashboardZoomHasRank(const TVKPlotSet& set) {
    for (const TVKPlotPtr& plot : set.plots())
        if (plot && !plot->isHidden() && plot->maxY()) return true;
    return false;
}

// Why the ranking graph has no line: none in the country shown, or none at all.
static QString dashboardZoomRankingNote(const StoreFront* shown, bool rankedElsewhere) {
    const auto text = [](const char* t) { return QCoreApplication::translate("TVKAccountDashboardZoomController", t); };
    // This case must come first, since the texts below read the store front's name.
    if (!shown) return text("No rankings in these 14 days.");
    if (!rankedElsewhere) return text("No rankings in %1 in these 14 days.").arg(shown->name());
    return text(
               "No rankings in %1 in these 14 days, only in other countries. "
               "The store front in the preferences picks the country shown.")
        .arg(shown->name());
}

// Gives one store front or none. A country set on the product rules out the preference even when
// it names no known store front; that case goes straight to "US".
QList<const StoreFront*> TVKAccountDashboardZoomController::rankingStoreFronts() const {
    const StoreFront* front = nullptr;
    if (const auto own = m_product ? m_product->preferredStoreCountryIdentifier() : std::nullopt) {
        front = StoreFront::storeFrontForCountryIdentifier(*own);
    } else {
        const QVariant stored = m_services.userDefaults().value(TVKPreferredStoreFrontDefaults);
        bool ok = false;
        const qint64 value = stored.toLongLong(&ok);
        if (stored.isValid() && ok) front = StoreFront::storeFrontForCountryIdentifier(value);
    }
    // An identifier that names no store front ranks in "US", as the product's preferred
    // store front does; an empty list would mean every country at once.
    if (!front) front = StoreFront::storeFrontForCountryCode(QStringLiteral("US"));
    if (!front) return {};
    return {front};
}

// Everything the background work needs is read here and captured by value, so the operation does
// not touch the controller or the product from its own thread. Without a product nothing is loaded
// and the graphs keep what they show.
void TVKAccountDashboardZoomController::reloadData() {
    if (!m_product) return;
    const QString property = propertyToGraph();
    const bool revenue = property == QLatin1String("totalRevenue");
    const QList<const StoreFront*> fronts = rankingStoreFronts();
    const platform::store::ObjectId productId = m_product->objectId();
    QPointer<TVKAccountDashboardZoomController> self(this);
    m_operationManager->doOperationNamed(QStringLiteral("TVKLoadZoomViewData"), [=](const TVKOperationState& state,
                                                                                    ProductAnalyzer& analyzer) {
        const auto cancelled = [state] { return state.cancelled(); };
        const Date end = analyzer.lastDateForProductIds({productId}, 0);
        // Both ends count, so 13 days back makes 14 days: an end of 20 March starts on 7 March.
        const Date start = kxf_dateByAddingDays(end, -13);
        auto sales = TVKGraphCalculation::salesCalculation(analyzer, cancelled, TVKGraphCalculationStandard);
        sales.setProductIds({productId});
        sales.setPropertyToGraph(property);
        sales.setStartDate(start);
        sales.setEndDate(end);
        sales.setSkipEvents(true);
        auto ranking = TVKGraphCalculation::rankingsCalculation(analyzer, fronts, cancelled, TVKGraphCalculationStandard);
        ranking.setProductIds({productId});
        ranking.setStartDate(start);
        ranking.setEndDate(end);
        ranking.setSkipEvents(true);
        std::optional<TVKPlotSet> salesSet, rankingSet;
        // A null end date means there is no day to graph. Both sets then stay empty and the note
        // explains the missing ranking line.
        if (!end.isNull()) {
            salesSet = sales.runCalculation();
            rankingSet = ranking.runCalculation();
        }
        // Held through a shared pointer so that the main-queue closure can be copied without
        // copying the plots. A calculation without a result becomes an empty set.
        auto result = std::make_shared<std::pair<TVKPlotSet, TVKPlotSet>>(salesSet.value_or(TVKPlotSet()),
                                                                          rankingSet.value_or(TVKPlotSet()));
        // No line in the country shown: say whether the product ranked in another one.
        QString note;
        if (!dashboardZoomHasRank(result->second)) {
            bool elsewhere = false;
            // This extra calculation over all countries runs just when the first one drew no line.
            // With an empty list the first run already covered every country, so there is nothing
            // more to look for.
            if (!end.isNull() && !fronts.isEmpty()) {
                auto anywhere = TVKGraphCalculation::rankingsCalculation(analyzer, {}, cancelled, TVKGraphCalculationStandard);
                anywhere.setProductIds({productId});
                anywhere.setStartDate(start);
                anywhere.setEndDate(end);
                anywhere.setSkipEvents(true);
                std::optional<TVKPlotSet> other = anywhere.runCalculation();
                elsewhere = other && dashboardZoomHasRank(*other);
            }
            note = dashboardZoomRankingNote(fronts.isEmpty() ? nullptr : fronts.first(), elsewhere);
        }
        // The guarded pointer is tested on the main queue; a controller deleted while the load ran
        // drops the result.
        state.applyOnMainQueue([self, result, revenue, note] {
            if (self) self->applyPlotSets(result->first, result->second, revenue, note);
        });
    });
}

// Takes the sets by value because it adds the palette and the formatters to them before handing
// them to the graphs.
void TVKAccountDashboardZoomController::applyPlotSets(TVKPlotSet sales, TVKPlotSet ranking, bool revenue,
                                                      const QString& rankingNote) {
    // Counts loads that were applied, not loads that were started.
    ++m_loadCount;
    const auto palette = TVKColorList::currentGraphColors(m_services.userDefaults());
    sales.setPalette(palette);
    ranking.setPalette(palette);
    if (revenue) {
        // The converter is made just to read the chosen symbol from the defaults; no amount is
        // converted here.
        const QString symbol = CurrencyConverter(nullptr, nullptr, m_services.userDefaults()).selectedCurrencySymbol();
        sales.setYFormatter([symbol](const Decimal& v) { return TVKCurrency::stringWithSymbol(symbol, v, true); });
        sales.setYDetailFormatter([symbol](const Decimal& v) { return TVKCurrency::stringWithSymbol(symbol, v, false); });
    } else {
        // Shared, since the formatter must live as long as the plot set's closure, well past this
        // call.
        auto formatter = std::make_shared<platform::NumberFormatter>(platform::NumberFormatter::Style::Decimal);
        formatter->setMaximumFractionDigits(0);
        sales.setYFormatter([formatter](const Decimal& v) { return formatter->stringFromDecimal(v); });
    }
    if (m_barGraph) m_barGraph->setPlotSet(sales);
    if (m_rankingGraph) {
        m_rankingGraph->setPlotSet(ranking);
        // An empty note means there is a line to draw. The graph and the note share one host, so
        // exactly one of them is shown.
        m_rankingGraph->view()->setVisible(rankingNote.isEmpty());
    }
    if (m_rankingNote) {
        m_rankingNote->setText(rankingNote);
        m_rankingNote->setVisible(!rankingNote.isEmpty());
    }
    emit dataApplied();
    // The callback runs once, for the first load applied while one is set. The flag is set along
    // with it, so dataLoaded() stays false as long as no callback has run.
    if (m_dataLoadedCallback && !m_dataLoaded) {
        m_dataLoaded = true;
        // Copied because the callback may call closeZoomView(), which clears the member while its
        // function is still running.
        const auto callback = m_dataLoadedCallback;
        callback();
    }
}
