/*
 * Shows a row of picture choices, one of them selected at a time, and slides the row sideways by
 * whole choices. The delegate supplies the choices, and their buttons are built once the content
 * view has a width; reloadData discards them and starts again. The visible range is kept in
 * choices (m_visibleLocation, m_visibleLength) and the matching position in pixels (m_offset),
 * from which layoutContent places the buttons. Arrows, keyboard focus and selection all scroll
 * through scrollContentsByChangingLocation, which drops requests while m_animating is set. A click
 * reports the new selection to the delegate; setSelectedIndex does not.
 */
#include "desktop/kit/paging_selection_view.h"

#include "desktop/kit/silk_drawing.h"
#include "desktop/kit/theme/theme.h"
#include "platform/foundation/bundle_images.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Rounds the screen's scale up to a whole number, so 1.5 asks for a picture at 2. Without a device
// it is 1.
double ratioOf(const QPainter& painter) {
    return std::max<qreal>(1.0, std::ceil(painter.device() ? painter.device()->devicePixelRatioF() : 1.0));
}

// A borderless 26 × 26 button showing one picture, another while pressed.
class ScrollButton : public QAbstractButton {
public:
    ScrollButton(const QString& normal, const QString& pressed, QWidget* parent)
        : QAbstractButton(parent), m_normal(normal), m_pressed(pressed) {
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(TVKPagingSelectionView::kScrollButtonSize, TVKPagingSelectionView::kScrollButtonSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The picture is chosen at each paint, so pressing and releasing need no state beyond
        // isDown().
        const QImage image = platform::bundleImage(isDown() ? m_pressed : m_normal, ratioOf(painter));
        if (image.isNull()) return;
        if (!isEnabled()) painter.setOpacity(0.35);
        // The size is in logical pixels: a picture 52 pixels wide with a ratio of 2 is drawn 26
        // wide.
        const QSizeF size = image.deviceIndependentSize();
        painter.drawImage(QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height()),
                          image);
        if (hasFocus()) tvk_drawFocusRing(painter, rect(), *this);
    }

private:
    QString m_normal;
    QString m_pressed;
};

