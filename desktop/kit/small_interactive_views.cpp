/*
 * Each widget here catches a few Qt events and turns them into a new position, a repaint, a
 * callback or a signal. Scrolling, resizing and a new accessory all lead to updateConstraints,
 * which computes the accessory's place afresh from the current state. The two image views share
 * fittedRect, so a picture is placed the same way in both. The link field keeps its plain text
 * beside one style index per character, and rebuilds its HTML from the two after setPlainText and
 * addHyperLink.
 */
#include "desktop/kit/small_interactive_views.h"

#include "desktop/kit/theme/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// The picture scaled down to fit (never up), centred.
QRectF fittedRect(const QImage& image, const QRectF& bounds) {
    // An empty result tells both paint handlers that there is nothing to draw.
    if (image.isNull() || bounds.isEmpty()) return {};
    // Logical size: 200x100 pixels at ratio 2 count as 100x50.
    QSizeF size = image.size() / image.devicePixelRatio();
    // In bounds of 50x50 that 100x50 picture becomes 50x25 and starts at y 12.5.
    if (size.width() > bounds.width() || size.height() > bounds.height()) size.scale(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(), size.height());
}

}  // namespace

// ---- TVKPositionSyncingView

TVKPositionSyncingView::TVKPositionSyncingView(QWidget* parent) : QWidget(parent) {}

// setScrollView only stores its pointer, so the scroll view must be set before the first call to
// be followed.
void TVKPositionSyncingView::awakeFromNib() {
    if (m_loaded) return;
    m_loaded = true;
    if (m_scrollView) {
        connect(m_scrollView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateConstraints(); });
        m_scrollView->viewport()->installEventFilter(this);
    }
    updateConstraints();
}

bool TVKPositionSyncingView::eventFilter(QObject* watched, QEvent* event) {
    // The viewport can change width while this widget keeps its size, so resizeEvent alone would
    // miss it. The event is passed on, not consumed.
    if (event->type() == QEvent::Resize && m_scrollView && watched == m_scrollView->viewport()) updateConstraints();
    return QWidget::eventFilter(watched, event);
}

void TVKPositionSyncingView::setAccessoryView(QWidget* accessory) {
    m_accessoryView = accessory;
    if (accessory) {
        accessory->setParent(this);
        accessory->raise();
        // setParent hides a widget, so it has to be shown again.
        accessory->show();
    }
    updateConstraints();
}

void TVKPositionSyncingView::updateConstraints() {
    if (!m_accessoryView) return;
    const int offset = m_scrollView ? m_scrollView->verticalScrollBar()->value() : 0;
    QSize size = m_accessoryView->sizeHint();
    // A plain widget without a layout has no valid size hint; its present size is used then.
    if (!size.isValid()) size = m_accessoryView->size();
    // Measured from the content's right edge, so a vertical scroll bar stays uncovered.
    int right = width();
    // mapTo requires this widget to be an ancestor of the viewport; otherwise the widget's own
    // width is the right edge.
    if (m_scrollView && isAncestorOf(m_scrollView)) {
        const QWidget* viewport = m_scrollView->viewport();
        right = std::min(right, viewport->mapTo(this, QPoint(viewport->width(), 0)).x());
    }
    // With the right edge at 285, a 40x20 accessory and a scroll offset of 25, the accessory lands
    // at x 235, y -15, partly above the top.
    m_accessoryView->setGeometry(right - 10 - size.width(), 10 - offset, size.width(), size.height());
}

void TVKPositionSyncingView::resizeEvent(QResizeEvent*) { updateConstraints(); }

// ---- TVKPickableImageView

TVKPickableImageView::TVKPickableImageView(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void TVKPickableImageView::setImage(const QImage& image) {
    m_image = image;
    update();
}

void TVKPickableImageView::setMouseOver(bool over) {
    m_mouseOver = over;
    update();
}

void TVKPickableImageView::enterEvent(QEnterEvent*) { setMouseOver(true); }
void TVKPickableImageView::leaveEvent(QEvent*) { setMouseOver(false); }

void TVKPickableImageView::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from travelling on to the parent widget.
    event->accept();
    if (action) action(this);
}

void TVKPickableImageView::paintEvent(QPaintEvent*) {
    const QRectF target = fittedRect(m_image, QRectF(rect()));
    if (target.isEmpty()) return;
    QPainter painter(this);
    if (!m_mouseOver) {
        painter.drawImage(target, m_image);
        return;
    }
    // The darkening lands only on the picture's opaque parts, so it is done on a copy.
    const qreal ratio = devicePixelRatioF();
    // The layer is sized in device pixels but painted in logical ones: a 50x40 view at ratio 2
    // gets 100x80 pixels.
    QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, and the blend below depends on zero alpha outside the
    // picture.
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_image);
        // Set after the picture is drawn, so the inset limits the darkening and not the picture:
        // 84x44 in a view of 100x60.
        p.setClipRect(QRectF(rect()).adjusted(8, 8, -8, -8));
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(QRectF(rect()), QColor(0, 0, 0, 26));
    }
    painter.drawImage(QPointF(0, 0), layer);
}

// ---- KXClickableImageView

KXClickableImageView::KXClickableImageView(QWidget* parent) : QLabel(parent) {}

void KXClickableImageView::setImage(const QImage& image) {
    m_image = image;
    // The pixmap serves the label's size hint and its scaled drawing; m_image serves the drawing
    // done here.
    setPixmap(QPixmap::fromImage(image));
}

