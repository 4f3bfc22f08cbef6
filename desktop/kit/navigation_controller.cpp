/*
 * Keeps an owned stack of controllers and shows the view of the top one in a content area, sliding
 * views on push and pop. Each change of the stack first finishes any running animation, then
 * updates the back button, then moves the views and tells both controllers. A controller nested in
 * another one has its title shown in the parent's header and lends the parent's back button its
 * own pop. Views and title slide separately, each with its own animation slot, and layout leaves a
 * sliding widget alone until its slot is empty.
 */
#include "desktop/kit/navigation_controller.h"

#include "desktop/kit/split_view_controller.h"

#include "desktop/kit/background_views.h"
#include "desktop/kit/block_animation.h"
#include "desktop/kit/theme/theme.h"
#include "desktop/kit/themed_button_cells.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 8;

std::optional<TextStyle> headerStyle() {
    return TVKColorList::sharedColorList().fontAttributesForKey(QStringLiteral("sourceListHeaderFont"));
}

QRect interpolated(const QRect& from, const QRect& to, float p) {
    const auto mix = [p](int a, int b) { return int(std::lround(a + (b - a) * double(p))); };
    return QRect(mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()), mix(from.height(), to.height()));
}

// A widget that tells its owner of every resize (the owner places what it holds).
template <class Base>
class ResizeReporting : public Base {
public:
    explicit ResizeReporting(QWidget* parent) : Base(parent) {}
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent* event) override {
        Base::resizeEvent(event);
        if (onResize) onResize();
    }
};

// Takes the view out of its parent without deleting it; the controller that owns the view does
// that in its destructor. Hidden first, because a widget without a parent is a window of its own.
void leaveSuperview(QWidget* view) {
    if (!view || !view->parentWidget()) return;
    view->hide();
    view->setParent(nullptr);
}

}  // namespace

// --- TVKNavigableController ---

TVKNavigableController::TVKNavigableController(QObject* parent) : QObject(parent) {}

TVKNavigableController::~TVKNavigableController() { delete m_view.data(); }

QWidget* TVKNavigableController::view() {
    if (!m_view) {
        // The view is stored before viewDidLoad runs, so a call to view() from there returns it
        // instead of loading a second one.
        m_view = loadView();
        viewDidLoad();
    }
    return m_view;
}

QWidget* TVKNavigableController::loadView() { return new QWidget; }

TVKNavigationController* TVKNavigableController::navigationController() const {
    // The walk starts at the parent of the view, so a navigation controller finds the one around
    // it and not itself. The nearest one wins; the result is null while the view is not loaded or
    // stands outside any navigation view.
    for (QWidget* w = m_view ? m_view->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* found = qobject_cast<TVKNavigationView*>(w)) return found->navigationController();
    return nullptr;
}

TVKSplitViewController* TVKNavigableController::splitViewController() const {
    for (QWidget* w = m_view ? m_view->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* found = qobject_cast<TVKSplitView*>(w)) return found->splitViewController();
    return nullptr;
}

bool TVKNavigableController::isVisible() const { return m_view && m_view->parentWidget() && m_view->window()->isVisible(); }

// --- TVKHeaderTextField ---

TVKHeaderTextField::TVKHeaderTextField(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    setFrame(false);
    setAttribute(Qt::WA_TranslucentBackground);
    if (const auto style = headerStyle(); style && style->font) setFont(*style->font);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Qt::white);
    colours.setColor(QPalette::Highlight, QColor(255, 255, 255, 90));
    setPalette(colours);
    setAccessibleName(tr("Title"));
    setEditable(false);
}

void TVKHeaderTextField::setAlpha(double alpha) {
    m_alpha = alpha;
    update();
}

