#pragma once
// Sidebar pieces: an outline whose delegate can hide single disclosure triangles and
// give a menu per item and which drops an edit on Escape; a cell that draws an icon
// before its text, both centred vertically; a segmented control whose segments with
// a menu only show the menu; and a view filled with the source-list blue.

#include <QImage>
#include <QList>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>

#include <optional>

class KXOutlineView;
class QMenu;

class KXOutlineViewDelegate {
public:
    virtual ~KXOutlineViewDelegate() = default;
    // No value: the delegate has no say (the triangle shows; Qt's default menu).
    virtual std::optional<bool> outlineViewShowDisclosureArrowForItem(KXOutlineView* view, const QModelIndex& item);
    // nullptr for no menu.
    virtual std::optional<QMenu*> outlineViewContextMenuForItem(KXOutlineView* view, const QModelIndex& item);
};

class KXOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit KXOutlineView(QWidget* parent = nullptr);

    KXOutlineViewDelegate* outlineDelegate() const { return m_delegate; }
    void setOutlineDelegate(KXOutlineViewDelegate* delegate) { m_delegate = delegate; }
    // The class's default menu, shown outside the rows and when the delegate has no say.
    QMenu* defaultMenu() const { return m_defaultMenu; }
    void setDefaultMenu(QMenu* menu) { m_defaultMenu = menu; }

    // The item on visible row `row` (rows counted from the top of the expanded tree).
    QModelIndex itemAtRow(int row) const;
    // The disclosure triangle's rectangle in viewport coordinates: empty for an item
    // without children or one whose triangle the delegate hides.
    QRect frameOfOutlineCellAtRow(int row) const;
    // Abandons an edit in progress and takes the focus back; nothing otherwise.
    void cancelOperation();
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    QMenu* menuForPosition(const QPoint& viewportPosition);

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool showsTriangle(const QModelIndex& index) const;

    KXOutlineViewDelegate* m_delegate = nullptr;
    QMenu* m_defaultMenu = nullptr;
};

// An icon (the item's decoration, or the cell's own image) before the text. Sizes for
// a cell frame F = (x, y, w, h) and inset i: the icon side is the view's row height
// minus 2 in a table or outline, else 25; its part is i + side + 3 wide after a
// 3-point margin.
class KXImageAndTextCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit KXImageAndTextCell(QObject* parent = nullptr);

    // Drawn for every item without a decoration of its own.
    QImage image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }
    quint64 inset() const { return m_inset; }
    void setInset(quint64 inset) { m_inset = inset; }

    static double imageSizeFromView(const QWidget* view);
    static double centeredVerticalOrigin(const QRectF& frame, double height);
    // The icon part (not yet centred) and the text part of a frame.
    QRectF iconPart(const QRectF& frame, const QWidget* view) const;
    // Where the icon is drawn: the icon part centred for the side, 2 less than h high.
    QRectF iconFrame(const QRectF& frame, const QWidget* view) const;
    QRectF textFrame(const QRectF& frame, const QWidget* view, bool hasImage, double textHeight) const;
    // The field editor's frame: the text part, 2 narrower, as high as the text.
    QRectF editingFrame(const QRectF& frame, const QWidget* view, bool hasImage, double textHeight) const;
    // The icon with its larger side as high as the rectangle, at 60 % when disabled.
    static void drawImageInFrame(QPainter& painter, const QImage& icon, const QRectF& rect, bool enabled);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The icon follows the row height, so only the text sets the size.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QImage imageFor(const QModelIndex& index) const;

private:
    QImage m_image;
    quint64 m_inset = 0;
};

// Segments side by side; pressing a segment that has a menu shows the menu and sends
// no action.
class KXPopUpMenuSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit KXPopUpMenuSegmentedControl(QWidget* parent = nullptr);

    int addSegment(const QString& label, QMenu* menu = nullptr);
    int count() const { return int(m_segments.size()); }
    int selectedSegment() const { return m_selected; }
    void setSelectedSegment(int segment);
    QMenu* menuForSegment(int segment) const;
    QRect segmentRect(int segment) const;
    int segmentAt(const QPoint& point) const;
    // Whether choosing the selected segment sends the action.
    bool sendsAction() const { return menuForSegment(m_selected) == nullptr; }
    QSize sizeHint() const override;

signals:
    void action(int segment);
    // A segment with a menu was pressed: its menu is shown at the point.
    void menuRequested(int segment, const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Segment {
        QString label;
        QMenu* menu = nullptr;
    };
    QList<Segment> m_segments;
    int m_selected = -1;
};

// A view filled with the source-list blue (209, 215, 226).
class SourceListView : public QWidget {
    Q_OBJECT
public:
    explicit SourceListView(QWidget* parent = nullptr);
    static QColor sourceListColor();

protected:
    void paintEvent(QPaintEvent* event) override;
};
