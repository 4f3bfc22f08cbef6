/*
 * Works out the Details screens' texts, sizes, menu contents and drag payload from plain
 * arguments, keeping no state between calls. Versions pass through sortedVersions first and then
 * versionListTitles, which relies on that order. Menus are returned as data: contextMenuForRow
 * turns the entries into a QMenu and matches their action strings, so a string changed here has to
 * change there too. writeProductDrag and productUrisFromDrop are the two ends of one JSON format
 * and must stay in step.
 */
#include "desktop/modules/details/details_rules.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include <algorithm>
#include <cmath>

namespace details {

// Doubling, rounding and halving gives steps of one half: 4.3 becomes 8.6, then 9, then 4.5, which
// is four stars and a half sign.
QString starText(std::optional<double> rating) {
    if (!rating) return QString();
    // std::round takes halves away from zero.
    const double half = std::round(*rating * 2.0) / 2.0;
    const double whole = std::floor(half);
    QString text;
    for (int i = 0; i < int(whole); ++i) text += QChar(0x2605);
    if (half - whole > 0) text += QChar(0x00BD);
    // A rating such as 0.2 rounds to 0 and appends nothing. The result is then empty but not null,
    // so a caller can tell it from a missing rating.
    return text.isNull() ? QStringLiteral("") : text;
}

// Rounding up keeps a tiny share visible: 0.001 of a width of 120 is 0.12 and gives 1, while a
// fraction of 0 gives 0.
int filledBarWidth(double fraction, double width) {
    const double filled = std::ceil(std::clamp(fraction, 0.0, 1.0) * width);
    return int(filled);
}

QStringList sortedVersions(const QStringList& versions) {
    QStringList result;
    for (const QString& version : versions)
        if (!version.isEmpty() && !result.contains(version)) result.append(version);
    std::sort(result.begin(), result.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return result;
}

// Expects ascending input and only reverses it. Title 0 is the entry for all versions, so title k
// stands for the version at index size - k: with 1.0, 1.1 and 2.0, title 1 is 2.0 at index 2.
QStringList versionListTitles(const QStringList& sortedVersionList) {
    QStringList titles{QCoreApplication::translate("details", "All Versions")};
    for (auto it = sortedVersionList.crbegin(); it != sortedVersionList.crend(); ++it) titles.append(*it);
    return titles;
}

QString translationLanguageCode(const QStringList& preferredLanguages) {
    const QString first = preferredLanguages.isEmpty() ? QString() : preferredLanguages.first();
    // A language tag starts with a language of two or three letters.
    const bool language = first.size() >= 2 && first.at(0).isLetter() && first.at(1).isLetter() && first.at(0).unicode() < 128 &&
                          first.at(1).unicode() < 128;
    // The locale C is already out by its length, but POSIX begins with two ASCII letters and would
    // otherwise come out as po.
    if (!language || first.compare(QLatin1String("POSIX"), Qt::CaseInsensitive) == 0) return QStringLiteral("en");
    return first.left(2).toLower();
}

HeaderTitles headerTitles(bool showProductTotals, bool hasRangeRevenue, bool hasRangeUnits) {
    if (showProductTotals)
        return {QCoreApplication::translate("details", "total revenue"), QCoreApplication::translate("details", "total units")};
    HeaderTitles titles;
    if (hasRangeRevenue) titles.revenue = QCoreApplication::translate("details", "revenue");
    if (hasRangeUnits) titles.units = QCoreApplication::translate("details", "units");
    return titles;
}

// For a proposed 1001 and a split of 1300.5, 700.7 is cut to 700 and 1300 - 700 leaves 600, so the
// list may be 600 wide. kMinListWidth is not applied here: a split of 800 gives at most 100.
int maxListWidth(double proposedMax, double splitWidth) {
    const int proposed = int(std::trunc(proposedMax * 0.7));
    const int width = int(std::trunc(splitWidth));
    return std::min(proposed, width - kMinRightPaneWidth);
}

int partnerSectionHeight(int partnerCount) {
    if (partnerCount <= 1) return 66;
    if (partnerCount == 2) return 94;
    return 122;
}

int competitorSectionHeight(int competitorCount) {
    if (competitorCount <= 0) return 60;
    if (competitorCount == 1) return 96;
    if (competitorCount == 2) return 124;
    return 152;
}

namespace {
MenuEntry menuEntry(const QString& title, const QString& action) {
    MenuEntry entry;
    entry.title = title;
    entry.action = action;
    return entry;
}
QString tr(const char* text) { return QCoreApplication::translate("details", text); }

// A separator joins only a menu that has entries and does not already end in one.
void addSeparator(QList<MenuEntry>& entries) {
    if (entries.isEmpty() || entries.last().separator) return;
    MenuEntry line;
    line.separator = true;
    entries.append(line);
}
}  // namespace

QList<MenuEntry> productMenuEntries(const ProductMenuState& state) {
    QList<MenuEntry> entries;
    if (!state.plural) {
        entries.append(menuEntry(tr("Rename"), QStringLiteral("rename")));
        if (state.hasDisplayName) entries.append(menuEntry(tr("Reset Display Name"), QStringLiteral("resetDisplayName")));
        addSeparator(entries);
        entries.append(menuEntry(tr("Configure Product..."), QStringLiteral("configureProduct")));
        entries.append(menuEntry(state.hidden ? tr("Show Product") : tr("Hide Product"), QStringLiteral("toggleProductHidden")));
        if (!state.inAppPurchase) entries.append(menuEntry(tr("Open in iTunes"), QStringLiteral("openInITunes")));
    }
    addSeparator(entries);
    if (state.inCollectionList) entries.append(menuEntry(tr("Remove from Collection"), QStringLiteral("removeFromCollection")));
    else
        entries.append(menuEntry(state.plural ? tr("Create Collection with Products") : tr("Create Collection with Product"),
                                 QStringLiteral("createCollectionWithSelectedProducts")));
    // contextMenuForRow treats an entry without a submenu as a command, so the entry is left out
    // when there is no collection to offer.
    if (!state.collectionsWithout.isEmpty()) {
        MenuEntry add = menuEntry(tr("Add to Collection"), QString());
        for (const QString& name : state.collectionsWithout)
            add.submenu.append(menuEntry(name, QStringLiteral("addProductToCollection")));
        entries.append(add);
    }
    addSeparator(entries);
    MenuEntry showHidden = menuEntry(tr("Show Hidden Products"), QStringLiteral("toggleShowHiddenApps"));
    showHidden.checked = state.showHiddenApps;
    entries.append(showHidden);
    return entries;
}

QList<MenuEntry> collectionMenuEntries() {
    return {menuEntry(tr("Rename"), QStringLiteral("rename")),
            menuEntry(tr("Remove Collection"), QStringLiteral("removeCollection"))};
}

void writeProductDrag(QMimeData* data, const QString& accountUri, const QStringList& productUris) {
    QJsonObject payload;
    payload.insert(QStringLiteral("account"), accountUri);
    payload.insert(QStringLiteral("products"), QJsonArray::fromStringList(productUris));
    data->setData(kProductMimeType, QJsonDocument(payload).toJson(QJsonDocument::Compact));
}

QStringList productUrisFromDrop(const QMimeData* data, const QString& accountUri) {
    // An empty account is refused because a payload without an account field also reads as an
    // empty string and would match it.
    if (!data || !data->hasFormat(kProductMimeType) || accountUri.isEmpty()) return {};
    const QJsonDocument document = QJsonDocument::fromJson(data->data(kProductMimeType));
    if (!document.isObject()) return {};
    const QJsonObject payload = document.object();
    if (payload.value(QStringLiteral("account")).toString() != accountUri) return {};
    QStringList uris;
    // A products value that is not an array reads as an empty one, and entries that are not
    // strings are dropped. Order and duplicates are kept.
    for (const QJsonValue& value : payload.value(QStringLiteral("products")).toArray())
        if (value.isString() && !value.toString().isEmpty()) uris.append(value.toString());
    return uris;
}

}  // namespace details
