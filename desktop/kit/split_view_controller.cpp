/*
 * Stacks the views of two child controllers in a splitter and collapses or expands the lower one
 * by moving the divider. A collapse or expansion works out a target position and moves there at
 * once or through an animation. Resizes of the upper pane and of the split view come in through
 * the event filter and lead to splitViewDidResizeSubviews, which restores or saves the position
 * and derives the collapsed state from the actual heights. That step is skipped while an animation
 * runs and made up for when it ends or is cut short.
 */
#include "desktop/kit/split_view_controller.h"

#include "desktop/kit/split_view_geometry.h"

#include "desktop/kit/block_animation.h"
#include "desktop/kit/silk_drawing.h"
#include "desktop/kit/theme/theme.h"

#include "platform/foundation/user_defaults.h"

#include <QEvent>
#include <QPainter>
#include <QSplitterHandle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// A light band between the theme's divider lines, with the grabber in its middle.
class DividerHandle : public QSplitterHandle {
public:
    DividerHandle(TVKSplitView* parent) : QSplitterHandle(Qt::Vertical, parent), m_view(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF band = rect();
        painter.fillRect(band, QColor::fromRgbF(0.93f, 0.93f, 0.93f));
        const QColor line = m_view->dividerColor();
        painter.fillRect(QRectF(0, 0, band.width(), 1), line);
        painter.fillRect(QRectF(0, band.height() - 1, band.width(), 1), line);
        const QImage grabber = silkImage(QStringLiteral("SplitviewGrabber"), painter);
        const QSizeF size = grabber.deviceIndependentSize();
        // Rounding down puts the grabber on whole logical coordinates: a 20 wide image in a 301
        // wide band starts at 140, not 140.5.
        painter.drawImage(
            QRectF(QPointF(std::floor(band.center().x() - size.width() / 2), std::floor(band.center().y() - size.height() / 2)),
                   size),
            grabber);
    }

private:
    TVKSplitView* m_view;
};

}  // namespace

// --- TVKSplitView ---

TVKSplitView::TVKSplitView(TVKSplitViewController* controller, QWidget* parent)
    : SilkSplitView(Qt::Vertical, parent), m_controller(controller) {
    setChildrenCollapsible(false);
}

QSplitterHandle* TVKSplitView::createHandle() { return new DividerHandle(this); }

QColor TVKSplitView::dividerColor() const {
    return TVKColorList::sharedColorList().colorWithKey(QStringLiteral("splitViewDividerColor"));
}

double TVKSplitView::splitPosition() const {
    QWidget* first = count() > 0 ? widget(0) : nullptr;
    // The lower edge of the upper pane, which is where the divider begins.
    return first ? first->geometry().y() + first->geometry().height() : 0;
}

void TVKSplitView::setSplitPosition(double position) {
    if (count() < 2) return;
    // The handle takes part of the height, so only the rest is shared. At height 500 with a handle
    // of 10, position 300.4 asks for 300 and 190, and position 600 is cut to 490 and 0.
    const int total = height() - handleWidth();
    const int first = std::clamp(int(std::lround(position)), 0, std::max(0, total));
    setSizes({first, std::max(0, total - first)});
}

// --- TVKSplitViewController ---

TVKSplitViewController::TVKSplitViewController(QObject* parent) : TVKNavigableController(parent) {}

TVKSplitViewController::~TVKSplitViewController() {
    // The animation's step block holds a raw pointer to the split view, so it must stop before the
    // views go.
    if (m_animation) m_animation->stop();
    m_animation.reset();
    // The children's views live in the panes: they go before the split view does.
    m_first.reset();
    m_second.reset();
}

// The cast relies on loadView creating a TVKSplitView.
TVKSplitView* TVKSplitViewController::splitView() { return static_cast<TVKSplitView*>(view()); }

