/*
 * Fetches the listing of reports into a file and turns that file into a stream of items. download
 * reserves an empty file, has the service write the answer into it and hands its path on; read is
 * a separate step that goes over the file twice with one JsonStreamReader. The first pass checks
 * the grammar and keeps the envelope and the offset of "accounts"; the second seeks back to that
 * offset and calls item for each piece. Because of this order, a file that is broken near its end
 * or reports a failure gives out no items.
 */
#include "common/services/tarvek/tarvek_report_index.h"

#include "common/framework/utilities/files/temporary_folder.h"
#include "platform/foundation/file_writer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

using namespace platform::net;

namespace {

using tarvek_report_index::kLongestEntry;
using tarvek_report_index::kLongestField;
using tarvek_report_index::kLongestKey;

// The first pass: the whole file is one value, and what the envelope says.
struct Outline {
    // Empty until the key is seen; read() takes an empty one as success, unlike a false one.
    std::optional<bool> success;
    QJsonValue errors;
    qint64 accounts = -1;  // where the value of "accounts" starts
};

// Fills the outline from the top-level keys. A repeated key overwrites what the earlier one left,
// so the last "accounts" is the one walked later.
bool readOutline(JsonStreamReader& reader, Outline* outline) {
    if (reader.peek() != '{') {
        // Not an object: one value still, and an answer without "success".
        return reader.value(nullptr) && reader.atEnd();
    }
    const bool read = reader.members([&](const QString& key) {
        if (key == QLatin1String("success")) {
            const auto value = reader.json();
            if (!value) return false;
            // Converted as in TarvekService::handle: 1 counts as true; 0, null and the text
            // "false" count as false. A value too long to keep comes back as null, hence as false.
            outline->success = value->toVariant().toBool();
            return true;
        }
        if (key == QLatin1String("errors")) {
            const auto value = reader.json();
            if (!value) return false;
            // A cut value is null, which would leave a failed answer with nothing to show, so a
            // text stands in for it.
            outline->errors = reader.cut() ? QJsonValue(QStringLiteral("(errors too long to show)")) : *value;
            return true;
        }
        if (key == QLatin1String("accounts")) {
            // Skips the white space after the colon, so that the position is that of the value's
            // first byte: in {"accounts": {}} it is 13, not 12.
            reader.peek();
            outline->accounts = reader.position();
        }
        // Checks the value without keeping its bytes, so "accounts" may be of any length here.
        return reader.value(nullptr);
    });
    // members() stops at the closing brace, so {} {} gets this far with read still true; setting
    // the problem is what makes the next line return false.
    if (read && !reader.atEnd()) reader.problem = QStringLiteral("more than one value");
    return read && reader.problem.isEmpty();
}

// The longest text anywhere in the value.
qsizetype longestText(const QJsonValue& value) {
    // Counts UTF-16 code units, in keys as well as values; numbers, booleans and null count 0. For
    // {"id":"abc","note":["hello"]} the answer is 5.
    qsizetype longest = 0;
    if (value.isString()) return value.toString().size();
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) longest = std::max(longest, longestText(element));
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            longest = std::max({longest, it.key().size(), longestText(it.value())});
    }
    return longest;
}

