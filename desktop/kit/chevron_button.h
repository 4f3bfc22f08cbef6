#pragma once
// A borderless title followed by a small chevron; the callers open a pop-over list
// anchored at the chevron (chevronFrame(), in the button's coordinates, below it).
//
// The cell measures and draws and can serve any widget; the button sizes itself to
// the content and ignores presses right of the chevron. Sizes are logical pixels;
// the chevron picture is rendered for the device it is drawn on. Main thread only.

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

class TVKSilkChevronButtonCell {
public:
    static inline const QString kDefaultFontName = QStringLiteral("Helvetica Neue Medium");
    static inline const QString kDefaultChevronImageName = QStringLiteral("chevron_analysis");
    static constexpr double kGap = 8;  // between the title and the chevron

    TVKSilkChevronButtonCell();

    // The widget redrawn when the colour or the chevron changes; may be none.
    void setControlView(QWidget* view) { m_controlView = view; }

    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }

    // Unset: drawn in kDefaultFontName.
    const QString& fontName() const { return m_fontName; }
    void setFontName(const QString& name) { m_fontName = name; }
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size) { m_fontSize = size; }
    const QColor& fontColor() const { return m_fontColor; }
    void setFontColor(const QColor& color);
    // Unset: a clear shadow.
    const std::optional<QColor>& fontShadowColor() const { return m_fontShadowColor; }
    void setFontShadowColor(const std::optional<QColor>& color) { m_fontShadowColor = color; }
    // The picture by bundle name; it is rendered for each device it is drawn on.
    const QString& chevronImageName() const { return m_chevronImageName; }
    void setChevronImageName(const QString& name);
    // Unset: the picture's own colours. Set: its shape in this colour (a title on a
    // background of the person's choice keeps its chevron in its own colour).
    const std::optional<QColor>& chevronColor() const { return m_chevronColor; }
    void setChevronColor(const std::optional<QColor>& color);
    double chevronAdjustment() const { return m_chevronAdjustment; }
    void setChevronAdjustment(double points) { m_chevronAdjustment = points; }
    bool alignRight() const { return m_alignRight; }
    void setAlignRight(bool on) { m_alignRight = on; }

    QFont titleFont() const;
    QSizeF titleSize() const;
    // The chevron picture's size in logical pixels (empty when it is missing).
    QSizeF chevronImageSize() const;

    // Title width + gap + chevron width, title height.
    QSizeF contentSize() const;
    // The part of the frame the content occupies.
    QRectF alignedFrameForCellFrame(const QRectF& frame) const;
    // Where the chevron goes in a frame: a square as high as the smaller of the frame
    // and the picture, one or two pixels below centre (plus the adjustment).
    QRectF chevronFrameForCellFrame(const QRectF& frame) const;
    // The chevron's rectangle for the control view's bounds (empty without a view).
    QRectF chevronFrame() const;

    // Title, then chevron; no bezel. `dimmed` is the pushed-in look.
    void drawInteriorWithFrame(QPainter& painter, const QRectF& frame, bool dimmed = false) const;

private:
    QPointer<QWidget> m_controlView;
    QString m_title;
    QString m_fontName;
    double m_fontSize = 22;
    QColor m_fontColor = Qt::black;
    std::optional<QColor> m_fontShadowColor;
    QString m_chevronImageName = kDefaultChevronImageName;
    std::optional<QColor> m_chevronColor;
    double m_chevronAdjustment = 0;
    bool m_alignRight = false;
};

class TVKSilkChevronButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TVKSilkChevronButton(QWidget* parent = nullptr);
    explicit TVKSilkChevronButton(const QString& title, QWidget* parent = nullptr);

    TVKSilkChevronButtonCell& chevronCell() { return syncedCell(); }

    bool alignRight() const { return m_cell.alignRight(); }
    void setAlignRight(bool on) { m_cell.setAlignRight(on); }
    double chevronAdjustment() const { return m_cell.chevronAdjustment(); }
    void setChevronAdjustment(double points) { m_cell.setChevronAdjustment(points); }
    const QString& chevronImageName() const { return m_cell.chevronImageName(); }
    void setChevronImageName(const QString& name);
    const std::optional<QColor>& chevronColor() const { return m_cell.chevronColor(); }
    void setChevronColor(const std::optional<QColor>& color) { m_cell.setChevronColor(color); }
    const QColor& fontColor() const { return m_cell.fontColor(); }
    void setFontColor(const QColor& color);
    const QString& fontName() const { return m_cell.fontName(); }
    void setFontName(const QString& name);
    const std::optional<QColor>& fontShadowColor() const { return m_cell.fontShadowColor(); }
    void setFontShadowColor(const std::optional<QColor>& color);
    double fontSize() const { return m_cell.fontSize(); }
    void setFontSize(double size);

    // The anchor of the pop-over list, in the button's coordinates.
    QRectF chevronFrame() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Title and chevron act; the empty space right of the chevron does not.
    bool hitButton(const QPoint& pos) const override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TVKSilkChevronButtonCell& syncedCell() const;

    mutable TVKSilkChevronButtonCell m_cell;
};
