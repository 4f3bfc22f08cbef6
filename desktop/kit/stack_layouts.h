#pragma once
// Three small containers: a vertical stack with margins that sets its own height to
// fit, a view as high as its tallest child, and a radio group of buttons with one
// chosen index. Children are watched for size changes, so the containers follow
// them. Main thread only.

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QHBoxLayout;

// Stacks children from the top: each inset by the horizontal margin on both sides,
// the first at the vertical margin, then 10 between them. Its height is the vertical
// margin plus, per child, the child's height + 10.
class TVKVerticalLayoutView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kVerticalPadding = 10;

    explicit TVKVerticalLayoutView(QWidget* parent = nullptr);

    void addSubview(QWidget* view);
    // Removes the stacked children (they are deleted) and stacks the given ones.
    void setSubviews(const QList<QWidget*>& views);

    double horizontalMargin() const { return m_horizontalMargin; }
    // Applies to children added afterwards and to the height.
    void setHorizontalMargin(double margin) { m_horizontalMargin = margin; }
    double verticalMargin() const { return m_verticalMargin; }
    void setVerticalMargin(double margin);

    int fittingHeight() const;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    struct Item {
        QPointer<QWidget> view;
        double horizontalMargin;
    };
    void relayout();

    double m_horizontalMargin = 25;
    double m_verticalMargin = 25;
    double m_firstTop = 25;  // the vertical margin when the first child came
    QList<Item> m_items;
    bool m_layingOut = false;
};

// As high as its tallest child (0 without children); the children stay where they are.
class TVKFittingLayoutView : public QWidget {
    Q_OBJECT
public:
    explicit TVKFittingLayoutView(QWidget* parent = nullptr);
    void addSubview(QWidget* view);
    int fittingHeight() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void fit();
};

// The buttons added form a radio group side by side. selectedIndex is the last
// button that is on (0 when none is); a click turns only that button on and tells
// onSelectionChanged; setting the index tells nobody.
class TVKSegmentedButtonView : public QWidget {
    Q_OBJECT
public:
    explicit TVKSegmentedButtonView(QWidget* parent = nullptr);
    ~TVKSegmentedButtonView() override;

    // A button joins the group; any other view is only shown.
    void addSubview(QWidget* view);
    const QList<QAbstractButton*>& buttons() const { return m_buttons; }

    size_t selectedIndex() const;
    void setSelectedIndex(size_t index);

    std::function<void(size_t)> onSelectionChanged;

signals:
    void selectedIndexChanged();

private:
    void buttonSelected(QAbstractButton* button);
    void turnOnOnly(size_t index);

    QHBoxLayout* m_row;
    QList<QAbstractButton*> m_buttons;
};
