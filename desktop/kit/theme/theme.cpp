/*
 * Supplies the fonts, colours, text styles and graph palettes of the theme. A colour list starts
 * from built-in tables and then lays the entries of a property list file over its styles; callers
 * look up colours and styles by key, and TextStyle::draw() paints text with the result. Fonts go
 * through a process-wide substitution table that has to be filled before a face is checked or
 * drawn, so the entry points fill it themselves. The graph palettes are separate constants, chosen
 * by an index in the user defaults.
 */
#include "desktop/kit/theme/theme.h"

#include "desktop/kit/theme/font_stand_ins.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/user_defaults.h"

#include <QFontDatabase>
#include <QPainter>
#include <QtDebug>

#include <array>

namespace {

const QString kHelveticaNeue = QStringLiteral("Helvetica Neue");

// The faces the theme names are not installed on most Linux desktops; these stand in.
void registerFontSubstitutes() {
    // Qt's substitution table belongs to the whole process, so one run is enough; the static
    // initialiser gives exactly that, however many callers come.
    static const bool done = [] {
        for (const TVKFontStandIn& entry : kTVKFontStandIns) {
            QStringList standIns;
            for (const char* family : entry.standIns)
                if (family) standIns.append(QString::fromLatin1(family));
            QFont::insertSubstitutions(QString::fromLatin1(entry.face), standIns);
        }
        return true;
    }();
    (void)done;
}

// A face name is a family, optionally followed by " Bold" or " Light".
QFont fontWithFace(const QString& face, double size) {
    QString family = face;
    QFont::Weight weight = QFont::Normal;
    if (family.endsWith(QLatin1String(" Bold"))) {
        // Five characters are the space and "Bold": "Helvetica Neue Bold" becomes the family
        // "Helvetica Neue" with a bold weight. The family must be bare, because the substitution
        // table is keyed by it.
        family.chop(5);
        weight = QFont::Bold;
    } else if (family.endsWith(QLatin1String(" Light"))) {
        family.chop(6);
        weight = QFont::Light;
    }
    QFont font(family);
    font.setWeight(weight);
    // Sizes are pixels, not points, so they do not vary with the screen's resolution setting. Qt
    // accepts only sizes above 0, hence at least 1: 13.5 gives 14, and 0 or a negative size gives
    // 1.
    font.setPixelSize(qMax(1, qRound(size)));
    return font;
}

}  // namespace

// Adds the " Medium" ending to those fontWithFace() knows: the seven characters are cut off, the
// rest is resolved as usual and the weight is then set over it. It can be called before any colour
// list exists, so it registers the substitutes first.
QFont tvk_fontWithFace(const QString& face, double size) {
    registerFontSubstitutes();
    if (face.endsWith(QLatin1String(" Medium"))) {
        QFont font = fontWithFace(face.chopped(7), size);
        font.setWeight(QFont::Medium);
        return font;
    }
    return fontWithFace(face, size);
}

namespace {

// A family that is not installed still counts when it has substitutes, so "Helvetica Neue Light"
// passes on a machine without Helvetica Neue. The 13 plays no part, as only the family is looked
// at.
bool fontExists(const QString& face) {
    const QString family = fontWithFace(face, 13).family();
    return QFontDatabase::hasFamily(family) || !QFont::substitutes(family).isEmpty();
}

// Components here run from 0 to 1, unlike the 0 to 255 of kxf_colorWithSimpleRed().
QColor grey(double g, double alpha = 1.0) { return QColor::fromRgbF(float(g), float(g), float(g), float(alpha)); }
QColor rgb(double r, double g, double b, double alpha = 1.0) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(alpha));
}

// Reads "{width, height}": "{0, -1}" gives 0 by -1. Missing braces, a count of parts other than
// two or one unreadable number gives the whole fallback, never half of each.
QSizeF sizeFromString(const QString& text, QSizeF fallback) {
    QString inner = text.trimmed();
    if (!inner.startsWith('{') || !inner.endsWith('}')) return fallback;
    const QStringList parts = inner.mid(1, inner.size() - 2).split(',');
    if (parts.size() != 2) return fallback;
    bool okWidth = false, okHeight = false;
    const double width = parts[0].trimmed().toDouble(&okWidth);
    const double height = parts[1].trimmed().toDouble(&okHeight);
    return okWidth && okHeight ? QSizeF(width, height) : fallback;
}

