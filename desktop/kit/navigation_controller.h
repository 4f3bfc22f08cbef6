#pragma once
// Stacks of controllers shown one at a time. A push slides the new view in from the
// right while the old one leaves to the left; a pop does the reverse. A header
// above the content shows a title that slides with the views, can be made
// editable, and has a back button.
//
// Navigation controllers nest: one without a header (Plain) sends its title to the
// enclosing one and lends it its back action, so the outer back button walks back
// through the inner stack first. TVKNavigableController is the base of everything
// that lives in such a stack or in a split view's pane: the appearance hooks and
// the lookup of the enclosing navigation and split view controllers, found through
// the widget tree. Main thread only.

#include <QAbstractButton>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>


class TVKBlockAnimation;
class TVKNavigationController;
class TVKSplitViewController;

// The transition kind the appearance hooks and animated titles are given.
namespace TVKTransition {
constexpr int None = 0;  // first showing, or the container itself is shown
constexpr int Forward = 1;  // a push
constexpr int Back = 2;  // a pop
}  // namespace TVKTransition

class TVKNavigableController : public QObject {
    Q_OBJECT
public:
    explicit TVKNavigableController(QObject* parent = nullptr);
    // Takes its view along.
    ~TVKNavigableController() override;

    // Made on first use (loadView, then viewDidLoad).
    QWidget* view();
    bool isViewLoaded() const { return m_view != nullptr; }

    virtual void viewWillAppear(int kind) { Q_UNUSED(kind); }
    virtual void viewDidAppear(int kind) { Q_UNUSED(kind); }
    virtual void viewWillDisappear(int kind) { Q_UNUSED(kind); }
    virtual void viewDidDisappear(int kind) { Q_UNUSED(kind); }
    virtual void viewCollapsed() {}
    virtual void viewExpanded() {}

    // The nearest enclosing one, searched from above this controller's own view;
    // null when there is none.
    TVKNavigationController* navigationController() const;
    TVKSplitViewController* splitViewController() const;
    // The view hangs in a window that is shown.
    bool isVisible() const;

protected:
    virtual QWidget* loadView();
    virtual void viewDidLoad() {}

private:
    QPointer<QWidget> m_view;
};

// The view that encloses a navigation controller's content; the lookup above finds
// controllers through it.
class TVKNavigationView : public QWidget {
    Q_OBJECT
public:
    explicit TVKNavigationView(TVKNavigationController* controller, QWidget* parent = nullptr)
        : QWidget(parent), m_controller(controller) {}
    TVKNavigationController* navigationController() const { return m_controller; }

private:
    TVKNavigationController* m_controller;
};

// The header's title: drawn in the "sourceListHeaderFont" style with its shadow and
// cut short with an ellipsis while read-only; an ordinary field while edited.
// Return ends the editing. Fades through alpha.
class TVKHeaderTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TVKHeaderTextField(const QString& text, QWidget* parent = nullptr);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    void setEditable(bool editable);

signals:
    // Once per editing, when Return is pressed or the field loses the focus.
    void editingEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void endEditing();
    double m_alpha = 0;
    bool m_editing = false;
};

class TVKNavigationController : public TVKNavigableController {
    Q_OBJECT
public:
    static constexpr double kTransitionDuration = 0.3;
    static constexpr int kHeaderHeight = 34;
    enum class Style { WithHeader, Plain };

    explicit TVKNavigationController(Style style = Style::WithHeader, QObject* parent = nullptr);
    ~TVKNavigationController() override;

    // Seconds a slide lasts (0: at once, for tests).
    double transitionDuration() const { return m_duration; }
    void setTransitionDuration(double seconds) { m_duration = seconds; }

    // The stack, bottom first. Pushes before the view is loaded only build it.
    const std::vector<std::unique_ptr<TVKNavigableController>>& viewControllers() const { return m_stack; }
    TVKNavigableController* currentViewController() const;
    bool loaded() const { return m_loaded; }
    // A back override is set, or the stack holds more than one controller.
    bool canPopViewController() const;

    void pushViewController(std::unique_ptr<TVKNavigableController> controller, bool animate);
    // The top controller, now the caller's; null for an empty stack. The one below
    // slides back in.
    std::unique_ptr<TVKNavigableController> popCurrentViewController();

    const QString& headerText() const { return m_headerText; }
    // Stores the title, passes it to the enclosing navigation controller and shows it.
    void setHeaderText(const QString& text);
    // Kind None is setHeaderText; otherwise the title slides in (Forward) or out
    // (Back) in this header, or is passed on when this controller has none.
    void setHeaderText(const QString& text, int kind);
    // Maps an edited title to the one shown; the title is editable exactly while set.
    void setHeaderTextCallback(std::function<QString(const QString&)> callback);
    // Replaces the back button's pop while set.
    void setButtonClickedCallback(std::function<void()> callback);
    bool hasButtonClickedCallback() const { return bool(m_buttonClickedCallback); }
    // The back button's action.
    void headerButtonClicked();

    bool hasHeader() const { return m_style == Style::WithHeader; }
    QWidget* headerView() const { return m_headerView; }
    QAbstractButton* backButton() const { return m_backButton; }
    TVKHeaderTextField* headerTextField() const { return m_headerTextField; }
    QWidget* contentView() const { return m_contentView; }

    // A slide or title animation is running.
    bool isAnimating() const;
    // Brings a running slide and title animation to their ends at once.
    void finishAnimations();

    void viewWillAppear(int kind) override;
    void viewDidAppear(int kind) override;
    void viewWillDisappear(int kind) override;
    void viewDidDisappear(int kind) override;

signals:
    void canPopViewControllerChanged(bool canPop);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    struct Animation;
    void internalPush(TVKNavigableController* controller, TVKNavigableController* old, bool animate);
    void slideViewIn(TVKNavigableController* controller, TVKNavigableController* old);
    void slideViewOut(TVKNavigableController* removed);
    void addToContent(QWidget* view, const QRect& frame);
    void pin(QWidget* view);
    void layoutContent();
    void layoutHeader();
    QRect titleFrame() const;
    void animateHeader(const QString& text, int kind);
    TVKHeaderTextField* newHeaderField(const QString& text);
    void headerEditingEnded();
    void updateParentHeaderButton();
    void canPopMayHaveChanged(bool before);
    // Runs step(0..1) over the duration, then end; at once without a duration.
    void run(std::unique_ptr<Animation>& slot, std::function<void(float)> step, std::function<void()> end);
    static void finish(std::unique_ptr<Animation>& slot);

    Style m_style;
    double m_duration = kTransitionDuration;
    std::vector<std::unique_ptr<TVKNavigableController>> m_stack;
    // Popped by the back button: kept until its slide ends.
    std::vector<std::unique_ptr<TVKNavigableController>> m_leaving;
    bool m_loaded = false;
    QString m_headerText;
    std::function<QString(const QString&)> m_headerTextCallback;
    std::function<void()> m_buttonClickedCallback;
    QPointer<QWidget> m_headerView;
    QPointer<QAbstractButton> m_backButton;
    QPointer<TVKHeaderTextField> m_headerTextField;
    QPointer<QWidget> m_contentView;
    QPointer<QWidget> m_pinned;
    std::unique_ptr<Animation> m_slide;
    std::unique_ptr<Animation> m_titleSlide;
};
