/*
 * Gives out colours from a list and derives further ones when a colour is asked for again. Each
 * reserved base colour has an entry in m_reserved with its HSV values and the paler variants
 * already given out, and the reserving methods look colours up there by exact equality. Results
 * therefore depend on the order of the requests, and nothing is ever released.
 */
#include "desktop/graphs/color_strategy.h"

#include <cmath>

namespace {

constexpr double kSaturationStep = 0.2;
constexpr double kLowestSaturation = 0.2;
constexpr double kHueStep = 1.0 / 16.0;

// QColor keeps 16-bit components; rounding to four decimals gives back the values
// a colour was made from, so that 0.4 - 0.2 lands on the threshold and not above it.
double component(float value) { return std::round(double(value) * 10000.0) / 10000.0; }

}  // namespace

TVKColorStrategy::TVKColorStrategy(QList<QColor> colorList) : m_colorList(std::move(colorList)) {}

TVKColorStrategy::Hsv TVKColorStrategy::hsvOf(const QColor& color) {
    const QColor hsv = color.toHsv();
    float h = 0, s = 0, v = 0, a = 1;
    hsv.getHsvF(&h, &s, &v, &a);
    // Greys have no hue and Qt reports -1 for them; 0 takes its place so that hue arithmetic stays
    // in range.
    return {h < 0 ? 0.0 : component(h), component(s), component(v), component(a)};
}

QColor TVKColorStrategy::colorOf(const Hsv& hsv) {
    // The fmod turns a hue of 1.0 into 0. Converting back to RGB matters because QColor equality
    // also compares the colour model, so an HSV colour would not match an RGB one.
    return QColor::fromHsvF(float(std::fmod(hsv.hue, 1.0)), float(hsv.saturation), float(hsv.brightness), float(hsv.alpha))
        .toRgb();
}

TVKColorStrategy::Reserved* TVKColorStrategy::reservedFor(const QColor& color) {
    for (Reserved& entry : m_reserved)
        if (entry.color == color) return &entry;
    return nullptr;
}

const TVKColorStrategy::Reserved* TVKColorStrategy::reservedFor(const QColor& color) const {
    for (const Reserved& entry : m_reserved)
        if (entry.color == color) return &entry;
    return nullptr;
}

TVKColorStrategy::Reserved& TVKColorStrategy::reserve(const QColor& color, const Hsv& hsv) {
    m_reserved.push_back({color, hsv, {}});
    // The reference, like the pointers from reservedFor, holds only until the next reserve, which
    // may move the entries.
    return m_reserved.back();
}

QColor TVKColorStrategy::nextColor() const {
    for (const QColor& color : m_colorList)
        if (!reservedFor(color)) return color;
    return QColor();
}

QColor TVKColorStrategy::reserveNextColor() {
    for (const QColor& color : m_colorList) {
        if (!reservedFor(color)) {
            reserve(color, hsvOf(color));
            return color;
        }
    }
    return m_colorList.isEmpty() ? QColor() : m_colorList.first();
}

// For a starting colour of saturation 1.0, repeated calls give the colour itself, then saturations
// 0.8, 0.6 and 0.4; 0.2 is not above the threshold. After that comes the hue turned by 1/16 at
// full saturation, then its paler variants, and so on round the circle.
QColor TVKColorStrategy::reserveNextColorWithStartingColor(const QColor& start) {
    if (!reservedFor(start)) {
        reserve(start, hsvOf(start));
        return start;
    }
    const Hsv startHsv = reservedFor(start)->hsv;
    // Entries are found again by colour each round: reserving may move the vector.
    QColor base = start;
    Hsv baseHsv = startHsv;
    double shift = 0;
    for (;;) {
        for (int n = 1;; ++n) {
            const double saturation = baseHsv.saturation - kSaturationStep * n;
            if (saturation <= kLowestSaturation) break;
            const QColor candidate = colorOf({baseHsv.hue, saturation, baseHsv.brightness, baseHsv.alpha});
            // Never null: the start was found reserved above, and a turned base gets to another
            // round only if it is reserved too.
            Reserved* entry = reservedFor(base);
            if (!entry->variants.contains(candidate)) {
                // Variants are noted under their base and get no entry of their own, so a later
                // request that starts from a variant finds it free.
                entry->variants.append(candidate);
                return candidate;
            }
        }
        shift += kHueStep;
        if (shift > 1.0) return start;
        baseHsv = {std::fmod(startHsv.hue + shift, 1.0), startHsv.saturation, startHsv.brightness, startHsv.alpha};
        base = colorOf(baseHsv);
        if (!reservedFor(base)) {
            reserve(base, baseHsv);
            return base;
        }
    }
}

double TVKColorStrategy::oppositeHue(double hue) {
    const double turned = hue + 0.5;
    return turned > 1.0 ? turned - 1.0 : turned;
}

TVKColorStrategy TVKColorStrategy::oppositeColorStrategy() const {
    QList<QColor> opposite;
    opposite.reserve(m_colorList.size());
    for (const QColor& color : m_colorList) {
        const Hsv hsv = hsvOf(color);
        // Alpha is set to opaque whatever the source had. The new strategy starts with nothing
        // reserved, even if this one has given out colours.
        opposite.append(colorOf({oppositeHue(hsv.hue), hsv.saturation, hsv.brightness, 1.0}));
    }
    return TVKColorStrategy(std::move(opposite));
}