TVKColorList::Palette palette(std::initializer_list<std::array<double, 3>> colours) {
    TVKColorList::Palette result;
    for (const auto& c : colours) result.append(rgb(c[0], c[1], c[2]));
    return result;
}

}  // namespace

void TextStyle::draw(QPainter& painter, const QRectF& rect, const QString& text) const {
    painter.save();
    if (font) painter.setFont(*font);
    // The styles carry a horizontal alignment only; the vertical one is always centred. A style
    // without an alignment is drawn from the left.
    const int flags = int(alignment.value_or(Qt::AlignLeft)) | Qt::AlignVCenter;
    // The shadow goes first so that the text covers it. An offset of {0, -1} becomes one unit down
    // through qtOffset().
    if (shadow) {
        painter.setPen(shadow->color);
        painter.drawText(rect.translated(shadow->qtOffset()), flags, text);
    }
    if (color) painter.setPen(*color);
    painter.drawText(rect, flags, text);
    painter.restore();
}

// Built at the first call and never deleted, so the reference stays good even while other static
// objects are being destroyed at exit.
TVKColorList& TVKColorList::sharedColorList() {
    static TVKColorList* const shared = new TVKColorList(kName, platform::pathInResources(QStringLiteral("style.plist")));
    return *shared;
}

// The order matters: the file comes last so that its entries replace built-in styles of the same
// name, and the substitutes must be there by then, since fontExists() consults them for each face
// the file names.
TVKColorList::TVKColorList(const QString& name, const QString& styleFilePath) : m_name(name), m_styleFilePath(styleFilePath) {
    registerFontSubstitutes();
    loadBuiltInColors();
    loadBuiltInStyles();
    reload();
}

// An unknown key gives an invalid QColor, which callers can test with isValid().
QColor TVKColorList::colorWithKey(const QString& key) const { return m_colors.value(key); }

std::optional<TextStyle> TVKColorList::fontAttributesForKey(const QString& name) const {
    const auto found = m_styles.constFind(name);
    if (found == m_styles.constEnd()) return std::nullopt;
    return *found;
}

// reload() writes to the styles alone, so the file's entries do not change these colours.
void TVKColorList::loadBuiltInColors() {
    setColor(Qt::white, QStringLiteral("backdropGradientStart"));
    setColor(grey(0.8, 0.0), QStringLiteral("backdropGradientEnd"));
    setColor(grey(0.55), QStringLiteral("sidebarUnselectedFontColor"));
    setColor(grey(0.65), QStringLiteral("sidebarSelectedFontColor"));
    setColor(grey(0.56), QStringLiteral("splitViewDividerColor"));
    setColor(grey(0.85), QStringLiteral("sourceListTableViewBackgroundColor"));
    setColor(grey(0.93), QStringLiteral("sourceListTableViewAlternateBackgroundColor"));
    setColor(grey(0.4), QStringLiteral("tableViewSelectionColor"));
    setColor(grey(0.4, 0.3), QStringLiteral("transparentTableViewSelectionColor"));
    setColor(grey(0.54), QStringLiteral("inAppPurchaseTextColor"));
    setColor(rgb(0.92, 0.92, 0.93), QStringLiteral("widgetTableAlternateBackgroundColor"));
    setColor(rgb(0.68, 0.67, 0.62), QStringLiteral("horizontalRule"));
    setColor(Qt::red, QStringLiteral("redColor"));
    setColor(Qt::blue, QStringLiteral("blueColor"));
}

