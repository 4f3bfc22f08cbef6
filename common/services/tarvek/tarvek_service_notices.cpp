// Notices, news, review translation and exchange rates of the maker's service.
#include "common/services/tarvek/tarvek_service.h"

#include "common/framework/utilities/formatting/checked_numbers.h"
#include "platform/foundation/dispatch_queue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Stands both for the border between title and text and for a line break within the text. Joining
// and splitting must use the same mark, or a translated title could not be told from its text.
const QString kBreak = QStringLiteral("<br/>");

// Leaves line breaks at both ends in place, unlike QString::trimmed(). A text that begins with
// "<br/>" therefore keeps its leading empty line after splitTranslation.
QString trimmedOfSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

// A wrong type at either level, or a missing key, gives an empty array, so the readers below
// return empty lists without checking the answer first.
QJsonArray arrayIn(const QJsonValue& answer, const QString& key) { return answer.toObject().value(key).toArray(); }

// Each "<br/>" (in any case) with the white space around it becomes one line
// break. One pass, no regular expression: the text is the service's answer, and
// a pattern with white space on both sides goes back over long runs of it.
QString breaksAsLines(const QString& text) {
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    // Other Unicode spaces, such as the no-break space, stay in the text.
    const auto space = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;  // text before this is in out
    qsizetype from = 0;
    for (;;) {
        const qsizetype mark = text.indexOf(kBreak, from, Qt::CaseInsensitive);
        if (mark < 0) break;
        // Walks back over the white space before the mark but never past copied, since text before
        // that point is already dealt with. In "a <br/> <br/>b" the first mark takes the spaces on
        // both sides and the second starts exactly at copied, giving "a", two line breaks and "b".
        qsizetype begin = mark;
        while (begin > copied && space(text.at(begin - 1))) --begin;
        qsizetype end = mark + kBreak.size();
        while (end < text.size() && space(text.at(end))) ++end;
        out += QStringView(text).mid(copied, begin - copied);
        out += QLatin1Char('\n');
        // The search resumes after the white space just skipped, so those characters are not
        // searched again.
        copied = from = end;
    }
    // Adds what follows the last mark, or the whole text when there was none.
    out += QStringView(text).mid(copied);
    return out;
}

}  // namespace

void TarvekService::downloadNotifications(const AccountPtr& account, TarvekServiceResponseBlock block) {
    getPath(QStringLiteral("user_notifications"), {}, account, std::move(block));
}

void TarvekService::loadNews(const AccountPtr& account, TarvekServiceResponseBlock block) {
    getPath(QStringLiteral("news"), {}, account, std::move(block));
}

void TarvekService::translateText(const QString& text, const QString& languageCode, const AccountPtr& account,
                                  TarvekServiceResponseBlock block) {
    // A caller's mistake, but one a user can reach with an empty review or no
    // signed-in account: fail the request, never the process.
    if (text.isEmpty() || languageCode.isEmpty() || !account) {
        const auto error = platform::Error::make(kTarvekServiceErrorDomain, kTarvekServiceMissingArgument,
                                                 QStringLiteral("A translation needs a text, a language and an account."));
        qWarning("TarvekService translate not sent: %s", qPrintable(error.debugString()));
        // Queued so that the block does not run inside this call. This failure is only logged: no
        // notice is made, as the account may be the very thing that is missing.
        platform::DispatchQueue::main().async([block = std::move(block), error] {
            if (block) block(false, QJsonValue(), error);
        });
        return;
    }
    postPath(QStringLiteral("translate"), {{QStringLiteral("text"), text}, {QStringLiteral("language_code"), languageCode}},
             account, std::move(block));
}

// Title "T" with a text of two lines, "a" and "b", becomes "T<br/>a<br/>b". An empty title still
// puts the mark in front, so splitting gives an empty title back instead of taking the first line
// for one.
QString TarvekService::joinedForTranslation(const QString& title, const QString& text) {
    QString body = text;
    body.replace(QLatin1Char('\n'), kBreak);
    return title + kBreak + body;
}

// The reverse of joinedForTranslation, tolerant of spacing added around the marks: "T <br/>a <br/>
// b" gives the title "T" and a text of the two lines "a" and "b".
TarvekService::Translation TarvekService::splitTranslation(const QString& translated) {
    Translation out;
    const qsizetype at = translated.indexOf(kBreak);
    if (at < 0) {
        // Without a mark nothing shows where a title would end, so everything counts as text and
        // the title stays empty.
        out.text = translated;
    } else {
        out.title = translated.left(at);
        out.text = translated.mid(at + kBreak.size());
    }
    // Must come after the split, because it replaces the marks that the split looks for.
    out.text = breaksAsLines(out.text);
    out.title = trimmedOfSpacesAndTabs(out.title);
    out.text = trimmedOfSpacesAndTabs(out.text);
    return out;
}