QColor selectionColor() {
    const QColor color = TVKColorList::sharedColorList().colorWithKey(QStringLiteral("tableViewSelectionColor"));
    // A theme without a valid colour under this key gets a mid grey.
    return color.isValid() ? color : QColor(102, 102, 102);
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

TVKPagingSelectionButton::TVKPagingSelectionButton(const QString& imageName, const QString& title, bool usesPattern,
                                                   QWidget* parent)
    : QAbstractButton(parent), m_imageName(imageName), m_usesPattern(usesPattern) {
    setText(title);
    // Qt flips a checkable button by itself on a click; the enclosing view then sets the state of
    // all choices, so that one stays on.
    setCheckable(true);
    // Reached with Tab and chosen with Space; a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
}

QRect TVKPagingSelectionButton::imageFrame() const { return QRect((width() - kImageWidth) / 2, 1, kImageWidth, kImageHeight); }

void TVKPagingSelectionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect frame = imageFrame();
    painter.fillRect(frame, Qt::white);
    const QImage image = platform::bundleImage(m_imageName, ratioOf(painter));
    if (!image.isNull()) {
        if (m_usesPattern) {
            painter.save();
            // A brush tiles from the widget's origin by default. Moving the origin makes the first
            // tile start at the corner of the filled area, inside the 4-pixel white border.
            painter.setBrushOrigin(frame.topLeft() + QPoint(4, 4));
            painter.fillRect(frame.adjusted(4, 4, -4, -4), QBrush(image));
            painter.restore();
        } else {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(frame, image);
            painter.restore();
        }
    }
    // Half a pixel inwards puts a line one pixel wide exactly on the frame's outermost pixels.
    const QRectF outline = QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isDown()) {
        // Pressed: a soft dark edge inside the frame.
        painter.save();
        // The clip cuts off whatever falls outside the outline. With the stroke 2 wide and moved
        // down by 1, about two pixels remain at the top, one at the sides and none at the bottom.
        painter.setClipPath(roundedRect(outline, 2));
        painter.setPen(QPen(QColor(0, 0, 0, 140), 2));
        painter.drawPath(roundedRect(outline.translated(0, 1), 2));
        painter.restore();
    }
    // Checked is tested before pressed, so the selected choice keeps its ring while it is held
    // down.
    if (isChecked()) {
        // The choice that is on: a ring in the theme's selection colour, two pixels
        // inside the frame, and a dark title, so it shows at a glance among the others.
        painter.setPen(QPen(selectionColor(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedRect(QRectF(frame).adjusted(1, 1, -1, -1), 3));
    } else if (isDown()) {
        painter.setPen(QPen(QColor::fromRgbF(0.86f, 0.86f, 0.86f), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedRect(outline, 2));
    }

    // QRect::bottom() is the last row inside the frame, hence the 1. For a picture 60 high that
    // starts at row 1, bottom() is 60 and the title begins at row 61.
    const QRect titleFrame(0, frame.bottom() + 1, width(), std::max(0, height() - frame.bottom() - 1));
    painter.fillRect(titleFrame, Qt::white);
    QFont font(QStringLiteral("Lucida Grande"));
    font.setPixelSize(12);
    font.setBold(isChecked());
    painter.setFont(font);
    painter.setPen(isChecked() ? selectionColor() : QColor::fromRgbF(0.56f, 0.56f, 0.57f));
    const QString title = painter.fontMetrics().elidedText(text(), Qt::ElideRight, width());
    painter.drawText(titleFrame, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, title);
    if (hasFocus()) tvk_drawFocusRing(painter, rect(), *this);
}

TVKPagingSelectionView::TVKPagingSelectionView(QWidget* parent)
    : QWidget(parent),
      m_contentView(new QWidget(this)),
      m_leftScrollButton(makeScrollButton(QStringLiteral("scroller_left_normal"), QStringLiteral("scroller_left_pressed"),
                                          QStringLiteral("Scroll Left"))),
      m_rightScrollButton(makeScrollButton(QStringLiteral("scroller_right_normal"), QStringLiteral("scroller_right_pressed"),
                                           QStringLiteral("Scroll Right"))) {
    layoutContent();
    validateScrollButtons();
}

TVKPagingSelectionView::~TVKPagingSelectionView() = default;

QAbstractButton* TVKPagingSelectionView::makeScrollButton(const QString& normal, const QString& pressed, const QString& name) {
    auto* button = new ScrollButton(normal, pressed, this);
    button->setAccessibleName(name);
    // The direction is worked out at the click, because m_leftScrollButton is not yet assigned
    // while the constructor makes the left arrow.
    connect(button, &QAbstractButton::clicked, this,
            [this, button] { scrollContentsByChangingLocation(button == m_leftScrollButton ? -1 : 1); });
    return button;
}

// Counts the whole choices that fit between the arrows, whose room is kept even while they are
// hidden. If a choice were 100 wide, a room of 350 would hold 3. The result is at least 1, however
// narrow the view.
size_t TVKPagingSelectionView::visibleButtonCount() const {
    const int room = width() - 2 * kScrollButtonSize - 4 * kMargin;
    return size_t(std::max(1, room / kChoiceWidth));
}

int TVKPagingSelectionView::contentSpacing() const {
    const long long count = (long long)visibleButtonCount();
    if (count <= 1) return 0;
    // The width left over is shared among the gaps: 350 less three choices of 100 leaves 50, so 25
    // for each of two gaps. A single choice has no gap, and returning early avoids a division by
    // zero.
    return int(std::lround(double(m_contentView->width() - kChoiceWidth * count) / double(count - 1)));
}

void TVKPagingSelectionView::layoutContent() {
    const int side = kMargin + kScrollButtonSize + kMargin;
    // The content view is sized first because contentSpacing() below measures it.
    m_contentView->setGeometry(side, kMargin, std::max(0, width() - 2 * side), std::max(0, height() - 2 * kMargin));
    const int buttonTop = (height() - kScrollButtonSize) / 2;
    m_leftScrollButton->move(kMargin, buttonTop);
    m_rightScrollButton->move(width() - kMargin - kScrollButtonSize, buttonTop);
    // With a pitch of 125 and an offset of -250, the third choice stands at the left edge. Choices
    // outside the content view are clipped by it.
    const int pitch = kChoiceWidth + contentSpacing();
    const int buttonHeight = std::max(0, height() - 10);
    for (qsizetype i = 0; i < m_contentButtons.size(); ++i)
        m_contentButtons[i]->setGeometry(int(std::lround(m_offset)) + int(i) * pitch, 1, kChoiceWidth, buttonHeight);
}

void TVKPagingSelectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!m_animating) {
        // The strip keeps its first visible choice at the left edge as the gap changes.
        m_visibleLength = visibleButtonCount();
        m_offset = -double(m_visibleLocation) * (kChoiceWidth + contentSpacing());
    }
    layoutContent();
    // Makes up for a reloadData that came while the content view had no width.
    if (m_contentButtons.isEmpty()) rebuildContentButtons();
    validateScrollButtons();
}