QWidget* TVKSplitViewController::loadView() {
    auto* split = new TVKSplitView(this);
    m_firstContainer = new QWidget;
    m_firstContainer->setAccessibleName(tr("Upper pane"));
    m_secondContainer = new QWidget;
    m_secondContainer->setAccessibleName(tr("Lower pane"));
    for (QWidget* pane : {m_firstContainer.data(), m_secondContainer.data()}) {
        auto* layout = new QVBoxLayout(pane);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        pane->setMinimumHeight(0);
        split->addWidget(pane);
    }
    // Extra height goes to the upper pane, so the lower one tends to keep its height when the
    // window is resized.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    // Both are watched because dragging the divider resizes the upper pane but not the split view.
    m_firstContainer->installEventFilter(this);
    split->installEventFilter(this);
    return split;
}

void TVKSplitViewController::viewDidLoad() {
    if (m_loaded) return;
    // Controllers set before the view was loaded have waited in their slots until now.
    if (m_first) loadViewController(m_first.get(), m_firstContainer);
    if (m_second) loadViewController(m_second.get(), m_secondContainer);
    m_loaded = true;
}

void TVKSplitViewController::loadViewController(TVKNavigableController* controller, QWidget* container) {
    QWidget* child = controller->view();
    child->setParent(container);
    // Needed because setParent hides the child.
    child->show();
    controller->viewWillAppear(TVKTransition::None);
    controller->viewDidAppear(TVKTransition::None);
    container->layout()->addWidget(child);
}

// Hands the old controller back to the caller, who then owns it. A null controller just empties
// the slot, and before viewDidLoad a new one is only stored.
std::unique_ptr<TVKNavigableController> TVKSplitViewController::replace(std::unique_ptr<TVKNavigableController>& slot,
                                                                        std::unique_ptr<TVKNavigableController> controller,
                                                                        QWidget* container) {
    std::unique_ptr<TVKNavigableController> old = std::move(slot);
    if (old) {
        old->viewWillDisappear(TVKTransition::None);
        // Asking isViewLoaded first avoids building a view merely to remove it.
        if (QWidget* oldView = old->isViewLoaded() ? old->view() : nullptr) {
            if (container && container->layout()) container->layout()->removeWidget(oldView);
            oldView->hide();
            // Without a parent, the view is no longer destroyed along with the pane.
            oldView->setParent(nullptr);
        }
        old->viewDidDisappear(TVKTransition::None);
    }
    slot = std::move(controller);
    if (m_loaded && slot) loadViewController(slot.get(), container);
    return old;
}

std::unique_ptr<TVKNavigableController> TVKSplitViewController::setFirstViewController(
    std::unique_ptr<TVKNavigableController> controller) {
    return replace(m_first, std::move(controller), m_firstContainer);
}

std::unique_ptr<TVKNavigableController> TVKSplitViewController::setSecondViewController(
    std::unique_ptr<TVKNavigableController> controller) {
    return replace(m_second, std::move(controller), m_secondContainer);
}

// --- Collapsing ---

void TVKSplitViewController::collapseSecondView() {
    TVKSplitView* split = splitView();
    // Any running move is settled first, so the position remembered below is a resting one and not
    // one from midway.
    finishAnimation();
    m_lastSplitPosition = split->splitPosition();
    m_lastSplitViewHeight = split->height();
    animateSplitPosition(tvk_collapsedSplitPosition(split->rect().height(), m_collapseHeight));
    // Announced as the move starts, without waiting for the animation to end.
    setCollapsed(true);
}

void TVKSplitViewController::expandSecondView() {
    TVKSplitView* split = splitView();
    finishAnimation();
    // The remembered position goes with the height it was measured at, since the view may have
    // been resized while collapsed.
    animateSplitPosition(
        tvk_expandedSplitPosition(split->height(), m_collapseHeight, m_lastSplitPosition, m_lastSplitViewHeight));
    setCollapsed(false);
}