void TarvekService::translateReview(const QString& title, const QString& text, const QString& languageCode,
                                    const AccountPtr& account, TranslationFinished finished) {
    // Title and text alone would still send a bare "<br/>".
    const QString joined = title.isEmpty() && text.isEmpty() ? QString() : joinedForTranslation(title, text);
    // An empty joined text makes translateText fail with its missing-argument error, so that case
    // needs no handling of its own here.
    translateText(joined, languageCode, account,
                  [finished = std::move(finished)](bool success, const QJsonValue& result, const platform::Error& error) {
                      if (!finished) return;
                      if (!success) {
                          finished(std::nullopt, error);
                          return;
                      }
                      // An answer without "translated_text" as a string still counts as success
                      // and gives a Translation with both parts empty, not nullopt.
                      finished(splitTranslation(result.toObject().value(QStringLiteral("translated_text")).toString()),
                               platform::Error());
                  });
}

void TarvekService::downloadCurrencyExchangeRates(const AccountPtr& account, const std::optional<QDateTime>& fromDate,
                                                  TarvekServiceResponseBlock block) {
    QVariantMap parameters;
    // Dividing as a double keeps the milliseconds as a fraction: 1500 ms is sent as 1.5.
    if (fromDate) parameters.insert(QStringLiteral("from_date_timestamp"), double(fromDate->toMSecsSinceEpoch()) / 1000.0);
    getPath(QStringLiteral("currency/download"), parameters, account, std::move(block));
}

// Sorts each record into the result or into malformed, so one bad record does not cost the others.
// The malformed list is added to, not cleared, and may be null. A record that is no object reads
// as an empty one and fails the "error_type" test.
QList<TarvekService::Notice> TarvekService::noticesIn(const QJsonValue& answer, QList<QJsonValue>* malformed) {
    QList<Notice> out;
    for (const QJsonValue& record : arrayIn(answer, QStringLiteral("user_notifications"))) {
        const QJsonObject object = record.toObject();
        const QJsonValue errorType = object.value(QStringLiteral("error_type"));
        const QJsonValue severity = object.value(QStringLiteral("severity"));
        const QJsonValue date = object.value(QStringLiteral("date_timestamp"));
        const QJsonValue id = object.value(QStringLiteral("tarvek_id"));
        const std::optional<qint64> severityNumber = severity.isDouble() ? kxf_checkedInteger(severity) : std::nullopt;
        // A number the notice cannot hold makes the record as unreadable as a missing one.
        const std::optional<platform::Date> dateValue = kxf_checkedDateFromUnixSeconds(date);
        const std::optional<qint64> idNumber = kxf_checkedInteger(id);
        // The type and severity are required. The date and id are optional: when absent they pass
        // and stay unset in the notice, but a number that cannot be converted rejects the whole
        // record.
        if (!errorType.isString() || !severityNumber || (date.isDouble() && !dateValue) || (id.isDouble() && !idNumber)) {
            if (malformed) *malformed << record;
            continue;
        }
        Notice notice;
        notice.errorType = errorType.toString();
        notice.severity = *severityNumber;
        notice.message = object.value(QStringLiteral("message")).toString();
        // Only text sets the uuid, so a null or missing one stays distinct from an empty string.
        if (const QJsonValue uuid = object.value(QStringLiteral("account_uuid")); uuid.isString())
            notice.accountUuid = uuid.toString();
        if (dateValue) notice.dateTimestamp = dateValue->unixSeconds();
        if (id.isDouble()) notice.tarvekId = idNumber;
        out << notice;
    }
    return out;
}

// Converts the records as they are, without checking their fields; objects become QVariantMaps.
QVariantList TarvekService::newsIn(const QJsonValue& answer) { return arrayIn(answer, QStringLiteral("news")).toVariantList(); }

// Checks only that a record is an object; its fields are left to the caller. A "rate_to_usd" that
// is missing or sent as a JSON number becomes empty text, because toString() yields only JSON
// strings.
QList<TarvekService::ExchangeRate> TarvekService::ratesIn(const QJsonValue& answer, QList<QJsonValue>* malformed) {
    QList<ExchangeRate> out;
    for (const QJsonValue& record : arrayIn(answer, QStringLiteral("rates"))) {
        if (!record.isObject()) {
            if (malformed) *malformed << record;
            continue;
        }
        const QJsonObject object = record.toObject();
        out << ExchangeRate{object.value(QStringLiteral("currency_code")).toString(),
                            object.value(QStringLiteral("rate_to_usd")).toString(),
                            QDateTime::fromString(object.value(QStringLiteral("date")).toString(), Qt::ISODate)};
    }
    return out;
}
