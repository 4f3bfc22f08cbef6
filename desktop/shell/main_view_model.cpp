/*
 * Turns plain values into the main view's texts and choices: held keys into a download command and
 * a button title, three dates into the status line, an account flag into placeholder texts, and a
 * date range into one of the same length moved up to today. The functions hold no changing state
 * and take the current time as an argument. The key strings kx_latestDownloadKey returns are
 * matched again in kx_titleForDownloadKey and kx_statusText, so the three must change together.
 */
#include "desktop/shell/main_view_model.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"

#include "platform/foundation/relative_time.h"

#include <QCoreApplication>
#include <QHash>

#include <array>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("KXMainViewController", text); }

}  // namespace

// Command is tested first, so Control held without it still gives All. Each later test demands
// that the other two keys are up: Command with Control and Shift fails all three and gives None,
// as does Command alone.
KXDownloadCommand kx_downloadCommandForKeys(const KXModifierKeys& keys) {
    if (!keys.command) return KXDownloadCommand::All;
    if (keys.control && !keys.option && !keys.shift) return KXDownloadCommand::Reviews;
    if (!keys.control && keys.option && !keys.shift) return KXDownloadCommand::Rankings;
    if (!keys.control && !keys.option && keys.shift) return KXDownloadCommand::Reports;
    return KXDownloadCommand::None;
}

QString kx_downloadButtonTitle(bool signedIn, const KXModifierKeys& keys) {
    if (!signedIn) return tr("Sign In");
    switch (kx_downloadCommandForKeys(keys)) {
        case KXDownloadCommand::Reviews:
            return tr("Download Reviews");
        case KXDownloadCommand::Rankings:
            return tr("Download Rankings");
        case KXDownloadCommand::Reports:
            return tr("Download Reports");
        // None shares the title of All, so the title alone does not tell whether a click starts
        // anything.
        case KXDownloadCommand::All:
        case KXDownloadCommand::None:
            break;
    }
    return tr("Download All");
}

QString kx_latestDownloadKey(const platform::Date& sales, const platform::Date& review, const platform::Date& ranking) {
    const std::array<std::pair<const char*, const platform::Date*>, 3> dates{
        {{"salesDownloadDate", &sales}, {"reviewDownloadDate", &review}, {"rankingDownloadDate", &ranking}}};
    const char* latest = nullptr;
    const platform::Date* latestDate = nullptr;
    for (const auto& [key, date] : dates) {
        if (date->isNull()) continue;
        // The strict comparison lets the earlier key win a tie: equal sales and review dates give
        // "salesDownloadDate".
        if (!latestDate || *date > *latestDate) {
            latest = key;
            latestDate = date;
        }
    }
    return latest ? QString::fromLatin1(latest) : QString();
}

QString kx_titleForDownloadKey(const QString& key) {
    // Built once; the texts go through the translation table at each call.
    static const QHash<QString, const char*> titles{{QStringLiteral("salesDownloadDate"), "Reports"},
                                                    {QStringLiteral("rankingDownloadDate"), "Rankings"},
                                                    {QStringLiteral("reviewDownloadDate"), "Reviews"}};
    const auto found = titles.constFind(key);
    return found == titles.constEnd() ? QString() : tr(*found);
}

QString kx_statusText(const platform::Date& sales, const platform::Date& review, const platform::Date& ranking,
                      const platform::Date& now) {
    const QString key = kx_latestDownloadKey(sales, review, ranking);
    // Must come before the date is picked, because the last branch below takes the ranking date
    // for any key that is not sales or review, even an empty one.
    if (key.isEmpty()) return QStringLiteral("");
    const platform::Date& date = key == QLatin1String("salesDownloadDate")    ? sales
                                 : key == QLatin1String("reviewDownloadDate") ? review
                                                                              : ranking;
    return tr("Latest: %1 - %2").arg(kx_titleForDownloadKey(key), platform::relativeTimePhrase(date, now));
}

KXPlaceholderTexts kx_placeholderTexts(bool hasAccount) {
    // These texts are looked up in another translation context than the one the file's tr uses.
    const auto text = [](const char* source) { return QCoreApplication::translate("TVKNoSelectionViewController", source); };
    if (hasAccount)
        return {text("There are no apps available on this account."),
                text("Add an app to your iTunes Connect account or download your sales to get started."),
                text("Switch Accounts")};
    return {text("There are no Connect Accounts set up."), text("Add a Connect Account to Tarvek\nto get started."),
            text("Add an Account")};
}

std::optional<std::pair<platform::Date, platform::Date>> kx_rangeEndingToday(const platform::Date& start,
                                                                             const platform::Date& end,
                                                                             const platform::Date& maxDate, bool canIncludeToday,
                                                                             const platform::Date& now) {
    if (start.isNull() || end.isNull() || now.isNull()) return std::nullopt;
    // The dated tabs hand over Pacific day bounds (their figures are summed by Pacific
    // day): counted in another zone, a range's last second falls on the next day there.
    const platform::Calendar calendar = tvk_pacificUSCalendar();
    // Hours are dropped from both ends first, so calendar days are counted, not elapsed time: 1
    // June 00:00 to 7 June 23:59:59 gives 6.
    const qint64 days = kxf_daysTo(kxf_dateByDroppingHoursWithCalendar(start, calendar),
                                   kxf_dateByDroppingHoursWithCalendar(end, calendar), calendar);
    platform::Date newEnd = now;
    // The maximum is checked before canIncludeToday, so once now is past it the end is the maximum
    // itself, not a day earlier. A null maximum sets no limit.
    if (!maxDate.isNull() && now > maxDate) newEnd = maxDate;
    else if (!canIncludeToday) newEnd = kxf_dateBySubtractingDays(now, 1, calendar);
    // With 6 days and a new end on 20 June the start is 14 June. A negative count would put the
    // start after the end, so the range shrinks to one moment instead.
    const platform::Date newStart = days < 0 ? newEnd : kxf_dateBySubtractingDays(newEnd, days, calendar);
    return std::make_pair(newStart, newEnd);
}
