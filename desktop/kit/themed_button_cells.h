#pragma once
// Pictures and buttons in the application's look: a product icon in the app-icon
// shape cached per size, a back button, a borderless pop-up button with a chevron, a
// button with its own disabled picture and a button with a centred picture and title.

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QWidget>

// The icon fills the view; with drawShadow it is inset by 5 and casts a soft shadow.
// The shaped picture is built once per size and pixel ratio.
class TVKMaskedImageView : public QWidget {
    Q_OBJECT
public:
    explicit TVKMaskedImageView(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    // Clip to the app-icon shape with its border.
    bool drawBorder() const { return m_drawBorder; }
    void setDrawBorder(bool draw);
    bool drawShadow() const { return m_drawShadow; }
    void setDrawShadow(bool draw) {
        m_drawShadow = draw;
        update();
    }

    QRectF imageRect() const;
    QImage cachedImageForSize(const QSizeF& size, qreal ratio = 1.0);
    // How many times the picture was built (for checking the cache).
    int cacheBuilds() const { return m_builds; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    bool m_drawBorder = false;
    bool m_drawShadow = false;
    QImage m_cachedImage;
    QSizeF m_cachedSize;
    qreal m_cachedRatio = 0;
    int m_builds = 0;
};

// A back button: a three-part picture (its selected form while pressed) and the
// title in "sourceListButtonText" 13 in from the left, without smoothing.
class TVKBackButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TVKBackButton(const QString& title = QString(), QWidget* parent = nullptr);
    QStringList bezelImageNames() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A pop-up button without a bezel: the chosen title in dark green and a chevron
// after it.
class TVKPopUpButton : public QComboBox {
    Q_OBJECT
public:
    explicit TVKPopUpButton(QWidget* parent = nullptr);
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);

    // "Helvetica Neue Medium" above 14, "Helvetica Neue" otherwise.
    QFont valueFont() const;
    static QColor valueColor() { return QColor::fromRgbF(0.25f, 0.36f, 0.13f); }
    // Draws the text at x 0, centred 1 above the middle; returns its size.
    QSizeF drawValue(QPainter& painter, const QString& text, const QRectF& frame) const;
    QRectF chevronRect(const QRectF& frame) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fontSize = 22;
};

// A picture button that shows a picture of its own while disabled.
class TVKImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TVKImageButton(QWidget* parent = nullptr);
    QString imageName() const { return m_imageName; }
    void setImageName(const QString& name) {
        m_imageName = name;
        updateGeometry();
        update();
    }
    QString disabledImageName() const { return m_disabledImageName; }
    void setDisabledImageName(const QString& name) {
        m_disabledImageName = name;
        update();
    }
    QString drawnImageName() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_imageName;
    QString m_disabledImageName;
};

// A button with its picture in a square at the left (4, 2, H - 4, H - 4) and its
// title in the rest.
class CenteredButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CenteredButton(const QString& title = QString(), QWidget* parent = nullptr);
    QImage image() const { return m_image; }
    void setImage(const QImage& image) {
        m_image = image;
        update();
    }
    QRectF imageRect() const;
    QRectF titleRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};
