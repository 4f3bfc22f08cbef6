#pragma once
// The Silk buttons: push buttons from image slices, a text toggle, a check box from
// icon pictures, a button for table rows, a pop-up button and flat segments. Each
// changes only how the control looks; clicks, keys, states and signals stay Qt's.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QStringList>

#include <array>

// A push button drawn from three slices in a light or a dark set (style 2), with a
// white title, or the "+"/"-" icon for those exact titles, an optional image at the
// left and an optional downward arrow at the right (which left-aligns the title).
class SilkButton : public QPushButton {
    Q_OBJECT
public:
    explicit SilkButton(const QString& title = QString(), QWidget* parent = nullptr);

    int style() const { return m_style; }
    void setStyle(int style) {
        m_style = style;
        update();
    }
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size) {
        m_fontSize = size;
        update();
    }
    bool drawDisclosureArrow() const { return m_drawDisclosureArrow; }
    void setDrawDisclosureArrow(bool draw) {
        m_drawDisclosureArrow = draw;
        update();
    }
    // A picture at the left edge; a title moves right of it.
    void setImage(const QImage& image) {
        m_image = image;
        updateGeometry();
        update();
    }
    const QImage& image() const { return m_image; }

    // 0 disabled, 1 enabled, 2 enabled and pressed (or a two-state button that is on).
    int stateIndex() const;
    // The three slice names (left, centre, right) for the current state and style.
    std::array<QString, 3> imagesForState() const;
    // The downward arrow's rectangle for the current size.
    QRectF disclosureArrowRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The picture's width and the gap before the title.
    double imageSpace() const { return m_image.deviceIndependentSize().width() + 4; }

    int m_style = 0;
    double m_fontSize = 13;
    bool m_drawDisclosureArrow = false;
    QImage m_image;
};

// A text-only toggle: a dark rounded pill with a white title when on.
class SilkToggleButton : public QPushButton {
    Q_OBJECT
public:
    explicit SilkToggleButton(const QString& title = QString(), QWidget* parent = nullptr);
    // The title colour of the current state.
    QColor titleColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A check box from the pictures "icon_checked"/"icon_unchecked", or in the circle
// style "icon_checkmark"/"icon_checkcircle"; the mixed state counts as off.
class SilkCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit SilkCheckBox(const QString& title = QString(), QWidget* parent = nullptr);
    bool circleStyle() const { return m_circleStyle; }
    void setCircleStyle(bool circle) {
        m_circleStyle = circle;
        update();
    }
    QString imageName() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    bool m_circleStyle = false;
};

// A title that is grey, or white while its row is selected (dark background).
class SilkTableButton : public QPushButton {
    Q_OBJECT
public:
    explicit SilkTableButton(const QString& title = QString(), QWidget* parent = nullptr);
    bool darkBackground() const { return m_dark; }
    void setDarkBackground(bool dark) {
        m_dark = dark;
        update();
    }
    QColor titleColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dark = false;
};

// A pop-up button on the normal slices, whatever its state, with a downward triangle
// and a white title that ends in an ellipsis when it does not fit.
class SilkPopUpButton : public QComboBox {
    Q_OBJECT
public:
    explicit SilkPopUpButton(QWidget* parent = nullptr);
    // The title as drawn in the current width.
    QString displayedTitle() const;
    QRectF titleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Flat segments of equal width: the selected one in the dark tone, the others in the
// search-header tone, with white light-weight labels. A click selects the segment
// under it; the left and right arrow keys move the selection.
class SilkSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SilkSegmentedControl(const QStringList& labels = {}, QWidget* parent = nullptr);

    int segmentCount() const { return int(m_labels.size()); }
    void setLabels(const QStringList& labels);
    int selectedSegment() const { return m_selected; }
    void setSelectedSegment(int index);
    QRectF segmentRect(int index) const;
    int segmentAt(const QPointF& point) const;  // -1 outside every segment
    QSize sizeHint() const override;

signals:
    void selectedSegmentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList m_labels;
    int m_selected = -1;
};