void TVKPagingSelectionView::clearContent() {
    qDeleteAll(m_contentButtons);
    m_contentButtons.clear();
}

void TVKPagingSelectionView::reloadData() {
    if (m_slide) m_slide->stop();
    // The flag has to be cleared before the rebuild, which may scroll to the selected choice and
    // would be refused otherwise. m_selectedIndex is kept, so the same position is selected again.
    m_animating = false;
    clearContent();
    m_visibleLocation = 0;
    m_visibleLength = visibleButtonCount();
    m_offset = 0;
    rebuildContentButtons();
}

void TVKPagingSelectionView::rebuildContentButtons() {
    // Without a width nothing is built, and a later resize tries again. Existing buttons have to
    // be cleared first, or the call does nothing.
    if (m_contentView->width() == 0 || !m_contentButtons.isEmpty() || !m_delegate) return;
    for (size_t i = 0; i < m_delegate->numberOfObjectsForPagingSelectionView(*this); ++i) {
        auto* button =
            new TVKPagingSelectionButton(m_delegate->imageNameForPagingSelectionView(*this, i),
                                         m_delegate->titleForPagingSelectionView(*this, i), m_usesPatternImages, m_contentView);
        connect(button, &QAbstractButton::clicked, this, [this, button] { toggleButtonState(button); });
        // setChecked does not emit clicked, so the delegate hears nothing of a selection restored
        // here.
        button->setChecked(i == m_selectedIndex);
        button->installEventFilter(this);
        button->show();
        m_contentButtons.append(button);
    }
    // Tab walks left arrow, choices, right arrow, though the choices are made later.
    QWidget* previous = m_leftScrollButton;
    for (TVKPagingSelectionButton* button : std::as_const(m_contentButtons)) {
        QWidget::setTabOrder(previous, button);
        previous = button;
    }
    QWidget::setTabOrder(previous, m_rightScrollButton);
    layoutContent();
    validateScrollButtons();
    // A choice made before the strip was built comes into view now.
    if (m_selectedIndex != kNoSelection) scrollIndexIntoView(m_selectedIndex);
}

bool TVKPagingSelectionView::eventFilter(QObject* watched, QEvent* event) {
    // By the time FocusIn is delivered, QApplication::focusWidget() already names the new widget,
    // so followFocus can look it up. The event itself still goes on to the button.
    if (event->type() == QEvent::FocusIn) followFocus();
    return QWidget::eventFilter(watched, event);
}

void TVKPagingSelectionView::followFocus() {
    // A choice the keyboard reaches comes into view; one reached while a slide runs,
    // when it ends.
    const qsizetype index = m_contentButtons.indexOf(qobject_cast<TVKPagingSelectionButton*>(QApplication::focusWidget()));
    // The index is -1 when the focus is on an arrow, elsewhere or nowhere; the strip then stays
    // where it is.
    if (index >= 0) scrollIndexIntoView(size_t(index));
}

// The buttons decide once they exist; before that, or with none checked, the stored index is
// returned.
size_t TVKPagingSelectionView::selectedIndex() const {
    for (qsizetype i = 0; i < m_contentButtons.size(); ++i)
        if (m_contentButtons[i]->isChecked()) return size_t(i);
    return m_selectedIndex;
}

