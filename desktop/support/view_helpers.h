#pragma once
// Small helpers for views and texts: the highlight gradient, swapping a view's
// content, hyperlink texts, a text followed by a link, and a logging value
// transformer. Main thread.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QTextCharFormat>
#include <QUrl>
#include <QVariant>

#include <optional>

class QPainter;
class QTextBrowser;
class QWidget;

// A horizontal gradient over the rectangle, added to what is there (plus-lighter),
// through white at the levels 0, 0.25, 0.5, 0.25, 0 with alpha 0.1. The painter's
// state is kept.
void kxf_drawHighlightInRect(QPainter& painter, const QRectF& rect);

// Makes the view the receiver's only child, filling it and following its size. The
// children it takes out are hidden and detached; their owners keep or delete them.
void kxf_setContentView(QWidget* receiver, QWidget* view);

// Rich text of the whole text in the font, blue, single-underlined, linking to the
// address (for labels and text views).
QString kxf_hyperlinkFromString(const QString& text, const QUrl& url, const QFont& font);
QString kxf_hyperlinkFromString(const QString& text, const QString& urlString, const QFont& font);

// The application's link look: colour (0.69, 0.25, 0.09), no underline.
QTextCharFormat linkAttributes();
// The text, one space and the link text, in the attributes (else "Lucida Grande"
// 11); the link covers the link text only.
void tvk_setAttributedBaseString(QTextBrowser* view, const QString& text, const QString& linkText,
                                 const std::optional<QTextCharFormat>& attributes, const QUrl& link);

// Passes values through unchanged, logging each one; for tracing what a view shows.
class KXLoggingValueTransformer {
public:
    static QVariant transformedValue(const QVariant& value);
    static constexpr bool allowsReverseTransformation() { return false; }
};
