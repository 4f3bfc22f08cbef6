#pragma once
// Small Silk views that frame, separate and divide layouts: boxes, a rule, a
// highlight panel, a split view with a grabber and an outlined info bubble.

#include <QPointer>
#include <QSplitter>
#include <QWidget>

#include <optional>

// A white rounded card with a grey hairline.
class SilkBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A 52-pixel title band in the title-box tone along the top, the title on it, and the
// box's hairline frame.
class SilkTitleBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBandHeight = 52;
    explicit SilkTitleBox(const QString& title = QString(), QWidget* parent = nullptr);
    QString title() const { return m_title; }
    void setTitle(const QString& title) {
        m_title = title;
        update();
    }
    double cornerRadius() const { return 4; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
};

// A rounded panel in the search-header tone with a white title centred at its top.
class SilkSearchBox : public QWidget {
    Q_OBJECT
public:
    explicit SilkSearchBox(const QString& title = QString(), QWidget* parent = nullptr);
    QString title() const { return m_title; }
    void setTitle(const QString& title) {
        m_title = title;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
};

// The whole view as one Silk header band (style 3 with highlightBox, else style 0),
// in its header colour when one is set.
class SilkRoundedView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    std::optional<QColor> headerColor() const { return m_headerColor; }
    void setHeaderColor(std::optional<QColor> color) {
        m_headerColor = std::move(color);
        update();
    }
    bool highlightBox() const { return m_highlightBox; }
    void setHighlightBox(bool highlight) { m_highlightBox = highlight; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> m_headerColor;
    bool m_highlightBox = false;
};

// A 1-pixel line along the top edge.
class SilkHorizontalRule : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return QSize(100, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A pale grey rounded panel.
class SilkHighlightBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Stacked panes (a vertical splitter) get a divider as thick as the grabber picture
// plus 2, drawn as a grey line with the grabber in its middle; side-by-side panes
// keep the style's divider and draw none.
class SilkSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit SilkSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);
    int dividerThickness() const;

protected:
    QSplitterHandle* createHandle() override;
};

// An outlined bubble around a contents view, with the attached view (its toggle) on
// the outline's top-left corner. Folded, it draws nothing and hides the contents.
class SilkExpandableInfoView : public QWidget {
    Q_OBJECT
public:
    explicit SilkExpandableInfoView(QWidget* parent = nullptr);

    QWidget* attachedView() const { return m_attachedView; }
    void setAttachedView(QWidget* view);
    QWidget* contentsView() const { return m_contentsView; }
    void setContentsView(QWidget* view);
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    // The frame the owner gives the view to grow or shrink; the top edge stays.
    QRect expansionFrame() const;
    // The outline's rounded rectangle for the current size.
    QRectF outlineRect() const;

public slots:
    void toggleExpand() { setExpanded(!m_expanded); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();

    QPointer<QWidget> m_attachedView;
    QPointer<QWidget> m_contentsView;
    bool m_expanded = false;
};