void TVKPagingSelectionView::setSelectedIndex(size_t index, bool animate) {
    // The index is stored even while there are no buttons, and the rebuild applies it.
    m_selectedIndex = index;
    for (qsizetype i = 0; i < m_contentButtons.size(); ++i) m_contentButtons[i]->setChecked(size_t(i) == index);
    scrollIndexIntoView(index, animate);
}

void TVKPagingSelectionView::toggleButtonState(TVKPagingSelectionButton* button) {
    // A click on the choice already selected has just unchecked it; this loop checks it again. The
    // delegate is told in that case too.
    for (TVKPagingSelectionButton* other : std::as_const(m_contentButtons)) other->setChecked(other == button);
    m_selectedIndex = size_t(m_contentButtons.indexOf(button));
    if (m_delegate) m_delegate->selectionChangedForPagingSelectionView(*this);
}

void TVKPagingSelectionView::scrollIndexIntoView(size_t index, bool animate) {
    if (index == kNoSelection) return;
    // Scrolls no further than needed. With choices 2 to 4 visible, index 6 moves the range by 7 -
    // 5 = 2, to 4 to 6, and index 1 moves it by -1. Each difference is taken larger minus smaller,
    // so the unsigned values never wrap.
    const size_t location = m_visibleLocation;
    const size_t length = m_visibleLength;
    if (index < location) scrollContentsByChangingLocation(-(long long)(location - index), animate);
    else if (index >= location + length) scrollContentsByChangingLocation((long long)(index + 1 - (location + length)), animate);
}

void TVKPagingSelectionView::scrollContentsByChangingLocation(long long delta, bool animate) {
    if (m_animating || delta == 0) return;
    // The location never passes either end of the choices.
    const long long count = m_contentButtons.size();
    const long long target =
        std::clamp((long long)m_visibleLocation + delta, 0LL, std::max(0LL, count - (long long)m_visibleLength));
    // The distance is worked out again after the limit. With 7 choices, 3 visible and the first at
    // 3, a request for 5 more ends at 4, a move of 1.
    delta = target - (long long)m_visibleLocation;
    if (delta == 0) return;
    m_animating = true;
    // The location takes its final value before the slide starts; only m_offset travels.
    m_visibleLocation = size_t(target);
    const double from = m_offset;
    // The row moves left as the location grows: with a pitch of 125, one step takes the offset
    // from -375 to -500.
    const double to = from - double(delta) * (contentSpacing() + kChoiceWidth);
    if (!animate) {
        m_offset = to;
        m_animating = false;
        layoutContent();
        validateScrollButtons();
        return;
    }
    m_slide = std::make_unique<TVKBlockAnimation>([this, from, to](float p) {
        m_offset = from + (to - from) * p;
        layoutContent();
    });
    m_slide->setDidEnd([this] {
        // Cleared before followFocus, whose scroll request would be dropped while the flag is set.
        m_animating = false;
        validateScrollButtons();
        followFocus();
    });
    m_slide->start();
}

void TVKPagingSelectionView::validateScrollButtons() {
    const size_t count = size_t(m_contentButtons.size());
    const bool hidden = count <= visibleButtonCount();
    m_leftScrollButton->setHidden(hidden);
    m_rightScrollButton->setHidden(hidden);
    // With 7 choices and 3 visible, the right arrow goes off at location 4, where 4 + 3 reaches
    // the count.
    m_rightScrollButton->setEnabled(m_visibleLocation + m_visibleLength < count);
    m_leftScrollButton->setEnabled(m_visibleLocation != 0);
}

void TVKPagingSelectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (bounds.width() < 2 || bounds.height() < 2) return;
    painter.fillPath(roundedRect(bounds.adjusted(1, 1, -1, -1), 10), Qt::white);
    // An inner edge: the white outline's shadow falls inside the clip.
    const QPainterPath edge = roundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 10);
    painter.save();
    // Clipping to the outline itself leaves only the inner part of both strokes. The wider one,
    // moved down a pixel, makes the upper edge the darkest.
    painter.setClipPath(edge);
    painter.setPen(QPen(QColor(0, 0, 0, 90), 2));
    painter.drawPath(edge.translated(0, 1));
    painter.setPen(QPen(QColor(0, 0, 0, 50), 1));
    painter.drawPath(edge);
    painter.restore();
}
