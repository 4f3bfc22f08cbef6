/*
 * Translates between what the preferences window shows and what the user defaults hold, keeping no
 * state beyond three tables built on first use. Controls work with positions in those tables, so
 * the readers turn a stored number, text or identifier into a position, and
 * setSelectedCountryIndex goes the other way. The remaining functions are plain calculations on
 * switches, a frame and a name.
 */
#include "desktop/dialogs/preferences/preferences_choices.h"

#include "common/catalogue/store_front.h"

#include "platform/foundation/user_defaults.h"

#include <algorithm>

namespace preferences {

const QList<PictureChoice>& graphColorChoices() {
    static const QList<PictureChoice> choices = {
        {QStringLiteral("Default"), QStringLiteral("prefs_graph_default")},
        {QStringLiteral("Autumn"), QStringLiteral("prefs_graph_autumn")},
        {QStringLiteral("Countryside"), QStringLiteral("prefs_graph_countryside")},
        {QStringLiteral("Euroliner"), QStringLiteral("prefs_graph_euroliner")},
        {QStringLiteral("Flowerbed"), QStringLiteral("prefs_graph_flowerbed")},
        {QStringLiteral("Flyboy"), QStringLiteral("prefs_graph_flyboy")},
    };
    return choices;
}

// The palette table is stored by index, so its order must not change; this one is stored by image
// name, so entries may move, but a renamed image makes the old stored text read as entry 0.
const QList<PictureChoice>& dashboardBackgroundChoices() {
    static const QList<PictureChoice> choices = {
        {QStringLiteral("Default"), QStringLiteral("dashboard_background")},
        {QStringLiteral("Graphite"), QStringLiteral("dashboard_background_2")},
        {QStringLiteral("Cloth"), QStringLiteral("dashboard_background_3")},
        {QStringLiteral("Stone"), QStringLiteral("dashboard_background_4")},
    };
    return choices;
}

int storedGraphColorIndex(const platform::UserDefaults& defaults) {
    // The same reading as the theme's, so the window shows the palette the graphs use.
    const qint64 index = defaults.integerForKey(kGraphColorDefaults);
    // With six entries, 5 is kept while -1 and 6 both read as 0.
    return index >= 0 && index < graphColorChoices().size() ? int(index) : 0;
}

int storedDashboardBackgroundIndex(const platform::UserDefaults& defaults) {
    const QVariant stored = defaults.value(kDashboardBackgroundDefaults);
    // toString would also turn a number into text, so other types are turned away before the
    // comparison.
    if (stored.typeId() != QMetaType::QString) return 0;
    const QList<PictureChoice>& choices = dashboardBackgroundChoices();
    for (int i = 0; i < choices.size(); ++i)
        if (choices.at(i).imageName == stored.toString()) return i;
    return 0;
}

int updateChoiceForSwitches(const UpdateSwitches& switches) {
    // Downloads count only with checks on: checks off gives 2 whatever the other switch says.
    if (!switches.automaticChecks) return 2;
    return switches.automaticDownloads ? 0 : 1;
}

UpdateSwitches switchesForUpdateChoice(int choice) {
    switch (choice) {
        case 0:
            return {true, true};
        case 1:
            return {true, false};
        default:
            return {false, false};
    }
}

const QList<const StoreFront*>& countryList() {
    // Filled once, so a pop-up position means the same store front for the life of the process.
    static const QList<const StoreFront*> list = [] {
        QList<const StoreFront*> fronts;
        for (const StoreFront* front : StoreFront::allStoreFronts())
            if (front && !front->isAllStoreFrontGroup()) fronts << front;
        std::stable_sort(fronts.begin(), fronts.end(),
                         [](const StoreFront* a, const StoreFront* b) { return a->compareByName(*b) < 0; });
        return fronts;
    }();
    return list;
}

std::optional<int> selectedCountryIndex(const platform::UserDefaults& defaults) {
    std::optional<qint64> identifier;
    const QVariant stored = defaults.value(kPreferredStoreFrontDefaults);
    if (stored.isValid() && !stored.isNull()) {
        identifier = defaults.integerForKey(kPreferredStoreFrontDefaults);
    } else if (const StoreFront* us = StoreFront::storeFrontForCountryCode(QStringLiteral("US"))) {
        // Only an unset value falls back to "US"; a stored identifier found in no entry leaves the
        // search below without a selection.
        identifier = us->countryIdentifier();
    }
    if (!identifier) return std::nullopt;
    const QList<const StoreFront*>& list = countryList();
    for (int i = 0; i < list.size(); ++i)
        if (list.at(i)->countryIdentifier() == identifier) return i;
    return std::nullopt;
}

void setSelectedCountryIndex(platform::UserDefaults& defaults, int index) {
    const QList<const StoreFront*>& list = countryList();
    // The last test also guards the dereference in the next statement.
    if (index < 0 || index >= list.size() || !list.at(index)->countryIdentifier()) return;
    defaults.setValue(kPreferredStoreFrontDefaults, *list.at(index)->countryIdentifier());
}

QRect fittedPanelFrame(const QRect& current, int contentHeight) {
    // A content height of 300 gives a frame of 377; a negative one counts as 0 and gives 77.
    return QRect(current.x(), current.y(), current.width(), std::max(0, contentHeight) + kPanelChrome);
}

QString uniqueName(const QString& name, const QStringList& listedNames) {
    if (!listedNames.contains(name)) return name;
    // With "Shop" and "Shop 1" listed, "Shop" becomes "Shop 2". The list is finite, so a free
    // number is found.
    for (qint64 n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 %2").arg(name).arg(n);
        if (!listedNames.contains(candidate)) return candidate;
    }
}

}  // namespace preferences
