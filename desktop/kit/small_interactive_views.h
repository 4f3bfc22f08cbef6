#pragma once
// Small views that add one interaction each to a platform view: an accessory that
// follows a scroll view's content, an image that darkens under the pointer and
// reports clicks, an image that reports double clicks, a text field with links, a
// panel that closes on Ctrl+W, and a pop-up button that asks before opening.
// Main thread only.

#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

// Holds a scroll view and a floating accessory above it: the accessory stays 10
// points left of the content's right edge (clear of a vertical scroll bar) and 10
// points below the top while the content is not scrolled, moving up as the content
// scrolls down.
class TVKPositionSyncingView : public QWidget {
    Q_OBJECT
public:
    explicit TVKPositionSyncingView(QWidget* parent = nullptr);

    QScrollArea* scrollView() const { return m_scrollView; }
    void setScrollView(QScrollArea* scrollView) { m_scrollView = scrollView; }
    QWidget* accessoryView() const { return m_accessoryView; }
    void setAccessoryView(QWidget* accessory);

    // Once the scroll view is in place: starts following its content. Later calls do nothing.
    void awakeFromNib();
    // Places the accessory for the current scroll offset.
    void updateConstraints();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The scroll view's content area narrows and widens as its scroll bar comes and goes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_loaded = false;
    QPointer<QScrollArea> m_scrollView;
    QPointer<QWidget> m_accessoryView;
};

// An image that darkens its inner part (8 points in from each edge, only where the
// picture is opaque) while the pointer is over it, and runs its action on a press.
class TVKPickableImageView : public QWidget {
    Q_OBJECT
public:
    explicit TVKPickableImageView(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    bool mouseOver() const { return m_mouseOver; }
    void setMouseOver(bool over);  // redraws

    std::function<void(TVKPickableImageView*)> action;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    bool m_mouseOver = false;
};

// An image that runs its action on a double click; other clicks do nothing. The
// image sits centred at its size, scaled down to fit; with scaled contents it fills
// the view as a label's picture does.
class KXClickableImageView : public QLabel {
    Q_OBJECT
public:
    explicit KXClickableImageView(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    // Also the label's pixmap.
    void setImage(const QImage& image);
    void setAction(std::function<void()> action) { m_action = std::move(action); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    std::function<void()> m_action;
};

// A text field whose text, or parts of it, are links. With linkUrl the whole field is
// one link and a click runs the field's action (opening it is the action's work);
// without, the text selects like a plain field and a click on a part made a link
// reports that link. Texts are shown as written, never read as markup.
class KXHyperLinkTextField : public QLabel {
    Q_OBJECT
public:
    explicit KXHyperLinkTextField(QWidget* parent = nullptr);

    // The text, plain; it drops the links.
    void setPlainText(const QString& text);
    QString plainText() const { return m_text; }

    QString linkUrl() const { return m_linkUrl; }
    void setLinkUrl(const QString& url);  // the pointing hand over the field while set
    QColor linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor& color) { m_linkColor = color; }
    bool omitUnderline() const { return m_omitUnderline; }
    void setOmitUnderline(bool omit) { m_omitUnderline = omit; }

    // Makes the characters a link (replacing whatever they were), in the font or the
    // field's own; a range outside the text is cut to it.
    void addHyperLink(const QString& link, int start, int length, const std::optional<QFont>& font);
    // The same in "Lucida Grande" 11.
    void addHyperLink(const QString& link, int start, int length);
    void awakeFromNib();

    struct Run {
        int start = 0;
        int length = 0;
        QString link;
        QColor color;
        QFont font;
        bool underline = true;
    };
    // The links as they stand, in order.
    QList<Run> links() const;

    std::function<void()> action;

signals:
    void linkClicked(const QString& link);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void showText();

    QString m_text;
    QString m_linkUrl;
    QColor m_linkColor;
    bool m_omitUnderline = false;
    QList<Run> m_styles;  // the attributes of each link made
    QList<int> m_charStyle;  // per character: the index of its link, -1 for plain text
};

// A panel that closes on Ctrl+W (with any further modifiers) wherever its focus is.
class KXClosablePanel : public QDialog {
    Q_OBJECT
public:
    explicit KXClosablePanel(QWidget* parent = nullptr);
    ~KXClosablePanel() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TVKDelegatingPopUpButton;

class TVKPopUpButtonDelegate {
public:
    virtual ~TVKPopUpButtonDelegate() = default;
    // False keeps the menu closed.
    virtual bool willShowMenuForButton(TVKDelegatingPopUpButton* button) = 0;
};

// A pop-up button that asks its delegate, when it has one, before its menu opens.
class TVKDelegatingPopUpButton : public QComboBox {
    Q_OBJECT
public:
    explicit TVKDelegatingPopUpButton(QWidget* parent = nullptr);

    TVKPopUpButtonDelegate* delegate() const { return m_delegate; }
    void setDelegate(TVKPopUpButtonDelegate* delegate) { m_delegate = delegate; }  // not owned

    void showPopup() override;

private:
    TVKPopUpButtonDelegate* m_delegate = nullptr;
};
