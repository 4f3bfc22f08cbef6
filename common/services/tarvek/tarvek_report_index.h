#pragma once
// The report listing of the maker's service ("reports/index") read piece by piece.
// A listing can name a million reports; held whole as a JSON document it takes
// several times its size in memory. So the answer goes to a file as it arrives
// and is walked from there: each vendor, payment and report is handed over on
// its own and never more than one record is held at a time.
//
// - download: the request of TarvekService::listReportsAndPayments (the same
//   parameters and authorization), its body streamed into a new file of the
//   application's private temporary folder. The caller removes the file.
// - read: checks the whole file is JSON and reads the envelope as the client
//   does (an answer whose "success" is true or missing succeeds, one whose
//   "success" is false fails with its "errors"), then, only on success, walks
//   "accounts": account uuid -> vendor id -> "name", "payments" and "reports".
//   Keys other than those are passed over; so are a vendor's lists that are not
//   arrays. Items come in the order of the file.
//
// What one record may hold is bounded, so that a hostile listing cannot make one
// record take the memory a whole listing must not: a key past kLongestKey bytes,
// an entry past kLongestEntry bytes and an entry holding a text past kLongestField
// characters are read over and left out, counted in the envelope (leftOut) with the
// first reason. A vendor name comes kept to its first kLongestField characters.

#include "common/services/tarvek/json_stream_reader.h"
#include "common/services/tarvek/tarvek_service.h"

#include <QJsonValue>
#include <QString>

#include <functional>

namespace tarvek_report_index {

struct Item {
    enum Kind {
        Account,  // an account of the listing (before its vendors)
        Vendor,  // a vendor of the account (before its name and lists)
        VendorName,  // value: the vendor's "name" as sent
        Payment,  // value: one entry of the vendor's "payments", as sent
        Report,  // value: one entry of the vendor's "reports", as sent
    };
    Kind kind = Account;
    QString accountUuid;
    QString vendorId;
    QJsonValue value;
    // Of a VendorName that is text: how many characters the name has, of which
    // value holds at most the first kLongestField.
    qsizetype length = 0;
};

// Far past any account uuid or vendor id, any payment with its records, any
// report's file name.
constexpr qsizetype kLongestKey = JsonStreamReader::kLongestKey;
constexpr qsizetype kLongestEntry = JsonStreamReader::kLongestEntry;
constexpr qsizetype kLongestField = 4096;

struct Envelope {
    bool readable = false;  // the whole file is one JSON value
    bool success = false;  // "success" true, or no "success" key (logged)
    QJsonValue errors;  // the answer's "errors" when it says "success" false
    QString problem;  // why the file is not readable
    qint64 leftOut = 0;  // keys and entries past their bounds
    QString leftOutReason;  // what the first of them was
};

// The parameters of the listing: with dates, "dates" holds each account's
// "report_date" and "payment_date" that it has.
QVariantMap parameters(const std::optional<TarvekService::DatesByAccount>& dates);

// On the main thread: the file's path, or an empty path and the transport error
// (noted on the account as the client notes its failures).
using Downloaded = std::function<void(const QString& path, const platform::Error& error)>;
void download(TarvekService& service, const TarvekService::AccountPtr& account,
              const std::optional<TarvekService::DatesByAccount>& dates, Downloaded finished);

// Reads a saved listing. wantsAccount decides per account uuid whether its vendors
// are walked (an account it refuses gives its Account item only); item receives
// every piece. Any thread.
Envelope read(const QString& path, const std::function<bool(const QString& accountUuid)>& wantsAccount,
              const std::function<void(const Item& item)>& item);

// Makes a new empty private file at the first of up to eight paths `nextPath` gives
// that is not taken; a failure other than a taken name is said with `whenFull` on a full
// disk, else as `otherwise` followed by the reason; `noName` when every path was taken.
QString reserveNewFile(const std::function<QString()>& nextPath, const QString& whenFull, const QString& otherwise,
                       const QString& noName, platform::Error* error);

}  // namespace tarvek_report_index
