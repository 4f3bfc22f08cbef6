#include "common/services/tarvek/tarvek_report_index.h"

#include "common/framework/utilities/files/temporary_folder.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace platform::net;

namespace {

// Deeper nesting than any answer of the service has; a hostile one stops here
// rather than at the end of the stack.
constexpr int kMaxDepth = 256;
using tarvek_report_index::kLongestEntry;
using tarvek_report_index::kLongestField;
using tarvek_report_index::kLongestKey;

// Reads JSON from a file a buffer at a time: whole values checked against the
// grammar (and their bytes kept when asked), objects walked key by key.
class StreamReader {
public:
    explicit StreamReader(QIODevice& device) : m_device(device) {}

    QString problem;

    // The next byte after white space, not taken; 0 at the end.
    char peek() {
        skipSpace();
        const int c = look();
        return c < 0 ? '\0' : char(c);
    }
    bool take(char expected) {
        if (peek() != expected) return fail(QStringLiteral("'%1' expected").arg(QLatin1Char(expected)));
        ++m_at;
        return true;
    }
    bool atEnd() { return peek() == '\0'; }
    qint64 position() const { return m_base + m_at; }
    bool seek(qint64 position) {
        if (!m_device.seek(position)) return fail(QStringLiteral("cannot go back in the file"));
        m_base = position;
        m_buffer.clear();
        m_at = 0;
        return true;
    }

