#pragma once
// Two navigable controllers, the first above the second, in the two panes of a
// split view. The second pane collapses to a thin strip and expands again with an
// animated divider (0.3 s); expanding goes back to the position the divider had,
// adjusted for how the view changed height meanwhile (split_view_geometry.h).
// Every resize of the panes re-derives the collapsed state and tells both children.
// Itself navigable: it can be pushed onto a navigation controller and passes the
// appearance hooks to both children. Given an autosave name, the divider's position
// is kept in the user defaults under it and comes back with the next view. Main
// thread only.

#include "desktop/kit/navigation_controller.h"

#include "desktop/kit/silk_boxes.h"

#include <memory>

class TVKBlockAnimation;
class TVKSplitViewController;

namespace platform {
class UserDefaults;
}

// The controller's view: stacked panes with the theme's divider; splitPosition is
// the far edge of the first pane.
class TVKSplitView : public SilkSplitView {
    Q_OBJECT
public:
    explicit TVKSplitView(TVKSplitViewController* controller, QWidget* parent = nullptr);
    TVKSplitViewController* splitViewController() const { return m_controller; }

    double splitPosition() const;
    // Moves the first divider to the position (the first pane's height).
    void setSplitPosition(double position);
    QColor dividerColor() const;

protected:
    QSplitterHandle* createHandle() override;

private:
    TVKSplitViewController* m_controller;
};

class TVKSplitViewController : public TVKNavigableController {
    Q_OBJECT
public:
    static constexpr double kDefaultCollapseHeight = 34;
    static constexpr double kAnimationDuration = 0.3;

    explicit TVKSplitViewController(QObject* parent = nullptr);
    ~TVKSplitViewController() override;

    // Seconds the divider moves (0: at once, for tests).
    double animationDuration() const { return m_duration; }
    void setAnimationDuration(double seconds) { m_duration = seconds; }

    // Where the divider's position is kept (the first pane's height, in points):
    // read when the view first has a height, written after every move but an
    // animation's steps. No name or no defaults: nothing is kept.
    void setAutosaveName(const QString& name, platform::UserDefaults* defaults);
    const QString& autosaveName() const { return m_autosaveName; }

    TVKNavigableController* firstViewController() const { return m_first.get(); }
    TVKNavigableController* secondViewController() const { return m_second.get(); }
    // The controller that held the pane goes (disappearance hooks of kind 0) and is
    // handed back; the new one is placed once the view is loaded.
    std::unique_ptr<TVKNavigableController> setFirstViewController(std::unique_ptr<TVKNavigableController> controller);
    std::unique_ptr<TVKNavigableController> setSecondViewController(std::unique_ptr<TVKNavigableController> controller);

    bool loaded() const { return m_loaded; }
    bool collapsed() const { return m_collapsed; }
    double collapseHeight() const { return m_collapseHeight; }
    void setCollapseHeight(double height) { m_collapseHeight = height; }
    double lastSplitPosition() const { return m_lastSplitPosition; }
    double lastSplitViewHeight() const { return m_lastSplitViewHeight; }

    TVKSplitView* splitView();
    QWidget* firstViewContainer() const { return m_firstContainer; }
    QWidget* secondViewContainer() const { return m_secondContainer; }

    void collapseSecondView();
    void expandSecondView();
    // Stores the state, tells observers, then both children (collapsed or expanded).
    void setCollapsed(bool collapsed);
    // After every resize of the panes: re-derives the state.
    void splitViewDidResizeSubviews();
    // Brings a running divider animation to its end.
    void finishAnimation();
    bool isAnimating() const { return m_animation != nullptr; }

    void viewWillAppear(int kind) override;
    void viewDidAppear(int kind) override;
    void viewWillDisappear(int kind) override;
    void viewDidDisappear(int kind) override;

signals:
    void collapsedChanged(bool collapsed);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<TVKNavigableController> replace(std::unique_ptr<TVKNavigableController>& slot,
                                                    std::unique_ptr<TVKNavigableController> controller, QWidget* container);
    void loadViewController(TVKNavigableController* controller, QWidget* container);
    void animateSplitPosition(double position);
    // Restores the kept position once, then keeps the current one.
    void keepSplitPosition();
    template <class F>
    void forEachChild(F&& f) {
        if (m_first) f(m_first.get());
        if (m_second) f(m_second.get());
    }

    double m_duration = kAnimationDuration;
    bool m_loaded = false;
    double m_lastSplitPosition = 0;
    double m_lastSplitViewHeight = 0;
    bool m_collapsed = false;
    std::unique_ptr<TVKNavigableController> m_first;
    std::unique_ptr<TVKNavigableController> m_second;
    double m_collapseHeight = kDefaultCollapseHeight;
    QPointer<QWidget> m_firstContainer;
    QPointer<QWidget> m_secondContainer;
    std::unique_ptr<TVKBlockAnimation> m_animation;
    double m_animationTarget = 0;
    QString m_autosaveName;
    platform::UserDefaults* m_defaults = nullptr;
    bool m_positionRestored = false;
};
