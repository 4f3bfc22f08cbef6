#pragma once
// What the main view decides without a widget: which download the modifier keys
// pick and what the download button reads, the status line, the placeholder's texts
// and where the "set end date to today" command moves a date range. Plain values in,
// plain values out, so the tables are tested without a window.

#include "platform/foundation/date.h"

#include <QString>

#include <optional>
#include <utility>

// The modifier keys held (Command = Ctrl, Option = Alt, Control = Meta).
struct KXModifierKeys {
    bool command = false;
    bool control = false;
    bool option = false;
    bool shift = false;
};

enum class KXDownloadCommand { All, Reviews, Rankings, Reports, None };

// Without Command everything downloads; Command with exactly one of Control, Option
// or Shift picks one kind; Command with any other combination starts nothing.
KXDownloadCommand kx_downloadCommandForKeys(const KXModifierKeys& keys);

// "Sign In" while no service account is signed in; otherwise the title of the kind
// the keys pick, and "Download All" for every combination that picks no single kind.
QString kx_downloadButtonTitle(bool signedIn, const KXModifierKeys& keys);

// The newest of the three download dates, named by its key ("salesDownloadDate",
// "reviewDownloadDate", "rankingDownloadDate"); null when none is set. Ties go to the
// earlier key in that order.
QString kx_latestDownloadKey(const platform::Date& sales, const platform::Date& review, const platform::Date& ranking);
// "Reports", "Rankings", "Reviews" for the three keys; null for any other.
QString kx_titleForDownloadKey(const QString& key);
// "Latest: <title> - <how long ago>", or "" when no date is set.
QString kx_statusText(const platform::Date& sales, const platform::Date& review, const platform::Date& ranking,
                      const platform::Date& now);

// The placeholder's two lines and its button, by whether the window shows an account.
struct KXPlaceholderTexts {
    QString mainLine;
    QString secondLine;
    QString buttonTitle;
};
KXPlaceholderTexts kx_placeholderTexts(bool hasAccount);

// A date range moved to end today with its length in whole days kept: the end is now,
// or the range's maximum when now is past it, or yesterday at this time when the
// range may not include today; the start lies the range's days before the end (at the
// end when the range ran backwards). Days are US Pacific ones, as the dated tabs'
// ranges are, whatever the machine's zone. No value when the range has no dates.
std::optional<std::pair<platform::Date, platform::Date>> kx_rangeEndingToday(const platform::Date& start,
                                                                             const platform::Date& end,
                                                                             const platform::Date& maxDate, bool canIncludeToday,
                                                                             const platform::Date& now);