    // One whole value, its bytes appended to *out when given.
    bool value(QByteArray* out, int depth = 0) {
        if (depth > kMaxDepth) return fail(QStringLiteral("nested too deeply"));
        switch (peek()) {
            case '{':
                return container(out, depth, '}', true);
            case '[':
                return container(out, depth, ']', false);
            case '"':
                return string(out);
            case 't':
                return literal(out, "true");
            case 'f':
                return literal(out, "false");
            case 'n':
                return literal(out, "null");
            case '\0':
                return fail(QStringLiteral("the text ends before a value"));
            default:
                return number(out);
        }
    }
    // A string value's text; one longer than `keep` characters is read to its end but
    // not kept (cut() tells).
    std::optional<QString> text(qsizetype keep = kLongestKey) {
        QByteArray raw;
        // The quotes are not the text's; an escape takes up to six bytes a character.
        const bool read = peek() == '"' && keeping(6 * keep + 2, [&] { return string(&raw); });
        if (!read) {
            fail(QStringLiteral("a string expected"));
            return std::nullopt;
        }
        const auto decoded = m_cut ? std::optional<QJsonValue>(QJsonValue()) : parseJsonText(raw);
        if (decoded && decoded->toString().size() > keep) m_cut = true;
        if (m_cut) return QString();
        return decoded ? std::optional<QString>(decoded->toString()) : std::nullopt;
    }
    // One value, read into a JSON value; one longer than `keep` bytes is checked
    // and passed over, not kept (cut() tells, and the answer is null).
    std::optional<QJsonValue> json(qsizetype keep = kLongestEntry) {
        QByteArray raw;
        if (!keeping(keep, [&] { return value(&raw); })) return std::nullopt;
        if (m_cut) return QJsonValue();
        return parseJsonText(raw, &problem);
    }
    bool cut() const { return m_cut; }
    // Walks an object: each key's value is left for `member`, which must read or
    // pass over it (false stops the walk).
    bool members(const std::function<bool(const QString& key)>& member) {
        if (!take('{')) return false;
        if (peek() == '}') return take('}');
        for (;;) {
            const auto key = text();
            if (!key || !take(':') || !member(*key)) return false;
            if (peek() == ',') {
                take(',');
                continue;
            }
            return take('}');
        }
    }
    // Walks an array: `element` must read or pass over each entry.
    bool elements(const std::function<bool()>& element) {
        if (!take('[')) return false;
        if (peek() == ']') return take(']');
        for (;;) {
            if (!element()) return false;
            if (peek() == ',') {
                take(',');
                continue;
            }
            return take(']');
        }
    }

private:
    template <class Read>
    bool keeping(qsizetype keep, const Read& read) {
        m_keep = keep;
        m_cut = false;
        const bool ok = read();
        m_keep = -1;
        return ok;
    }
    int look() {
        if (m_at >= m_buffer.size() && !refill()) return -1;
        return uchar(m_buffer.at(m_at));
    }
    int get() {
        const int c = look();
        if (c >= 0) ++m_at;
        return c;
    }
    bool refill() {
        m_base += m_buffer.size();
        m_buffer = m_device.read(1 << 16);
        m_at = 0;
        return !m_buffer.isEmpty();
    }
    void skipSpace() {
        for (int c = look(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = look()) ++m_at;
    }
    bool fail(const QString& why) {
        if (problem.isEmpty()) problem = QStringLiteral("%1 at byte %2").arg(why).arg(position());
        return false;
    }
    void put(QByteArray* out, int c) {
        if (!out) return;
        if (m_keep >= 0 && out->size() >= m_keep) {
            m_cut = true;
            return;
        }
        out->append(char(c));
    }
    bool container(QByteArray* out, int depth, char close, bool object) {
        put(out, get());
        if (peek() == close) {
            put(out, get());
            return true;
        }
        for (;;) {
            if (object) {
                if (peek() != '"' || !string(out)) return fail(QStringLiteral("a key expected"));
                if (peek() != ':') return fail(QStringLiteral("':' expected"));
                put(out, get());
            }
            if (!value(out, depth + 1)) return false;
            const char next = peek();
            if (next == ',') {
                put(out, get());
                continue;
            }
            if (next != close) return fail(QStringLiteral("'%1' expected").arg(QLatin1Char(close)));
            put(out, get());
            return true;
        }
    }
    bool string(QByteArray* out) {
        put(out, get());  // the opening quote
        for (;;) {
            const int c = get();
            if (c < 0) return fail(QStringLiteral("the text ends inside a string"));
            if (c < 0x20) return fail(QStringLiteral("a control character inside a string"));
            put(out, c);
            if (c == '"') return true;
            if (c != '\\') continue;
            const int escaped = get();
            if (escaped <= 0 || !std::memchr("\"\\/bfnrtu", escaped, 9)) return fail(QStringLiteral("an unknown escape"));
            put(out, escaped);
            if (escaped != 'u') continue;
            for (int i = 0; i < 4; ++i) {
                const int hex = get();
                if (hex < 0 || !std::isxdigit(hex)) return fail(QStringLiteral("a broken \\u escape"));
                put(out, hex);
            }
        }
    }
    bool literal(QByteArray* out, const char* word) {
        for (const char* p = word; *p; ++p) {
            if (get() != *p) return fail(QStringLiteral("an unknown word"));
            put(out, *p);
        }
        return true;
    }
    bool digits(QByteArray* out) {
        int count = 0;
        for (int c = look(); c >= '0' && c <= '9'; c = look(), ++count) put(out, get());
        return count > 0;
    }
    bool number(QByteArray* out) {
        if (look() == '-') put(out, get());
        if (look() == '0') {
            put(out, get());
        } else if (!digits(out)) {
            return fail(QStringLiteral("a value expected"));
        }
        if (look() == '.') {
            put(out, get());
            if (!digits(out)) return fail(QStringLiteral("digits expected after '.'"));
        }
        if (look() == 'e' || look() == 'E') {
            put(out, get());
            if (look() == '+' || look() == '-') put(out, get());
            if (!digits(out)) return fail(QStringLiteral("digits expected in an exponent"));
        }
        return true;
    }

    QIODevice& m_device;
    qsizetype m_keep = -1;  // the most bytes of a value kept; -1 all
    bool m_cut = false;  // the value read last was longer than that
    QByteArray m_buffer;
    qsizetype m_at = 0;
    qint64 m_base = 0;  // the file position of the buffer's first byte
};

// The first pass: the whole file is one value, and what the envelope says.
struct Outline {
    std::optional<bool> success;
    QJsonValue errors;
    qint64 accounts = -1;  // where the value of "accounts" starts
};

bool readOutline(StreamReader& reader, Outline* outline) {
    if (reader.peek() != '{') {
        // Not an object: one value still, and an answer without "success".
        return reader.value(nullptr) && reader.atEnd();
    }
    const bool read = reader.members([&](const QString& key) {
        if (key == QLatin1String("success")) {
            const auto value = reader.json();
            if (!value) return false;
            outline->success = value->toVariant().toBool();
            return true;
        }
        if (key == QLatin1String("errors")) {
            const auto value = reader.json();
            if (!value) return false;
            outline->errors = reader.cut() ? QJsonValue(QStringLiteral("(errors too long to show)")) : *value;
            return true;
        }
        if (key == QLatin1String("accounts")) {
            reader.peek();
            outline->accounts = reader.position();
        }
        return reader.value(nullptr);
    });
    if (read && !reader.atEnd()) reader.problem = QStringLiteral("more than one value");
    return read && reader.problem.isEmpty();
}

// The longest text anywhere in the value.
qsizetype longestText(const QJsonValue& value) {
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
bool walkAccounts(StreamReader& reader, const std::function<bool(const QString&)>& wantsAccount,
                  const std::function<void(const tarvek_report_index::Item&)>& item, tarvek_report_index::Envelope& envelope) {
    using tarvek_report_index::Item;
    const auto leaveOut = [&](const QString& what) {
        if (envelope.leftOut++ == 0) envelope.leftOutReason = what;
        qWarning("The report listing: %s; left out", qPrintable(what));
    };
    if (reader.peek() != '{') return reader.value(nullptr);
    return reader.members([&](const QString& uuid) {
        if (reader.cut()) {
            leaveOut(QStringLiteral("an account key longer than %1 characters").arg(kLongestKey));
            return reader.value(nullptr);
        }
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
                if (key == QLatin1String("name")) {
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
                    if (reader.cut()) leaveOut(QStringLiteral("%1 longer than %2 bytes").arg(kind).arg(kLongestEntry));
                    else if (longestText(*entry) > kLongestField)
                        leaveOut(QStringLiteral("%1 holding a text longer than %2 characters").arg(kind).arg(kLongestField));
                    else item(Item{payments ? Item::Payment : Item::Report, uuid, vendor, *entry});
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
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = folder + QStringLiteral("/index-%1.json").arg(QUuid::createUuid().toString(QUuid::Id128));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return path;
    }
    platform::setError(error, platform::Error::make(kHttpErrorDomain, kHttpFileFailed,
                                                    QStringLiteral("No unused file name was found for the listing.")));
    return QString();
}

}  // namespace

namespace tarvek_report_index {

QVariantMap parameters(const std::optional<TarvekService::DatesByAccount>& dates) {
    QVariantMap parameters;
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
    request.answerKind = AnswerKind::File;
    // Read from its file a record at a time, a listing may be larger than an answer
    // held in memory, but a server still cannot fill the disk with one.
    request.maxBodySize = 8 * platform::net::defaultAnswerSizeLimit();
    request.filePath = reserveFile(&error);
    if (request.filePath.isEmpty()) {
        qWarning("TarvekService GET reports/index not sent: %s", qPrintable(error.debugString()));
        TarvekService::noteError(error, QJsonValue(), account);
        QMetaObject::invokeMethod(
            &service, [finished, error] { finished(QString(), error); }, Qt::QueuedConnection);
        return;
    }
    const QString path = request.filePath;
    service.start(request, [finished, account, path](const HttpResponse& response) {
        if (!response.ok()) {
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
    StreamReader reader(file);
    Outline outline;
    if (!readOutline(reader, &outline)) {
        envelope.problem = reader.problem.isEmpty() ? QStringLiteral("not JSON") : reader.problem;
        return envelope;
    }
    envelope.readable = true;
    if (!outline.success) {
        qWarning("request did not include a 'success' value: reports/index");
    } else if (!*outline.success) {
        envelope.errors = outline.errors;
        return envelope;
    }
    envelope.success = true;
    if (outline.accounts < 0) return envelope;
    if (!reader.seek(outline.accounts) || !walkAccounts(reader, wantsAccount, item, envelope)) {
        // The first pass read it whole: only the file itself can fail here.
        qWarning("The report listing could not be read again: %s", qPrintable(reader.problem));
        envelope.success = false;
        envelope.readable = false;
        envelope.problem = reader.problem;
    }
    return envelope;
}

}  // namespace tarvek_report_index