void TVKHeaderTextField::setEditable(bool editable) {
    setReadOnly(!editable);
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

void TVKHeaderTextField::paintEvent(QPaintEvent* event) {
    // During editing the line edit draws itself, with cursor and selection. Otherwise the text is
    // drawn here in the theme's style, elided and with the alpha that the title slide sets.
    if (!isReadOnly() && hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setOpacity(std::clamp(m_alpha, 0.0, 1.0));
    const TextStyle style = headerStyle().value_or(TextStyle{});
    const QFontMetricsF metrics(style.font.value_or(font()));
    style.draw(painter, QRectF(rect()), metrics.elidedText(text(), Qt::ElideRight, width()));
}

void TVKHeaderTextField::keyPressEvent(QKeyEvent* event) {
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Set before the Return key is looked at, so Return reports the end of editing even when
    // nothing was typed.
    m_editing = true;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        endEditing();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TVKHeaderTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (!isReadOnly()) m_editing = true;
}

void TVKHeaderTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    endEditing();
}

// Reached from the Return key and from the loss of focus. The flag is cleared before clearFocus(),
// which leads back here through focusOutEvent; that second call returns at once, so editingEnded
// goes out once per edit.
void TVKHeaderTextField::endEditing() {
    if (!m_editing) return;
    m_editing = false;
    if (hasFocus()) clearFocus();
    update();
    emit editingEnded();
}

// --- TVKNavigationController ---

struct TVKNavigationController::Animation {
    std::function<void(float)> step;
    std::function<void()> end;
    std::unique_ptr<TVKBlockAnimation> timer;
};

TVKNavigationController::TVKNavigationController(Style style, QObject* parent) : TVKNavigableController(parent), m_style(style) {}

TVKNavigationController::~TVKNavigationController() {
    // Nothing of a running animation may run into half-destroyed controllers.
    if (m_slide) m_slide->timer->stop();
    if (m_titleSlide) m_titleSlide->timer->stop();
    // The slots are dropped without calling their end blocks, so no controller hears of a
    // disappearance or appearance from here. The controllers go next, before the base destructor
    // deletes the view that held theirs.
    m_slide.reset();
    m_titleSlide.reset();
    m_leaving.clear();
    m_stack.clear();
}

TVKNavigableController* TVKNavigationController::currentViewController() const {
    return m_stack.empty() ? nullptr : m_stack.back().get();
}

// A callback counts as something to go back to even with a single controller on the stack: this is
// how a nested controller makes the parent's back button appear.
bool TVKNavigationController::canPopViewController() const { return m_buttonClickedCallback || m_stack.size() > 1; }

// Callers read canPopViewController() before their change and pass it in, so the signal goes out
// just when the answer differs. The button is brought up to date in either case, which loadView
// uses for its first state.
void TVKNavigationController::canPopMayHaveChanged(bool before) {
    const bool now = canPopViewController();
    if (m_backButton) {
        m_backButton->setEnabled(now);
        m_backButton->setVisible(now);
    }
    if (now != before) emit canPopViewControllerChanged(now);
}

bool TVKNavigationController::isAnimating() const { return m_slide || m_titleSlide; }

void TVKNavigationController::finishAnimations() {
    finish(m_slide);
    finish(m_titleSlide);
}

// Jumps to the final state and runs the end block now. The animation is moved out of the slot
// first, because the end blocks call layoutContent() or layoutHeader(), which do nothing while
// their slot is filled.
void TVKNavigationController::finish(std::unique_ptr<Animation>& slot) {
    if (!slot) return;
    std::unique_ptr<Animation> animation = std::move(slot);
    animation->timer->stop();
    animation->step(1.0f);
    animation->end();
}

// Starts an animation in the slot after finishing the one already there. With a duration of 0 or
// less both blocks run before this returns and the slot stays empty, so callers can test the slot
// to learn whether a slide is under way.
void TVKNavigationController::run(std::unique_ptr<Animation>& slot, std::function<void(float)> step, std::function<void()> end) {
    finish(slot);
    if (m_duration <= 0) {
        step(1.0f);
        end();
        return;
    }
    slot = std::make_unique<Animation>();
    Animation* animation = slot.get();
    animation->step = std::move(step);
    animation->end = std::move(end);
    // The raw pointer is good for as long as the timer can fire, since the animation owns the
    // timer.
    animation->timer = std::make_unique<TVKBlockAnimation>([animation](float p) { animation->step(p); }, m_duration,
                                                           TVKBlockAnimation::Curve::EaseInOut);
    // The slot is captured by reference, so it must be a member of the controller and not a local
    // variable. It is emptied before the end block runs, as in finish().
    animation->timer->setDidEnd([&slot] {
        std::unique_ptr<Animation> ended = std::move(slot);
        if (ended) ended->end();
    });
    animation->timer->start();
}

QWidget* TVKNavigationController::loadView() {
    auto* root = new TVKNavigationView(this);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (hasHeader()) {
        auto* header = new ResizeReporting<TVKHeaderView>(root);
        header->setFixedHeight(kHeaderHeight);
        header->onResize = [this] { layoutHeader(); };
        m_headerView = header;
        auto* back = new TVKBackButton(tr("Back"), header);
        back->setAccessibleName(tr("Back"));
        // The header has no layout of its own; the button gets its size here and its place in
        // layoutHeader().
        back->resize(back->sizeHint());
        connect(back, &QAbstractButton::clicked, this, &TVKNavigationController::headerButtonClicked);
        m_backButton = back;
        // Needs m_headerView as the parent and m_backButton for the stacking order, so both are
        // set before. New fields start fully transparent for the slide, hence the alpha of 1 for
        // this first one.
        m_headerTextField = newHeaderField(m_headerText);
        m_headerTextField->setAlpha(1);
        layout->addWidget(header);
    }
    auto* content = new ResizeReporting<QWidget>(root);
    content->onResize = [this] { layoutContent(); };
    m_contentView = content;
    layout->addWidget(content, 1);
    canPopMayHaveChanged(canPopViewController());
    layoutHeader();
    return root;
}

void TVKNavigationController::viewDidLoad() {
    m_loaded = true;
    // Controllers pushed before the view existed are put in now, without animation. With A and B
    // on the stack, A appears first and is then replaced by B, so both get the same calls as in a
    // later push.
    for (size_t i = 0; i < m_stack.size(); ++i) internalPush(m_stack[i].get(), i > 0 ? m_stack[i - 1].get() : nullptr, false);
}

// The space right of the back button, with a margin on both sides. QRect::right() is the last
// pixel inside, hence the 1: a button at 8 that is 60 wide ends at 67, so the title starts at 76,
// and a header 300 wide leaves it 216.
QRect TVKNavigationController::titleFrame() const {
    if (!m_headerView || !m_backButton) return {};
    const int x = m_backButton->geometry().right() + 1 + kMargin;
    return QRect(x, 0, std::max(0, m_headerView->width() - x - kMargin), m_headerView->height());
}

void TVKNavigationController::layoutHeader() {
    if (!m_headerView || !m_backButton) return;
    m_backButton->move(kMargin, (m_headerView->height() - m_backButton->height()) / 2);
    // During a title slide the animation places the field; its end block calls this again to catch
    // up with any resize in between.
    if (m_headerTextField && !m_titleSlide) m_headerTextField->setGeometry(titleFrame());
}

void TVKNavigationController::layoutContent() {
    // A resize during a slide is passed over here and made good by the end block, which calls this
    // once the slot is empty.
    if (m_pinned && !m_slide && m_contentView) m_pinned->setGeometry(m_contentView->rect());
}

// The view is shown last because setParent() hides a widget.
void TVKNavigationController::addToContent(QWidget* view, const QRect& frame) {
    view->setParent(m_contentView);
    view->setGeometry(frame);
    view->show();
}

void TVKNavigationController::pin(QWidget* view) {
    m_pinned = view;
    layoutContent();
}

// --- The stack ---

void TVKNavigationController::pushViewController(std::unique_ptr<TVKNavigableController> controller, bool animate) {
    if (!controller) return;
    // Must come before the stack changes, so that the end block of an earlier slide does not run
    // in the middle of this one.
    finishAnimations();
    const bool before = canPopViewController();
    TVKNavigableController* old = currentViewController();
    m_stack.push_back(std::move(controller));
    canPopMayHaveChanged(before);
    if (m_loaded) internalPush(m_stack.back().get(), old, animate);
}

// The first controller fills the content area and appears with None. A later one takes the place
// of the old view, either at once or by a slide.
void TVKNavigationController::internalPush(TVKNavigableController* controller, TVKNavigableController* old, bool animate) {
    QWidget* view = controller->view();
    if (old) {
        if (animate) {
            slideViewIn(controller, old);
        } else {
            old->viewWillDisappear(TVKTransition::Forward);
            addToContent(view, old->view()->geometry());
            controller->viewWillAppear(TVKTransition::Forward);
            leaveSuperview(old->view());
            old->viewDidDisappear(TVKTransition::Forward);
            controller->viewDidAppear(TVKTransition::Forward);
        }
    } else {
        addToContent(view, m_contentView->rect());
        controller->viewWillAppear(TVKTransition::None);
        controller->viewDidAppear(TVKTransition::None);
    }
    // An appearance callback may already have taken the view out again, and then it must not be
    // pinned. During a slide, pinning just records the view, since layoutContent() waits for the
    // end.
    if (view->parentWidget()) {
        pin(view);
        updateParentHeaderButton();
    }
}

void TVKNavigationController::slideViewIn(TVKNavigableController* controller, TVKNavigableController* old) {
    QWidget* oldView = old->view();
    const QRect frame = oldView->geometry();
    // In an area 400 wide the new view travels from x 400 to 0 while the old one goes from 0 to
    // -400.
    const QRect right = frame.translated(frame.width(), 0);
    const QRect left = frame.translated(-frame.width(), 0);
    QWidget* view = controller->view();
    addToContent(view, right);
    // The old controller is told first: if it is a navigation controller it clears the parent's
    // button callback here, and the new one can then set its own. In the reverse order the new one
    // would find the callback taken, and it would then be cleared.
    old->viewWillDisappear(TVKTransition::Forward);
    controller->viewWillAppear(TVKTransition::Forward);
    // Guarded pointers, because views and controllers may be deleted while the slide runs; the
    // blocks skip what is gone.
    QPointer<QWidget> newView(view), leaving(oldView);
    QPointer<TVKNavigableController> incoming(controller), outgoing(old);
    run(
        m_slide,
        [=](float p) {
            if (newView) newView->setGeometry(interpolated(right, frame, p));
            if (leaving) leaving->setGeometry(interpolated(frame, left, p));
        },
        [=, this] {
            leaveSuperview(leaving);
            if (outgoing) outgoing->viewDidDisappear(TVKTransition::Forward);
            if (incoming) incoming->viewDidAppear(TVKTransition::Forward);
            m_leaving.clear();
            layoutContent();
        });
}

// Hands the controller to the caller, or null for an empty stack. The caller should keep it until
// the slide is over: destroying it deletes its view, which then vanishes from the slide, and
// viewDidDisappear is not called.
std::unique_ptr<TVKNavigableController> TVKNavigationController::popCurrentViewController() {
    if (m_stack.empty()) return nullptr;
    finishAnimations();
    const bool before = canPopViewController();
    std::unique_ptr<TVKNavigableController> removed = std::move(m_stack.back());
    m_stack.pop_back();
    canPopMayHaveChanged(before);
    if (m_loaded) slideViewOut(removed.get());
    // With fewer than two controllers left there is nothing more to go back to in here, so the
    // parent's back button is given up.
    if (TVKNavigationController* parent = navigationController(); parent && m_stack.size() < 2)
        parent->setButtonClickedCallback({});
    return removed;
}

void TVKNavigationController::slideViewOut(TVKNavigableController* removed) {
    QWidget* removedView = removed->view();
    const QRect frame = removedView->geometry();
    const QRect right = frame.translated(frame.width(), 0);
    const QRect left = frame.translated(-frame.width(), 0);
    TVKNavigableController* revealed = currentViewController();
    QWidget* revealedView = revealed ? revealed->view() : nullptr;
    if (revealedView) addToContent(revealedView, left);
    removed->viewWillDisappear(TVKTransition::Back);
    if (revealed) revealed->viewWillAppear(TVKTransition::Back);
    // The revealed view ends at the present size of the content area rather than at the frame of
    // the removed view.
    const QRect target = m_contentView->rect();
    // Set directly instead of through pin(), which would lay the view out over the whole area
    // before the slide has begun. It becomes null when the last controller is popped.
    m_pinned = revealedView;
    QPointer<QWidget> shown(revealedView), leaving(removedView);
    QPointer<TVKNavigableController> incoming(revealed), outgoing(removed);
    run(
        m_slide,
        [=](float p) {
            if (shown) shown->setGeometry(interpolated(left, target, p));
            if (leaving) leaving->setGeometry(interpolated(frame, right, p));
        },
        [=, this] {
            leaveSuperview(leaving);
            if (outgoing) outgoing->viewDidDisappear(TVKTransition::Back);
            if (incoming) incoming->viewDidAppear(TVKTransition::Back);
            // Popped controllers kept for the slide are destroyed here, after they have heard
            // viewDidDisappear.
            m_leaving.clear();
            layoutContent();
        });
}

// Puts this controller's pop behind the parent's back button, provided there is something to pop.
// A callback that is already set is left in place.
void TVKNavigationController::updateParentHeaderButton() {
    TVKNavigationController* parent = navigationController();
    if (!parent || parent->hasButtonClickedCallback() || !canPopViewController()) return;
    // The parent holds the callback and may outlive this controller, hence the guarded pointer.
    QPointer<TVKNavigationController> self(this);
    parent->setButtonClickedCallback([self] {
        if (!self) return;
        // Kept until its slide is over, so it still hears its disappearance.
        if (auto popped = self->popCurrentViewController()) {
            // Without a running slide the disappearance has already been reported, and the
            // controller is destroyed on leaving this block.
            if (self->m_slide) self->m_leaving.push_back(std::move(popped));
        }
    });
}

void TVKNavigationController::setButtonClickedCallback(std::function<void()> callback) {
    const bool before = canPopViewController();
    m_buttonClickedCallback = std::move(callback);
    canPopMayHaveChanged(before);
}

void TVKNavigationController::headerButtonClicked() {
    if (m_buttonClickedCallback) {
        // Called through a copy, because the pop it performs may clear m_buttonClickedCallback
        // while it is still running.
        const std::function<void()> callback = m_buttonClickedCallback;
        callback();
        return;
    }
    // Without a callback the click pops this controller's own stack; the popped controller is kept
    // while its slide runs.
    if (auto popped = popCurrentViewController())
        if (m_slide) m_leaving.push_back(std::move(popped));
}

// --- The title ---

void TVKNavigationController::setHeaderText(const QString& text) {
    m_headerText = text;
    if (TVKNavigationController* parent = navigationController()) parent->setHeaderText(text);
    if (m_headerTextField) m_headerTextField->setText(text);
}

// With None the text is simply replaced, here and up the chain of parents. Otherwise the nearest
// controller with a title field animates it, starting with this one, and the call goes no further
// up.
void TVKNavigationController::setHeaderText(const QString& text, int kind) {
    if (kind == TVKTransition::None) {
        setHeaderText(text);
        return;
    }
    if (m_headerTextField) {
        m_headerText = text;
        animateHeader(text, kind);
        return;
    }
    if (TVKNavigationController* parent = navigationController()) parent->setHeaderText(text, kind);
}

void TVKNavigationController::setHeaderTextCallback(std::function<QString(const QString&)> callback) {
    m_headerTextCallback = std::move(callback);
    // The field now shown becomes editable with a callback and read-only with an empty one.
    if (m_headerTextField) m_headerTextField->setEditable(bool(m_headerTextCallback));
}

TVKHeaderTextField* TVKNavigationController::newHeaderField(const QString& text) {
    auto* field = new TVKHeaderTextField(text, m_headerView);
    field->setAlpha(0);
    // The back button stays in front, so titles pass behind it as they slide.
    if (m_backButton) field->stackUnder(m_backButton);
    connect(field, &TVKHeaderTextField::editingEnded, this, &TVKNavigationController::headerEditingEnded);
    field->show();
    return field;
}

void TVKNavigationController::animateHeader(const QString& text, int kind) {
    // Ends an earlier title slide first, which deletes its faded field; at most two titles are
    // then in the header at a time.
    finish(m_titleSlide);
    QPointer<TVKHeaderTextField> old(m_headerTextField);
    const QRect frame = old ? old->geometry() : titleFrame();
    const QRect button = m_backButton ? m_backButton->geometry() : QRect();
    const int w = frame.width();
    QRect start, oldEnd;
    if (kind == TVKTransition::Forward) {
        start = QRect(button.x() + button.width() - w, frame.y(), w, frame.height());
        oldEnd = frame.translated(-w, 0);
    } else {
        start = QRect(0, frame.y(), w, frame.height());
        oldEnd = QRect(button.x() + button.width(), frame.y(), w, frame.height());
    }
    QPointer<TVKHeaderTextField> field(newHeaderField(text));
    field->setGeometry(start);
    // Switched before the slide starts, so a text set during it goes to the incoming field, and
    // the final layoutHeader() places that one.
    m_headerTextField = field;
    run(
        m_titleSlide,
        [=](float p) {
            if (field) {
                field->setGeometry(interpolated(start, frame, p));
                // The two titles cross-fade: at p 0.25 the new one has alpha 0.25 and the old one
                // 0.75.
                field->setAlpha(p);
            }
            if (old) {
                old->setGeometry(interpolated(frame, oldEnd, p));
                old->setAlpha(1.0 - p);
            }
        },
        [=, this] {
            // The faded title goes: titles must not pile up in the header.
            delete old.data();
            layoutHeader();
        });
}

void TVKNavigationController::headerEditingEnded() {
    if (!m_headerTextCallback || !m_headerTextField) return;
    // The callback gets the edited text and returns the one to show, so it can correct or refuse
    // the input. It runs through a copy, as it may itself set another callback.
    const std::function<QString(const QString&)> callback = m_headerTextCallback;
    setHeaderText(callback(m_headerTextField->text()));
}

// --- Appearance as a child ---

void TVKNavigationController::viewWillAppear(int kind) {
    // The parent is found through the widget tree, so the view must already be inside the parent's
    // content area; push and pop both add it before this call.
    updateParentHeaderButton();
    // Passing the kind on makes the parent's title slide together with the view.
    if (TVKNavigationController* parent = navigationController()) parent->setHeaderText(m_headerText, kind);
    // The current child hears None, because it does not move within this stack.
    if (TVKNavigableController* current = currentViewController()) current->viewWillAppear(TVKTransition::None);
}

void TVKNavigationController::viewDidAppear(int) {
    if (TVKNavigableController* current = currentViewController()) current->viewDidAppear(TVKTransition::None);
}

void TVKNavigationController::viewWillDisappear(int) {
    // The parent can still be reached here, as the view leaves the widget tree after this call.
    // The button is then free for the controller that appears next.
    if (TVKNavigationController* parent = navigationController()) parent->setButtonClickedCallback({});
    if (TVKNavigableController* current = currentViewController()) current->viewWillDisappear(TVKTransition::None);
}

void TVKNavigationController::viewDidDisappear(int) {
    // By now the view has usually left the parent, so the parent is not consulted and the news
    // just goes to the current child.
    if (TVKNavigableController* current = currentViewController()) current->viewDidDisappear(TVKTransition::None);
}