void TVKSplitViewController::animateSplitPosition(double position) {
    TVKSplitView* split = splitView();
    // Without a duration the divider jumps and no animation object exists, so resize events are
    // handled straight away.
    if (m_duration <= 0) {
        split->setSplitPosition(position);
        return;
    }
    const double from = split->splitPosition();
    m_animationTarget = position;
    // Interpolates linearly in p: from 400 to 200, p of 0.25 gives 350.
    m_animation = std::make_unique<TVKBlockAnimation>(
        [split, from, position](float p) { split->setSplitPosition(from + (position - from) * double(p)); }, m_duration,
        TVKBlockAnimation::Curve::EaseInOut);
    m_animation->setDidEnd([this] {
        m_animation.reset();
        // Must follow the reset, because this call returns at once while m_animation is set. It
        // catches up on the resizes ignored during the move.
        splitViewDidResizeSubviews();
    });
    m_animation->start();
}

// Cuts a running move short by jumping to its target, then takes the same closing step as a normal
// end.
void TVKSplitViewController::finishAnimation() {
    if (!m_animation) return;
    m_animation->stop();
    m_animation.reset();
    splitView()->setSplitPosition(m_animationTarget);
    splitViewDidResizeSubviews();
}

void TVKSplitViewController::setCollapsed(bool collapsed) {
    const bool changed = collapsed != m_collapsed;
    m_collapsed = collapsed;
    // The signal marks changes only, while the children are told on every call and may hear the
    // same state repeatedly.
    if (changed) emit collapsedChanged(collapsed);
    forEachChild([collapsed](TVKNavigableController* child) {
        if (collapsed) child->viewCollapsed();
        else child->viewExpanded();
    });
}

void TVKSplitViewController::splitViewDidResizeSubviews() {
    // The frames of a running move are on their way; its end decides.
    if (m_animation || !m_firstContainer || !isViewLoaded()) return;
    // Comes first because restoring a kept position changes the pane height tested next.
    keepSplitPosition();
    setCollapsed(tvk_isSecondPaneCollapsed(m_firstContainer->height(), view()->height(), m_collapseHeight));
}

void TVKSplitViewController::setAutosaveName(const QString& name, platform::UserDefaults* defaults) {
    m_autosaveName = name;
    m_defaults = defaults;
    // Makes the next resize try the value kept under the new name before anything is written over
    // it.
    m_positionRestored = false;
}

void TVKSplitViewController::keepSplitPosition() {
    // At zero height the single restore attempt would be spent before there is any room to divide.
    if (m_autosaveName.isEmpty() || !m_defaults || view()->height() <= 0) return;
    TVKSplitView* split = splitView();
    if (!m_positionRestored) {
        // Set before the divider moves, since the move can cause a resize that leads back here.
        m_positionRestored = true;
        const QVariant kept = m_defaults->value(m_autosaveName);
        bool ok = false;
        const double position = kept.toDouble(&ok);
        // A missing, non-numeric or negative value is passed over, and the current position is
        // saved instead.
        if (kept.isValid() && ok && position >= 0) {
            split->setSplitPosition(position);
            return;
        }
    }
    m_defaults->setValue(m_autosaveName, split->splitPosition());
}

bool TVKSplitViewController::eventFilter(QObject* watched, QEvent* event) {
    // isViewLoaded is tested before view() is compared, so filtering an event does not request a
    // view that is not there yet.
    if (event->type() == QEvent::Resize && (watched == m_firstContainer || (isViewLoaded() && watched == view())))
        splitViewDidResizeSubviews();
    return TVKNavigableController::eventFilter(watched, event);
}

// --- Appearance ---

void TVKSplitViewController::viewWillAppear(int kind) {
    // The kind is passed on unchanged; a child put in after loading gets its own appearance calls
    // from loadViewController, with None.
    forEachChild([kind](TVKNavigableController* child) { child->viewWillAppear(kind); });
}

void TVKSplitViewController::viewDidAppear(int kind) {
    forEachChild([kind](TVKNavigableController* child) { child->viewDidAppear(kind); });
}

void TVKSplitViewController::viewWillDisappear(int kind) {
    forEachChild([kind](TVKNavigableController* child) { child->viewWillDisappear(kind); });
}

void TVKSplitViewController::viewDidDisappear(int kind) {
    // A child removed through replace has already had its disappearance calls and has left its
    // slot.
    forEachChild([kind](TVKNavigableController* child) { child->viewDidDisappear(kind); });
}
