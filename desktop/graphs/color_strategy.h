#pragma once
// Hands out graph colours that stay apart: each base colour once, then paler
// variants of a colour asked for again, then the same with its hue turned in
// steps of 1/16. The opposite strategy turns every base hue half a circle, for
// the rows of competitors. Main thread only.

#include <QColor>
#include <QList>

#include <vector>

class TVKColorStrategy {
public:
    explicit TVKColorStrategy(QList<QColor> colorList);

    const QList<QColor>& colorList() const { return m_colorList; }

    // The first list colour not reserved yet, or an invalid colour when all are.
    QColor nextColor() const;
    // The first free list colour, now reserved; when all are reserved, the first
    // list colour, unrecorded; an invalid colour for an empty list.
    QColor reserveNextColor();
    // The starting colour when it is free (it becomes reserved), else a colour
    // derived from it; the starting colour again once every derivation is used.
    QColor reserveNextColorWithStartingColor(const QColor& start);

    TVKColorStrategy oppositeColorStrategy() const;

    // Hue plus half a circle, kept in (0, 1]: 0.5 gives 1.0, not 0.
    static double oppositeHue(double hue);

private:
    struct Hsv {
        double hue = 0, saturation = 0, brightness = 0, alpha = 1;
    };
    struct Reserved {
        QColor color;
        Hsv hsv;
        QList<QColor> variants;
    };

    static Hsv hsvOf(const QColor& color);
    static QColor colorOf(const Hsv& hsv);
    Reserved* reservedFor(const QColor& color);
    const Reserved* reservedFor(const QColor& color) const;
    Reserved& reserve(const QColor& color, const Hsv& hsv);

    QList<QColor> m_colorList;
    std::vector<Reserved> m_reserved;
};