void TVKColorList::loadBuiltInStyles() {
    const QString regular = kHelveticaNeue;
    const QString bold = QStringLiteral("Helvetica Neue Bold");
    const QString light = QStringLiteral("Helvetica Neue Light");
    const QColor white = Qt::white;
    const std::optional<TextShadow> shadow1 = tvk_shadowWithColor(grey(0.33), 1.5, {0, -1});
    const std::optional<TextShadow> shadow2 = tvk_shadowWithColor(grey(0.05, 0.9), 2, {0, -2});
    const std::optional<TextShadow> shadow3 = tvk_shadowWithColor(Qt::black, 1, {0, -1});
    const std::optional<TextShadow> shadow4 = tvk_shadowWithColor(grey(0.0), 1, {0, -2});
    // Empty optionals stand for "no shadow" and, for the alignment below, "not set", which draw()
    // takes as left.
    const std::optional<TextShadow> none;
    const std::optional<Qt::Alignment> left;
    const std::optional<Qt::Alignment> right = tvk_rightJustifiedParagraphStyle();
    const std::optional<Qt::Alignment> centre = tvk_centeredParagraphStyle();
    // The product widgets' captions on their white cards: 4.5:1 as drawn, small bold.
    const QColor grey58 = grey(0.58), cardCaption = grey(0.40);
    // Captions on the dark header band: light enough to read there (4.5:1 and more).
    const QColor headerCaption = grey(0.80);
    const QColor picker = rgb(0.4, 0.39, 0.37);

    struct Row {
        const char* name;
        QString face;
        double size;
        QColor color;
        std::optional<TextShadow> shadow;
        std::optional<Qt::Alignment> alignment;
    };
    // The names are the keys fontAttributesForKey() looks up, so renaming one cuts off its callers
    // as well as the style file entry that overrides it. A face here may end in " Bold" or "
    // Light"; " Medium" is understood only by tvk_fontWithFace().
    const Row rows[] = {
        {"sourceListHeaderFont", bold, 16, white, shadow1, left},
        {"sourceListButtonText", regular, 11, white, none, left},
        {"accountHeaderAccountNameText", bold, 27, white, shadow2, left},
        {"accountHeaderModuleNameText", regular, 22, headerCaption, shadow2, left},
        {"accountHeaderTotalText", bold, 28, white, shadow2, right},
        {"accountHeaderSubtotalText", bold, 24, white, shadow2, right},
        {"accountHeaderLabelText", regular, 14, headerCaption, shadow2, right},
        {"activityPaneTitle", regular, 18, white, shadow3, left},
        {"activityPaneNewsTitleText", bold, 14, white, shadow3, left},
        {"activityPaneNewsText", light, 14, white, shadow3, left},
        {"activityPaneDate", light, 14, white, shadow3, right},
        {"activityPaneIssueTime", light, 12, grey(1.0, 0.6), shadow3, right},
        {"dashboardWidgetTitleText", regular, 14, white, shadow4, right},
        {"accountDashboardYesterdayText", bold, 38, rgb(0.3, 0.33, 0.36), none, right},
        {"accountDashboardYesterdayTitleText", bold, 12, cardCaption, none, right},
        {"accountDashboardTotalText", bold, 36, rgb(0.4, 0.42, 0.45), none, right},
        {"accountDashboardTotalTitleText", bold, 12, cardCaption, none, right},
        {"dashboardZoomWidgetTitleText", regular, 14, white, shadow4, left},
        {"accountDashboardCurrentRankText", bold, 30, rgb(0.39, 0.42, 0.44), none, centre},
        {"accountDashboardRankTitleText", bold, 14, cardCaption, none, centre},
        {"accountDashboardRankSubtitleText", regular, 10, cardCaption, none, centre},
        {"accountDashboardNotRankedText", bold, 18, cardCaption, none, centre},
        {"accountPickerTitleText", regular, 14, picker, none, left},
        {"accountPickerTableText", light, 14, picker, none, left},
        {"headerTotalText", bold, 28, white, shadow2, right},
        {"headerSubtotalText", bold, 24, white, shadow2, right},
        {"headerLabelText", regular, 14, grey58, shadow2, left},
        {"headerLabelTextRight", regular, 14, grey58, shadow2, right},
    };
    for (const Row& row : rows)
        m_styles.insert(QString::fromLatin1(row.name),
                        TextStyle{fontWithFace(row.face, row.size), row.color, row.shadow, row.alignment});
}