void KXClickableImageView::paintEvent(QPaintEvent* event) {
    if (hasScaledContents()) {
        QLabel::paintEvent(event);
        return;
    }
    const QRectF target = fittedRect(m_image, QRectF(rect()));
    if (!target.isEmpty()) QPainter(this).drawImage(target, m_image);
}

void KXClickableImageView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void KXClickableImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (m_action) m_action();
}

// ---- KXHyperLinkTextField

KXHyperLinkTextField::KXHyperLinkTextField(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    // With external opening off, Qt emits linkActivated instead of opening the address itself, and
    // the signal is forwarded as linkClicked.
    setOpenExternalLinks(false);
    connect(this, &QLabel::linkActivated, this, &KXHyperLinkTextField::linkClicked);
}

void KXHyperLinkTextField::setPlainText(const QString& text) {
    m_text = text;
    m_styles.clear();
    // One entry per character, kept as long as m_text: addHyperLink indexes it by text position.
    m_charStyle = QList<int>(text.size(), -1);
    showText();
}

void KXHyperLinkTextField::addHyperLink(const QString& link, int start, int length, const std::optional<QFont>& font) {
    const int from = std::clamp(start, 0, int(m_text.size()));
    // In a text of 10 characters, start 8 and length 5 give 8 to 10; start -2 and length 5 give 0
    // to 3. A negative length gives an empty range.
    const int to = std::clamp(start + std::max(0, length), from, int(m_text.size()));
    Run style;
    style.link = link;
    // Colour and underline are fixed at this moment; later setters affect only links made
    // afterwards.
    style.color = m_linkColor.isValid() ? m_linkColor : QColor(Qt::blue);
    style.font = font ? *font : this->font();
    style.underline = !m_omitUnderline;
    m_styles << style;
    for (int i = from; i < to; ++i) m_charStyle[i] = int(m_styles.size()) - 1;
    showText();
}

void KXHyperLinkTextField::addHyperLink(const QString& link, int start, int length) {
    addHyperLink(link, start, length, tvk_fontWithFace(QStringLiteral("Lucida Grande"), 11));
}

void KXHyperLinkTextField::setLinkUrl(const QString& url) {
    m_linkUrl = url;
    // The whole field is one link: the pointing hand everywhere over it.
    if (url.isEmpty()) unsetCursor();
    else setCursor(Qt::PointingHandCursor);
}

void KXHyperLinkTextField::awakeFromNib() {
    // The text must be set before this, since the range is taken from its length and setPlainText
    // drops links.
    if (!m_linkUrl.isEmpty()) addHyperLink(m_linkUrl, 0, int(m_text.size()), font());
}

// Groups neighbouring characters with equal style indices: -1, 0, 0, 1, 1, -1 gives two runs, at 1
// and at 3, each 2 long. A link overwritten in its middle comes back as two runs.
QList<KXHyperLinkTextField::Run> KXHyperLinkTextField::links() const {
    QList<Run> runs;
    for (int i = 0; i < m_charStyle.size();) {
        const int style = m_charStyle[i];
        int end = i + 1;
        while (end < m_charStyle.size() && m_charStyle[end] == style) ++end;
        if (style >= 0) {
            Run run = m_styles[style];
            run.start = i;
            run.length = end - i;
            runs << run;
        }
        i = end;
    }
    return runs;
}

void KXHyperLinkTextField::showText() {
    // Every text goes through escaping: what the field shows is what it was given.
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    int at = 0;
    for (const Run& run : links()) {
        html += m_text.mid(at, run.start - at).toHtmlEscaped();
        // The seven arguments are substituted in one pass, so a percent sequence inside a link or
        // text is not expanded again.
        html += QStringLiteral(
                    "<a href=\"%1\" style=\"color:%2; text-decoration:%3; font-family:'%4'; "
                    "font-size:%5px; font-weight:%6;\">%7</a>")
                    .arg(run.link.toHtmlEscaped(), run.color.name(), run.underline ? "underline" : "none",
                         run.font.family().toHtmlEscaped(),
                         QString::number(run.font.pixelSize() > 0 ? run.font.pixelSize() : run.font.pointSizeF()),
                         QString::number(run.font.weight()), m_text.mid(run.start, run.length).toHtmlEscaped());
        at = run.start + run.length;
    }
    html += m_text.mid(at).toHtmlEscaped() + QStringLiteral("</span>");
    setText(html);
}

void KXHyperLinkTextField::mousePressEvent(QMouseEvent* event) {
    if (m_linkUrl.isEmpty()) {
        QLabel::mousePressEvent(event);
        return;
    }
    // The label never sees this press, so it starts neither a selection nor a link activation.
    event->accept();
    if (action) action();
}

// ---- KXClosablePanel

KXClosablePanel::KXClosablePanel(QWidget* parent) : QDialog(parent) { qApp->installEventFilter(this); }

// Undoes the constructor's installation on the application object.
KXClosablePanel::~KXClosablePanel() { qApp->removeEventFilter(this); }

bool KXClosablePanel::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees events for the whole application, including objects that are not widgets, so
    // the type is checked before the cast. Comparing window() limits it to this panel and the
    // widgets inside it.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::ControlModifier) && key->key() == Qt::Key_W) {
            close();
            // Consumes the key, so the focused widget does not act on it too.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- TVKDelegatingPopUpButton

TVKDelegatingPopUpButton::TVKDelegatingPopUpButton(QWidget* parent) : QComboBox(parent) {}

void TVKDelegatingPopUpButton::showPopup() {
    // Returning before the base call is what keeps the menu closed; without a delegate it opens at
    // once.
    if (m_delegate && !m_delegate->willShowMenuForButton(this)) return;
    QComboBox::showPopup();
}
