#pragma once
// The theme every self-drawn part of the interface takes its colours and text styles
// from: named colours, named text styles (font, colour, shadow, alignment), the
// about box's title style and the six graph palettes.
//
// The built-in styles can be overridden by name from the resource "style.plist": a
// dictionary from style name to an entry with the optional keys "fontColor" (CSS
// colour text), "fontName", "fontSize" (13 when absent), "shadowColor",
// "shadowRadius" (2), "shadowOffset" ("{w, h}", (2, 2)) and "paragraphStyle"
// ("center", "right", anything else non-empty: left). An override replaces the whole
// style; attributes it does not give are absent, not inherited.
//
// Sizes are the interface's logical pixels (fonts are made with a pixel size), the
// unit every layout of the application is drawn in.
//
// The shared theme is made once, on first use, and lives to the end of the process;
// its style table belongs to the main thread. The palettes are made once each and
// may be asked for from any thread.

#include "desktop/kit/theme/colors.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <optional>

class QPainter;

namespace platform {
class UserDefaults;
}

// One text style; each attribute may be absent.
// A font by face name: a family, optionally followed by " Bold", " Medium" or
// " Light"; the size in logical pixels. Missing faces fall back to their stand-ins.
QFont tvk_fontWithFace(const QString& face, double size);

struct TextStyle {
    std::optional<QFont> font;
    std::optional<QColor> color;
    std::optional<TextShadow> shadow;
    std::optional<Qt::Alignment> alignment;

    // Draws the text in the rectangle: the shadow first, then the text, each only
    // when the style has it; missing attributes fall back to the painter's own.
    void draw(QPainter& painter, const QRectF& rect, const QString& text) const;
};

class TVKColorList {
public:
    static inline const QString kName = QStringLiteral("TarvekColors");
    static inline const QString kGraphColorDefaultsKey = QStringLiteral("TVKGraphColorDefaults");
    static inline const QString kDebugStylePathKey = QStringLiteral("DebugStylePath");

    // The one theme, named "TarvekColors", with the overrides of the bundle's resource.
    static TVKColorList& sharedColorList();

    // A theme with the built-in colours and styles, then the overrides of the style
    // file (a missing or unreadable file applies nothing).
    TVKColorList(const QString& name, const QString& styleFilePath);
    TVKColorList(const TVKColorList&) = delete;
    TVKColorList& operator=(const TVKColorList&) = delete;

    const QString& name() const { return m_name; }

    // An invalid colour for a key that is not in the list.
    QColor colorWithKey(const QString& key) const;
    void setColor(const QColor& color, const QString& key) { m_colors.insert(key, color); }
    QStringList allKeys() const { return m_colors.keys(); }

    // No value for a name without a style.
    std::optional<TextStyle> fontAttributesForKey(const QString& name) const;
    QStringList styleNames() const { return m_styles.keys(); }
    // Made anew on each call.
    static TextStyle fontAttributesForAboutTitle();

    // Builds a style from an override entry and puts it under the name.
    void setAttributes(const QVariantMap& entry, const QString& name);
    // setAttributes for every entry that is a dictionary; others are logged and skipped.
    void loadAttributesFromDictionary(const QVariantMap& styles);
    static Qt::Alignment paragraphStyleForString(const QString& alignment);

    // Reads the style file again and applies it over the current table.
    void reload();
    // Records the path under "DebugStylePath" (in the user's defaults unless others
    // are given), then reloads; the overrides still come from the style file.
    void setDebugStylePath(const QString& path);
    void setDebugStylePath(const QString& path, platform::UserDefaults& defaults);

    // The palettes, six colours each, in the order of their index.
    using Palette = QList<QColor>;
    static const Palette& defaultGraphColors();
    static const Palette& autumnGraphColors();
    static const Palette& countrysideGraphColors();
    static const Palette& eurolinerGraphColors();
    static const Palette& flowerbedGraphColors();
    static const Palette& flyboyGraphColors();
    static const QList<Palette>& graphColors();
    // The palette of the index stored under "TVKGraphColorDefaults", read on every
    // call; the default palette when the index is unset or not one of 0 to 5.
    static const Palette& currentGraphColors();
    static const Palette& currentGraphColors(const platform::UserDefaults& defaults);

private:
    void loadBuiltInColors();
    void loadBuiltInStyles();

    QString m_name;
    QString m_styleFilePath;
    QHash<QString, QColor> m_colors;
    QHash<QString, TextStyle> m_styles;
};
