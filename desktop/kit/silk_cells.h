#pragma once
// Silk text fields, image views and the search field: each changes how the control
// looks (and, for the search field, where its text sits); editing stays Qt's.

#include <QImage>
#include <QLineEdit>
#include <QWidget>

// Text with a thin warm line along the top of its frame; style 1 adds a grey frame and
// a cooler line.
class SilkTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit SilkTextField(QWidget* parent = nullptr);
    int style() const { return m_style; }
    void setStyle(int style) {
        m_style = style;
        update();
    }
    // The frame inset by 2: the border and the focus ring hug it.
    QRectF borderFrame() const { return QRectF(rect()).adjusted(2, 2, -2, -2); }
    QColor topLineColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_style = 0;
};

// Text inside a hairline rounded frame with a light line just inside its top.
class SilkSimpleTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit SilkSimpleTextField(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// An image centred without being enlarged; on a light background it may be tinted
// orange (masksImage), and it may be clipped to the app-icon shape (roundsImage, the
// width setting both sides).
class SilkHighlightImageView : public QWidget {
    Q_OBJECT
public:
    explicit SilkHighlightImageView(QWidget* parent = nullptr);
    QImage image() const { return m_image; }
    void setImage(const QImage& image) {
        m_image = image;
        update();
    }
    bool masksImage() const { return m_masksImage; }
    void setMasksImage(bool masks) { m_masksImage = masks; }
    bool roundsImage() const { return m_roundsImage; }
    void setRoundsImage(bool rounds) { m_roundsImage = rounds; }
    // A dark background: the view sits in a selected row.
    bool darkBackground() const { return m_dark; }
    void setDarkBackground(bool dark) {
        m_dark = dark;
        update();
    }

    QImage highlightedImage() const;
    // Where the image goes in the current bounds (empty without an image).
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    bool m_masksImage = false;
    bool m_roundsImage = false;
    bool m_dark = false;
};

// An image well: a white rounded card with a soft inner shadow, the image inset by 8
// with a drop shadow, optionally masked as an app icon with a faint border.
class SilkImageWell : public QWidget {
    Q_OBJECT
public:
    explicit SilkImageWell(QWidget* parent = nullptr);
    QImage image() const { return m_image; }
    void setImage(const QImage& image) {
        m_image = image;
        update();
    }
    bool maskAppIcon() const { return m_maskAppIcon; }
    void setMaskAppIcon(bool mask) {
        m_maskAppIcon = mask;
        update();
    }
    QRectF imageRect() const;
    QSize sizeHint() const override { return QSize(96, 96); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    bool m_maskAppIcon = false;
};

// A white rounded search field with a rounded focus ring, a light grey placeholder and
// its text 2 pixels right (and 2 up with needsYNudge).
class SilkSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit SilkSearchField(QWidget* parent = nullptr);
    bool needsYNudge() const { return m_needsYNudge; }
    void setNeedsYNudge(bool nudge);
    QSize sizeHint() const override { return QSize(180, 22); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_needsYNudge = false;
};
