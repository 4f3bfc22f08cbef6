#pragma once
// The small rules of the Details module that do not need a widget: star texts,
// breakdown bars, version order, the translation language, the header's titles,
// the split's limits, the pop-over's section heights, the list menus and the
// product drag payload.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QMimeData;

namespace details {

// The preferences' rounding switch: the product screens write amounts in whole
// units. Its change is announced by the notification; the screens recompute.
inline const QString kRoundAmountsKey = QStringLiteral("TVKRoundAmounts");
inline const QString kRoundingChangedNotification = QStringLiteral("RoundingChanged");

// The rating to the nearest half as "★" characters and a trailing "½"; null for none.
QString starText(std::optional<double> rating);
// Width of the filled part of a breakdown bar, rounded up to whole points.
int filledBarWidth(double fraction, double width);

// Distinct versions, ordered as plain strings (1.10 before 1.9); empty ones dropped.
QStringList sortedVersions(const QStringList& versions);
// The version list's titles: "All Versions", then the versions from the last in
// sort order to the first.
QStringList versionListTitles(const QStringList& sortedVersions);
inline const QString kAllVersionsTitle = QStringLiteral("All Versions");

// The user's first language cut to two characters ("pt-BR" → "pt"); "en" when there
// is none, and for the C and POSIX locales, which name no language.
QString translationLanguageCode(const QStringList& preferredLanguages);

// The header's revenue and units titles; null when the figure is not there yet.
struct HeaderTitles {
    QString revenue;
    QString units;
};
HeaderTitles headerTitles(bool showProductTotals, bool hasRangeRevenue, bool hasRangeUnits);

// The module split: the list is at least 134 points wide; the right pane keeps 700.
constexpr int kMinListWidth = 134;
constexpr int kMinRightPaneWidth = 700;
int maxListWidth(double proposedMax, double splitWidth);

// Heights of the configuration pop-over's partner and competitor sections.
int partnerSectionHeight(int partnerCount);
int competitorSectionHeight(int competitorCount);

// One entry of a list's context menu; an empty action with separator set is a line.
struct MenuEntry {
    QString title;
    QString action;
    bool separator = false;
    bool checked = false;
    QList<MenuEntry> submenu;
};
struct ProductMenuState {
    bool plural = false;  // several products selected
    bool hasDisplayName = false;
    bool hidden = false;
    bool inAppPurchase = false;
    bool inCollectionList = false;  // the list shows a collection's products
    bool showHiddenApps = false;
    QStringList collectionsWithout;  // names of the collections that lack the product, sorted
};
QList<MenuEntry> productMenuEntries(const ProductMenuState& state);
QList<MenuEntry> collectionMenuEntries();

// Products dragged out of a list: the account they belong to and their object URIs,
// in a type only this application writes.
inline const QString kProductMimeType = QStringLiteral("application/x-tarvek-products");
void writeProductDrag(QMimeData* data, const QString& accountUri, const QStringList& productUris);
// The URIs of a drop onto a list of the account; empty when the payload is missing,
// malformed or comes from another account.
QStringList productUrisFromDrop(const QMimeData* data, const QString& accountUri);

}  // namespace details
