#pragma once
// What the preferences window offers and how its choices map to the stored values,
// without a window: the two picture tables, the software-update choice, the
// preferred store front, the window's height for a tab, and a free account name.
//
// Stored values are read forgivingly: an index outside the table, a name that is
// in no entry, or a store front the catalogue does not know reads as the default
// entry (or no selection for the store front), and nothing is written back.

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class StoreFront;

namespace platform {
class UserDefaults;
}

namespace preferences {

// The user defaults the window writes besides the converter's "SelectedCurrency".
inline const QString kGraphColorDefaults = QStringLiteral("TVKGraphColorDefaults");
inline const QString kDashboardBackgroundDefaults = QStringLiteral("TVKDashboardBackgroundDefaults");
inline const QString kPreferredStoreFrontDefaults = QStringLiteral("TVKPreferredStoreFrontDefaults");
// The automatic-download switch of the update choice. Updates come from the package
// manager here, so it only records the choice.
inline const QString kAutomaticDownloadsKey = QStringLiteral("TVKAutomaticallyDownloadUpdates");
// The rounding switch writes details::kRoundAmountsKey: the product screens show
// amounts in whole units.

struct PictureChoice {
    QString title;
    QString imageName;
};

// Index 0 "Default" to 5 "Flyboy"; the index is the stored palette.
const QList<PictureChoice>& graphColorChoices();
// Index 0 "Default" to 3 "Stone"; the image name is stored.
const QList<PictureChoice>& dashboardBackgroundChoices();

// The stored palette index, 0 when unset, not a number or outside the table.
int storedGraphColorIndex(const platform::UserDefaults& defaults);
// The first background whose image name is the stored text; 0 when none is.
int storedDashboardBackgroundIndex(const platform::UserDefaults& defaults);

// The update choice: 0 checks and downloads, 1 checks only, 2 neither.
struct UpdateSwitches {
    bool automaticChecks = true;
    bool automaticDownloads = false;
};
int updateChoiceForSwitches(const UpdateSwitches& switches);
// Out-of-range choices count as 2 (nothing automatic).
UpdateSwitches switchesForUpdateChoice(int choice);

// Every store front of the catalogue (the all-stores group apart), by name.
const QList<const StoreFront*>& countryList();
// The index in countryList of the stored store front, else of "US" when none is
// stored; none when the stored identifier names no store front.
std::optional<int> selectedCountryIndex(const platform::UserDefaults& defaults);
void setSelectedCountryIndex(platform::UserDefaults& defaults, int index);

// The space around a tab's content: the toolbar above it and the margin below.
constexpr int kPanelChrome = 77;
// The window's new frame for a tab content of that height: chrome added, the top
// edge and the width kept.
QRect fittedPanelFrame(const QRect& current, int contentHeight);

// The name itself when no listed name equals it, else "name n" with the first n
// from 1 up that no listed name equals.
QString uniqueName(const QString& name, const QStringList& listedNames);

}  // namespace preferences
