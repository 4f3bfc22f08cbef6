#pragma once
// A row of file-folder tabs standing on a textured folder body. The selected tab
// takes its pattern onto the whole body and comes to the front; a click picks the
// tab whose drawn shape is under the pointer (the body in front of the tabs wins).
//
// Geometry is reckoned as the folder's drawings are: y grows upwards from the
// bottom edge. With n tabs the strip is 125 n + 20 points wide, centred, from y 43
// to 117; tab i starts 16 points left of the strip plus 125 i. The body is 43 points
// high across the view and 63 points high left and right of the strip. The
// helpers return rectangles in the widget's own coordinates (y down).
// Main thread only.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <utility>

class QAbstractButton;
class TVKFolderView;

// A tab: its title, the title colour when selected, the texture of the selected tab.
class TVKFolderTab {
public:
    TVKFolderTab() = default;
    TVKFolderTab(QString title, QColor textColor, QString pattern)
        : m_title(std::move(title)), m_textColor(std::move(textColor)), m_pattern(std::move(pattern)) {}

    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    const QColor& textColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { m_textColor = color; }
    // The bundle picture tiled on the selected tab and the body.
    const QString& pattern() const { return m_pattern; }
    void setPattern(const QString& pattern) { m_pattern = pattern; }

private:
    QString m_title;
    QColor m_textColor;
    QString m_pattern;
};

class TVKFolderViewDataSource {
public:
    virtual ~TVKFolderViewDataSource() = default;
    virtual QList<TVKFolderTab> tabsForFolderView(TVKFolderView* view) = 0;
    virtual void selectedTabChanged(TVKFolderView* view, int index) = 0;
};

class TVKFolderView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTabStep = 125;
    static constexpr double kStripY = 43;
    static constexpr double kStripHeight = 74;
    static constexpr double kShoulderHeight = 63;
    static inline const QString kTabMaskName = QStringLiteral("tab_nonselected_mask");
    static inline const QString kDefaultPattern = QStringLiteral("tab_texture_green");

    explicit TVKFolderView(QWidget* parent = nullptr);

    // Not owned; setting it reads the tabs.
    void setDataSource(TVKFolderViewDataSource* dataSource);
    TVKFolderViewDataSource* dataSource() const { return m_dataSource; }
    void reloadData();

    const QList<TVKFolderTab>& tabs() const { return m_tabs; }
    void setTabs(const QList<TVKFolderTab>& tabs);
    const TVKFolderTab& tabAtIndex(int index) const { return m_tabs.at(index); }

    int selectedIndex() const { return m_selectedIndex; }
    // An index outside the tabs becomes 0. Tells the data source every time, also when
    // nothing changes.
    void setSelectedIndex(int index);

    // Owned; laid over the bottom 63 points, across the width.
    void setOverlayView(QWidget* overlay);
    QWidget* overlayView() const { return m_overlayView; }

    QRectF tabRect() const;  // the strip
    QRectF rectForTabIndex(int index) const;
    QList<int> indexesInZOrder() const;  // the selected tab, then the rest in order
    bool pointIsOnFolder(const QPointF& point) const;
    // The tab whose last drawn shape is under the point, front first; -1 for none or
    // when the body is in front.
    int tabIndexAtPoint(const QPointF& point) const;

    // The x range of the lower highlight line (reckoned as the drawing does).
    std::pair<double, double> lowerHighlightSpan() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF flipped(const QRectF& rect) const;  // between y-up and y-down rectangles
    QSizeF tabSize() const;
    bool isLast(int index) const { return index == m_tabs.size() - 1; }
    QRectF highlightHole() const;
    void drawTabAtIndex(QPainter& painter, int index);
    QImage renderTab(int index, const QRectF& rect, qreal ratio) const;
    void drawTitle(QPainter& painter, int index, const QRectF& rect) const;
    void drawFolderOverTabs(QPainter& painter);
    void drawMask(QPainter& painter) const;
    void drawBackground(QPainter& painter) const;
    void drawHighlights(QPainter& painter) const;

    TVKFolderViewDataSource* m_dataSource = nullptr;
    QList<TVKFolderTab> m_tabs;
    int m_selectedIndex = 0;
    void layOutTabButtons();

    QPointer<QWidget> m_overlayView;
    // One invisible button over each tab: Tab reaches it, Space and the accessibility
    // interface's press select it.
    QList<QAbstractButton*> m_tabButtons;
    QHash<int, QImage> m_tabImages;
    QImage m_folderMask;
};