// Built anew at each call and not entered in m_styles, so the style file cannot change it. The
// shadow is white at 70 percent, one unit below the text.
TextStyle TVKColorList::fontAttributesForAboutTitle() {
    registerFontSubstitutes();
    return TextStyle{fontWithFace(QStringLiteral("Bree Serif"), 28), rgb(0.56, 0.22, 0.0),
                     tvk_shadowWithColor(grey(1.0, 0.7), 1, {0, -1}), std::nullopt};
}

// Starts from an empty style and replaces the one stored under the name as a whole; nothing is
// merged. An entry with just a fontColor therefore leaves font, shadow and alignment unset, even
// if the built-in style had them.
void TVKColorList::setAttributes(const QVariantMap& entry, const QString& name) {
    TextStyle style;
    if (entry.contains(QStringLiteral("fontColor")))
        style.color = tvk_colorFromCssColor(entry.value(QStringLiteral("fontColor")).toString());
    if (entry.contains(QStringLiteral("fontName"))) {
        // The size counts only together with a fontName; when it is missing, 13 is used.
        const QVariant sizeValue = entry.value(QStringLiteral("fontSize"));
        const double size = sizeValue.isValid() ? sizeValue.toDouble() : 13.0;
        QString face = entry.value(QStringLiteral("fontName")).toString();
        // The fallback keeps the size asked for but not the weight: an unknown bold face becomes
        // regular Helvetica Neue.
        if (!fontExists(face)) {
            qWarning().noquote() << "Invalid font, falling back to default.";
            face = kHelveticaNeue;
        }
        style.font = fontWithFace(face, size);
    }
    // The colour decides whether there is a shadow; a radius or an offset without it is ignored.
    // With the colour alone, the radius is 2 and the offset {2, 2}, which draws the shadow two
    // units right and two up, since a positive height means above the text.
    if (entry.contains(QStringLiteral("shadowColor"))) {
        const QVariant radius = entry.value(QStringLiteral("shadowRadius"));
        const QVariant offset = entry.value(QStringLiteral("shadowOffset"));
        style.shadow = tvk_shadowWithColor(tvk_colorFromCssColor(entry.value(QStringLiteral("shadowColor")).toString()),
                                           radius.isValid() ? radius.toDouble() : 2.0,
                                           offset.isValid() ? sizeFromString(offset.toString(), QSizeF(2, 2)) : QSizeF(2, 2));
    }
    const QString paragraph = entry.value(QStringLiteral("paragraphStyle")).toString();
    if (!paragraph.isEmpty()) style.alignment = paragraphStyleForString(paragraph);
    m_styles.insert(name, style);
}

// One bad entry costs only itself: a value that is not a dictionary is logged and skipped, and a
// built-in style of that name stays.
void TVKColorList::loadAttributesFromDictionary(const QVariantMap& styles) {
    for (auto it = styles.cbegin(); it != styles.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QVariantMap) setAttributes(it.value().toMap(), it.key());
        else
            qWarning().noquote()
                << QStringLiteral("Invalid theme entry for %1. Skipping. (value was %2)").arg(it.key(), it.value().toString());
    }
}

// The comparison is exact and case-sensitive, so "Center" or an unknown word gives left.
Qt::Alignment TVKColorList::paragraphStyleForString(const QString& alignment) {
    if (alignment == QLatin1String("center")) return tvk_centeredParagraphStyle();
    if (alignment == QLatin1String("right")) return tvk_rightJustifiedParagraphStyle();
    return Qt::AlignLeft;
}

// Lays the file over the styles already held without clearing them first: a style dropped from the
// file keeps its last loaded form until the list is built again. With an empty path, or a file
// that does not yield a dictionary, nothing changes.
void TVKColorList::reload() {
    if (m_styleFilePath.isEmpty()) return;
    const QVariant styles = platform::readPropertyListFromFile(m_styleFilePath);
    if (styles.typeId() == QMetaType::QVariantMap) loadAttributesFromDictionary(styles.toMap());
}

