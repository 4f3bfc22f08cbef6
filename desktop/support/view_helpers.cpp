/*
 * Separate helpers for painting, for swapping a widget's content and for text with links. They
 * share no state; the two link forms differ in that one returns HTML with its style written
 * inline, while the other writes formatted text straight into a browser's document.
 */
#include "desktop/support/view_helpers.h"

#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWidget>
#include <QtDebug>

void kxf_drawHighlightInRect(QPainter& painter, const QRectF& rect) {
    painter.save();
    QLinearGradient gradient(rect.topLeft(), rect.topRight());
    // Five evenly spaced stops, at 0, 0.25, 0.5, 0.75 and 1 of the width, brightest in the middle.
    // With additive painting each stop adds its level times the alpha: 0.5 × 0.1 = 0.05 per
    // channel at the centre and nothing at the edges.
    const double levels[] = {0.0, 0.25, 0.5, 0.25, 0.0};
    for (int i = 0; i < 5; ++i) {
        const float level = float(levels[i]);
        gradient.setColorAt(i / 4.0, QColor::fromRgbF(level, level, level, 0.1f));
    }
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.fillRect(rect, gradient);
    painter.restore();
}

void kxf_setContentView(QWidget* receiver, QWidget* view) {
    if (!receiver) return;
    for (QWidget* child : receiver->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child == view) continue;
        // Former children are hidden and released, not deleted; from here on they have no parent
        // to delete them. A view that is already the content stays in place.
        child->hide();
        child->setParent(nullptr);
    }
    if (!view) return;
    QLayout* layout = receiver->layout();
    if (!layout) {
        layout = new QVBoxLayout(receiver);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    view->setParent(receiver);
    view->setGeometry(QRect(QPoint(0, 0), receiver->size()));
    layout->addWidget(view);
    // Qt hides a widget when its parent changes, so it must be shown again.
    view->show();
}

QString kxf_hyperlinkFromString(const QString& text, const QUrl& url, const QFont& font) {
    return QStringLiteral(
               "<a href=\"%1\" style=\"color:#0000ff; text-decoration:underline; font-family:'%2'; "
               "font-size:%3px;\">%4</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), font.family().toHtmlEscaped(),
             QString::number(font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF())), text.toHtmlEscaped());
}

QString kxf_hyperlinkFromString(const QString& text, const QString& urlString, const QFont& font) {
    return kxf_hyperlinkFromString(text, QUrl(urlString), font);
}

QTextCharFormat linkAttributes() {
    QTextCharFormat format;
    format.setForeground(QColor::fromRgbF(0.69f, 0.25f, 0.09f));
    format.setFontUnderline(false);
    return format;
}

void tvk_setAttributedBaseString(QTextBrowser* view, const QString& text, const QString& linkText,
                                 const std::optional<QTextCharFormat>& attributes, const QUrl& link) {
    if (!view) return;
    QTextCharFormat base;
    if (attributes) {
        base = *attributes;
    } else {
        QFont font(QStringLiteral("Lucida Grande"));
        font.setPixelSize(11);
        base.setFont(font);
    }
    view->clear();
    // A click then leaves the document in place and is only announced by the browser's
    // anchorClicked signal.
    view->setOpenLinks(false);
    QTextCursor cursor(view->document());
    cursor.insertText(text + QLatin1Char(' '), base);
    QTextCharFormat linked = base;
    // Merging overrides just the colour and the underline; the font stays that of the base text.
    linked.merge(linkAttributes());
    linked.setAnchor(true);
    linked.setAnchorHref(link.toString(QUrl::FullyEncoded));
    cursor.insertText(linkText, linked);
}

// Hands the value on unchanged, so it can sit in a chain of transformers purely to log what
// passes.
QVariant KXLoggingValueTransformer::transformedValue(const QVariant& value) {
    qInfo().noquote() << "value from KXLoggingValueTransformer:" << value.toString() << "class:" << value.metaType().name();
    return value;
}
