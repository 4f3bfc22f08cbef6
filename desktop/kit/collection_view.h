#pragma once
// Item views in rows of a fixed number of columns, in the order they were added,
// with an optional title view centred 28 pixels below the top. Items keep their
// sizes; the grid places them. In a scroll area it is as large as the viewport, or
// larger when the content needs it. Main thread only.

#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

class TVKCollectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitlePadding = 28;

    explicit TVKCollectionView(QWidget* parent = nullptr);

    // Files the view as the next item.
    void addSubview(QWidget* view);
    // Replaces every item (the old ones are deleted) and starts again at the first row;
    // the title view stays.
    void setSubviews(const QList<QWidget*>& views);
    QList<QList<QWidget*>> rows() const;

    // Less than 1 counts as 1.
    int columnCount() const { return m_columnCount; }
    void setColumnCount(int count) { m_columnCount = count; }
    // Width: left margin and the gap counted per item in the minimum size; height:
    // top margin and gap between rows.
    QSizeF contentPadding() const { return m_contentPadding; }
    void setContentPadding(const QSizeF& padding) { m_contentPadding = padding; }
    // Width: the gap between items without dynamic spacing.
    QSizeF contentSpacing() const { return m_contentSpacing; }
    void setContentSpacing(const QSizeF& spacing) { m_contentSpacing = spacing; }
    bool useDynamicSpacing() const { return m_useDynamicSpacing; }
    void setUseDynamicSpacing(bool on);
    bool centersContent() const { return m_centersContent; }
    void setCentersContent(bool on) { m_centersContent = on; }
    double bottomPadding() const { return m_bottomPadding; }
    void setBottomPadding(double padding) { m_bottomPadding = padding; }

    QWidget* titleView() const { return m_titleView; }
    void setTitleView(QWidget* view);

    QSizeF minimumFrameSize() const;
    // The gap between items; with dynamic spacing it spreads each row over the width,
    // and is 0 with fewer than two columns.
    double spacing() const;

    // Places the items (and the title view) for the current size.
    void layoutItems();
    // In a scroll area: the larger of the viewport's size and the minimum size.
    void fitToScrollArea();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    int effectiveColumnCount() const { return std::max(1, m_columnCount); }
    QWidget* scrollViewport() const;
    void file(QWidget* view);

    QList<QList<QPointer<QWidget>>> m_rows;
    int m_currentRow = 0;
    int m_columnCount = 1;
    QSizeF m_contentPadding;
    QSizeF m_contentSpacing;
    bool m_useDynamicSpacing = false;
    bool m_centersContent = false;
    double m_bottomPadding = 0;
    QPointer<QWidget> m_titleView;
    QPointer<QWidget> m_watchedViewport;
};