// The second pass over "accounts"; values not of the expected kind are passed over,
// and so are keys, entries and texts past their bounds (counted in the envelope).
bool walkAccounts(JsonStreamReader& reader, const std::function<bool(const QString&)>& wantsAccount,
                  const std::function<void(const tarvek_report_index::Item&)>& item, tarvek_report_index::Envelope& envelope) {
    using tarvek_report_index::Item;
    // Counts and logs each omission but keeps the reason of the first alone, as leftOut is still 0
    // only then.
    const auto leaveOut = [&](const QString& what) {
        if (envelope.leftOut++ == 0) envelope.leftOutReason = what;
        qWarning("The report listing: %s; left out", qPrintable(what));
    };
    if (reader.peek() != '{') return reader.value(nullptr);
    return reader.members([&](const QString& uuid) {
        // cut() speaks of the key here, as members() has just read it; ask before json() or text()
        // resets it. A cut key arrives as an empty string, so it could not name an account. Its
        // value must still be read past, or the walk would lose its place.
        if (reader.cut()) {
            leaveOut(QStringLiteral("an account key longer than %1 characters").arg(kLongestKey));
            return reader.value(nullptr);
        }
        // Given out before wantsAccount is asked, so refused accounts are reported too. Without a
        // wantsAccount function, each account is walked.
        item(Item{Item::Account, uuid, QString(), QJsonValue()});
        if (reader.peek() != '{' || (wantsAccount && !wantsAccount(uuid))) return reader.value(nullptr);
        return reader.members([&](const QString& vendor) {
            if (reader.cut()) {
                leaveOut(QStringLiteral("a vendor key longer than %1 characters").arg(kLongestKey));
                return reader.value(nullptr);
            }
            item(Item{Item::Vendor, uuid, vendor, QJsonValue()});
            if (reader.peek() != '{') return reader.value(nullptr);
            return reader.members([&](const QString& key) {
                const bool payments = key == QLatin1String("payments");
                if (key == QLatin1String("name") && reader.peek() == '"') {
                    // A name past the bound is kept to its start, its length told.
                    qsizetype length = 0;
                    // A name of 5000 characters gives its first 4096 and a length of 5000; one
                    // unit fewer is kept if the cut would split a surrogate pair.
                    const auto start = reader.textStart(kLongestField, &length);
                    if (start) item(Item{Item::VendorName, uuid, vendor, *start, length});
                    return start.has_value();
                }
                if (key == QLatin1String("name")) {
                    // A name that is not text cannot be shortened, so it is passed on whole or
                    // left out. The bound is 6 * 4096 + 2 = 24578 bytes: six for the longest
                    // escape of a character, and two quotes.
                    const auto name = reader.json(6 * kLongestField + 2);
                    if (name && (reader.cut() || longestText(*name) > kLongestField))
                        leaveOut(QStringLiteral("a vendor name longer than %1 characters").arg(kLongestField));
                    else if (name) item(Item{Item::VendorName, uuid, vendor, *name});
                    return name.has_value();
                }
                if ((!payments && key != QLatin1String("reports")) || reader.peek() != '[') return reader.value(nullptr);
                const QString kind = payments ? QStringLiteral("a payment") : QStringLiteral("a report");
                return reader.elements([&] {
                    const auto entry = reader.json();
                    if (!entry) return false;
                    // Tested before the texts, since a cut entry is null and longestText would
                    // find nothing wrong with it. White space between tokens is not kept and does
                    // not count towards the bytes.
                    if (reader.cut()) leaveOut(QStringLiteral("%1 longer than %2 bytes").arg(kind).arg(kLongestEntry));
                    else if (longestText(*entry) > kLongestField)
                        leaveOut(QStringLiteral("%1 holding a text longer than %2 characters").arg(kind).arg(kLongestField));
                    else item(Item{payments ? Item::Payment : Item::Report, uuid, vendor, *entry});
                    // An entry left out does not end the walk; false is for text that cannot be
                    // read.
                    return true;
                });
            });
        });
    });
}

// A new, empty file of the private temporary folder, made exclusively.
QString reserveFile(platform::Error* error) {
    const QString folder = applicationTemporaryDirectory(QCoreApplication::applicationName(), error);
    if (folder.isEmpty()) return QString();
    // The path comes from a function so that each attempt gets a fresh UUID.
    return tarvek_report_index::reserveNewFile(
        [&] { return folder + QStringLiteral("/index-%1.json").arg(QUuid::createUuid().toString(QUuid::Id128)); },
        QStringLiteral("The disk is full: the listing of reports could not be saved."),
        QStringLiteral("The listing of reports could not be saved: "),
        QStringLiteral("No unused file name was found for the listing."), error);
}

}  // namespace

namespace tarvek_report_index {

QString reserveNewFile(const std::function<QString()>& nextPath, const QString& whenFull, const QString& otherwise,
                       const QString& noName, platform::Error* error) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = nextPath();
        platform::Error why;
        if (platform::createNewFile(path, 0600, &why)) return path;
        // Another name helps only when this one is taken; any other failure ends the attempts at
        // once.
        if (why.code() == EEXIST) continue;
        // The error takes the HTTP domain, like a failed transfer, and carries the system's own
        // error as the underlying one.
        platform::Error made = platform::Error::make(
            kHttpErrorDomain, kHttpFileFailed, platform::isDiskFull(why) ? whenFull : otherwise + why.localizedFailureReason());
        made.userInfo().insert(platform::Error::kUnderlyingErrorKey, QVariant::fromValue(why));
        platform::setError(error, made);
        return QString();
    }
    platform::setError(error, platform::Error::make(kHttpErrorDomain, kHttpFileFailed, noName));
    return QString();
}