void TVKColorList::setDebugStylePath(const QString& path) { setDebugStylePath(path, platform::UserDefaults::standard()); }

void TVKColorList::setDebugStylePath(const QString& path, platform::UserDefaults& defaults) {
    defaults.setValue(kDebugStylePathKey, path);
    reload();
}

// Like the other palettes, it is made at the first call and lives until exit, so callers may keep
// the reference.
const TVKColorList::Palette& TVKColorList::defaultGraphColors() {
    static const Palette colours = palette(
        {{0.63, 0.87, 0.3}, {0.98, 0.82, 0.44}, {0.19, 0.67, 0.62}, {0.94, 0.57, 0.38}, {0.79, 0.55, 0.93}, {0.51, 0.55, 0.58}});
    return colours;
}

const TVKColorList::Palette& TVKColorList::autumnGraphColors() {
    static const Palette colours = palette(
        {{0.87, 0.37, 0.35}, {0.87, 0.58, 0.39}, {0.81, 0.8, 0.75}, {0.58, 0.43, 0.57}, {0.94, 0.15, 0.33}, {0.36, 0.16, 0.21}});
    return colours;
}

const TVKColorList::Palette& TVKColorList::countrysideGraphColors() {
    static const Palette colours = palette(
        {{0.41, 0.56, 0.56}, {0.97, 0.91, 0.57}, {0.65, 0.41, 0.25}, {0.89, 0.66, 0.37}, {0.61, 0.65, 0.6}, {0.38, 0.34, 0.3}});
    return colours;
}

const TVKColorList::Palette& TVKColorList::eurolinerGraphColors() {
    static const Palette colours = palette(
        {{0.69, 0.36, 0.35}, {0.73, 0.75, 0.28}, {0.3, 0.5, 0.54}, {0.97, 0.39, 0.24}, {0.98, 0.84, 0.59}, {0.22, 0.16, 0.33}});
    return colours;
}

const TVKColorList::Palette& TVKColorList::flowerbedGraphColors() {
    static const Palette colours = palette(
        {{0.42, 1.0, 0.76}, {0.97, 0.45, 0.68}, {0.63, 0.77, 0.85}, {0.98, 0.86, 0.36}, {0.29, 0.72, 0.93}, {0.8, 0.75, 0.93}});
    return colours;
}

const TVKColorList::Palette& TVKColorList::flyboyGraphColors() {
    static const Palette colours = palette(
        {{0.22, 0.4, 0.57}, {0.89, 0.36, 0.15}, {0.63, 0.37, 0.13}, {0.36, 0.56, 0.68}, {0.89, 0.68, 0.29}, {0.79, 0.79, 0.79}});
    return colours;
}

// The position in this list is the number stored in the preferences: 0 is the default palette, 1
// autumn, and so on to 5, flyboy. Reordering it would change the palette a user has chosen, so new
// ones belong at the end.
const QList<TVKColorList::Palette>& TVKColorList::graphColors() {
    static const QList<Palette> palettes = {defaultGraphColors(),   autumnGraphColors(),    countrysideGraphColors(),
                                            eurolinerGraphColors(), flowerbedGraphColors(), flyboyGraphColors()};
    return palettes;
}

const TVKColorList::Palette& TVKColorList::currentGraphColors() { return currentGraphColors(platform::UserDefaults::standard()); }

// The result refers into the static list of graphColors(), so it outlives the defaults passed in.
// A stored 2, for example, gives the countryside palette.
const TVKColorList::Palette& TVKColorList::currentGraphColors(const platform::UserDefaults& defaults) {
    const qint64 index = defaults.integerForKey(kGraphColorDefaultsKey);
    // The preferences write 0 to 5 only; anything else (an edited or damaged
    // preference) falls back to the default palette instead of reading past the list.
    if (index < 0 || index >= graphColors().size()) return graphColors().first();
    return graphColors().at(index);
}
