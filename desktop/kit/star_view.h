#pragma once
// An average rating as five stars (full, half and empty pictures), optionally on a
// black rounded well with the stars centred on it. Main thread only.

#include <QWidget>

class TVKStarView : public QWidget {
    Q_OBJECT
public:
    explicit TVKStarView(QWidget* parent = nullptr);

    double numberOfStars() const { return m_numberOfStars; }
    void setNumberOfStars(double stars);  // redraws
    bool starWell() const { return m_starWell; }
    void setStarWell(bool well);  // redraws
    // Read at the next drawing: the small pictures, two points apart.
    bool lightStyle() const { return m_lightStyle; }
    void setLightStyle(bool light) { m_lightStyle = light; }

    // The pictures and spacing of the current style; the star pictures fill their
    // squares, so even the large ones keep a point between them.
    QString fullImageName() const;
    QString halfImageName() const;
    QString emptyImageName() const;
    double spacing() const { return m_lightStyle ? 2.0 : 1.0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawBackground(QPainter& painter);
    void drawStars(QPainter& painter);

    double m_numberOfStars = 0;
    bool m_starWell = false;
    bool m_lightStyle = false;
};