QVariantMap parameters(const std::optional<TarvekService::DatesByAccount>& dates) {
    QVariantMap parameters;
    // No dates at all means no "dates" key, while an empty set of dates still sends the key with
    // an empty map. An account with neither date is dropped from the map.
    if (dates) {
        QVariantMap byAccount;
        for (auto it = dates->begin(); it != dates->end(); ++it) {
            QVariantMap own;
            if (it->paymentDate) own.insert(QStringLiteral("payment_date"), *it->paymentDate);
            if (it->reportDate) own.insert(QStringLiteral("report_date"), *it->reportDate);
            if (!own.isEmpty()) byAccount.insert(it.key(), own);
        }
        parameters.insert(QStringLiteral("dates"), byAccount);
    }
    return parameters;
}

void download(TarvekService& service, const TarvekService::AccountPtr& account,
              const std::optional<TarvekService::DatesByAccount>& dates, Downloaded finished) {
    HttpRequest request = service.makeRequest(TarvekService::kGet, QStringLiteral("reports/index"), parameters(dates), account);
    platform::Error error;
    // Replaces the Json kind set by makeRequest. The answer is thus not looked into here, and a
    // "success" of false shows up in read(), not as an error of the download.
    request.answerKind = AnswerKind::File;
    // Read from its file a record at a time, a listing may be larger than an answer
    // held in memory, but a server still cannot fill the disk with one.
    request.maxBodySize = 8 * platform::net::defaultAnswerSizeLimit();
    request.filePath = reserveFile(&error);
    if (request.filePath.isEmpty()) {
        qWarning("TarvekService GET reports/index not sent: %s", qPrintable(error.debugString()));
        TarvekService::noteError(error, QJsonValue(), account);
        // Queued, so that finished does not run before download has returned. The service is the
        // context object: if it is destroyed first, the call is dropped.
        QMetaObject::invokeMethod(
            &service, [finished, error] { finished(QString(), error); }, Qt::QueuedConnection);
        return;
    }
    const QString path = request.filePath;
    service.start(request, [finished, account, path](const HttpResponse& response) {
        if (!response.ok()) {
            // The reserved file exists even when the request fails, and the caller gets no path to
            // remove it by.
            QFile::remove(path);
            qWarning("TarvekService GET reports/index failed: %s", qPrintable(response.error.debugString()));
            // Noted first: the notice is queued on the account's context ahead of
            // whatever the step queues there (its final save).
            TarvekService::noteError(response.error, QJsonValue(), account);
            finished(QString(), response.error);
            return;
        }
        finished(path, platform::Error());
    });
}

Envelope read(const QString& path, const std::function<bool(const QString&)>& wantsAccount,
              const std::function<void(const Item&)>& item) {
    Envelope envelope;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        envelope.problem = file.errorString();
        return envelope;
    }
    JsonStreamReader reader(file);
    Outline outline;
    if (!readOutline(reader, &outline)) {
        // The reader has no problem of its own when a second value follows one that is not an
        // object, as in [] [].
        envelope.problem = reader.problem.isEmpty() ? QStringLiteral("not JSON") : reader.problem;
        return envelope;
    }
    envelope.readable = true;
    if (!outline.success) {
        qWarning("request did not include a 'success' value: reports/index");
    } else if (!*outline.success) {
        // The file stays readable: the listing was understood, and it says that the request
        // failed.
        envelope.errors = outline.errors;
        return envelope;
    }
    envelope.success = true;
    // A listing without "accounts" is a success with no items.
    if (outline.accounts < 0) return envelope;
    if (!reader.seek(outline.accounts) || !walkAccounts(reader, wantsAccount, item, envelope)) {
        // The first pass read it whole: only the file itself can fail here.
        qWarning("The report listing could not be read again: %s", qPrintable(reader.problem));
        // Items already handed over are not taken back, so the caller must look at the envelope
        // before relying on them.
        envelope.success = false;
        envelope.readable = false;
        envelope.problem = reader.problem;
    }
    return envelope;
}

}  // namespace tarvek_report_index
