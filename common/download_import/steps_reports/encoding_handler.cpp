#include "common/download_import/steps_reports/encoding_handler.h"

#include "common/framework/utilities/files/temporary_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringEncoder>

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <sys/stat.h>

#include "common/framework/utilities/files/zip_archive.h"

namespace {

// ---------------------------------------------------------------------------
// Text

// Detected encodings trusted in the first reading: ones whose byte patterns
// identify them. Single-byte guesses decode anything and so prove nothing.
constexpr const char* kTrustedDetections[] = {
    "UTF-8",       "UTF-16BE",    "UTF-16LE",    "UTF-32BE", "UTF-32LE", "Shift_JIS", "EUC-JP",
    "ISO-2022-JP", "ISO-2022-KR", "ISO-2022-CN", "GB18030",  "Big5",     "EUC-KR",
};
constexpr int32_t kMinimumConfidence = 50;
constexpr qint64 kDetectionSample = 1 << 20;
constexpr qint64 kPiece = 1 << 20;

std::atomic<qint64> g_maximumFileSize{EncodingHandler::kDefaultMaximumFileSize};
std::atomic<qint64> g_detections{0};

// The bytes of a text, a piece at a time: a file is never read whole into memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual qint64 size() const = 0;
    // Starts again at the first byte; false when the bytes cannot be read.
    virtual bool rewind() = 0;
    // The next piece, empty at the end; false when the bytes cannot be read.
    virtual bool next(QByteArrayView* piece) = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(const QByteArray& bytes) : m_bytes(bytes) {}
    qint64 size() const override { return m_bytes.size(); }
    bool rewind() override {
        m_at = 0;
        return true;
    }
    bool next(QByteArrayView* piece) override {
        *piece = QByteArrayView(m_bytes).sliced(m_at, std::min<qint64>(kPiece, m_bytes.size() - m_at));
        m_at += piece->size();
        return true;
    }

private:
    const QByteArray& m_bytes;
    qint64 m_at = 0;
};

class FileSource : public ByteSource {
public:
    FileSource(QFile& file, qint64 size) : m_file(file), m_size(size) {}
    qint64 size() const override { return m_size; }
    bool rewind() override { return m_file.seek(0); }
    bool next(QByteArrayView* piece) override {
        if (m_buffer.isEmpty()) m_buffer.resize(qsizetype(std::min(kPiece, std::max<qint64>(m_size, 1))));
        const qint64 n = m_file.read(m_buffer.data(), m_buffer.size());
        if (n < 0) return false;
        *piece = QByteArrayView(m_buffer.constData(), n);
        return true;
    }

private:
    QFile& m_file;
    qint64 m_size;
    QByteArray m_buffer;
};

// The first bytes, for charset detection.
QByteArray sampleOf(ByteSource& source) {
    QByteArray sample;
    QByteArrayView piece;
    if (!source.rewind()) return sample;
    while (sample.size() < kDetectionSample && source.next(&piece) && !piece.isEmpty())
        sample.append(piece.first(std::min<qint64>(piece.size(), kDetectionSample - sample.size())));
    return sample;
}

QByteArray detectedEncoding(const QByteArray& sample) {
    g_detections.fetch_add(1, std::memory_order_relaxed);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), ucsdet_close);
    if (U_FAILURE(status)) return QByteArray();
    ucsdet_setText(detector.get(), sample.constData(), int32_t(sample.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || !match) return QByteArray();
    const char* name = ucsdet_getName(match, &status);
    const int32_t confidence = ucsdet_getConfidence(match, &status);
    if (U_FAILURE(status) || !name || confidence < kMinimumConfidence) return QByteArray();
    for (const char* trusted : kTrustedDetections)
        if (std::strcmp(name, trusted) == 0) return QByteArray(name);
    return QByteArray();
}

// Where the decoders put the text: they write into [target, limit) and ask for
// room when it is used up.
class TextOutput {
public:
    virtual ~TextOutput() = default;
    // Starts an attempt at a text of at most that many units.
    virtual void start(qint64 units) = 0;
    // Room for at least that many units past target; false when there can be none
    // (the text is longer than it was announced) or the text could not be handed on.
    virtual bool makeRoom(qint64 units) = 0;
    // The attempt's text is all written; false when it could not be handed on.
    virtual bool finish() = 0;
    UChar* target = nullptr;
    UChar* limit = nullptr;
};

// The whole text in one string, made once at its largest size.
class WholeOutput : public TextOutput {
public:
    explicit WholeOutput(QString& text) : m_text(text) {}
    void start(qint64 units) override {
        if (m_text.size() < units) m_text.resize(qsizetype(units));
        target = reinterpret_cast<UChar*>(m_text.data());
        limit = target + m_text.size();
    }
    bool makeRoom(qint64 units) override { return limit - target >= units; }
    bool finish() override {
        m_text.truncate(target - reinterpret_cast<const UChar*>(m_text.constData()));
        if (m_text.startsWith(QChar(0xFEFF))) m_text.remove(0, 1);
        return true;
    }

private:
    QString& m_text;
};

// The text handed on a piece at a time through a buffer of its own; a leading
// byte-order mark is not handed on.
class PieceOutput : public TextOutput {
public:
    void start(qint64) override {
        if (m_buffer.empty()) m_buffer.resize(size_t(kPiece) + 16);
        target = m_buffer.data();
        limit = target + m_buffer.size();
        m_first = true;
        restart();
    }
    bool makeRoom(qint64 units) override { return handOn() && limit - target >= units; }
    bool finish() override { return handOn() && end(); }

protected:
    virtual void restart() = 0;
    virtual bool take(const UChar* text, qsizetype size) = 0;
    virtual bool end() = 0;

private:
    bool handOn() {
        const UChar* from = m_buffer.data();
        if (m_first && target > from) {
            m_first = false;
            if (*from == 0xFEFF) ++from;
        }
        const bool taken = take(from, target - from);
        target = m_buffer.data();
        return taken;
    }
    std::vector<UChar> m_buffer;
    bool m_first = true;
};

// The text with each field longer than `longest` held by its start (see
// EncodingHandler::getFieldBoundDataFromFile).
class FieldBoundOutput : public PieceOutput {
public:
    FieldBoundOutput(qsizetype longest, EncodingHandler::FieldBoundText& out) : m_longest(longest), m_out(out) {}

protected:
    void restart() override {
        m_out.text = QString();
        m_out.cuts.clear();
        m_fieldLength = 0;
        m_dropping = false;
    }
    bool take(const UChar* text, qsizetype size) override {
        const auto separator = [](UChar c) { return c == u'\t' || c == u'\n' || c == u'\r'; };
        const auto append = [&](qsizetype from, qsizetype count) {
            // Grown by a sixteenth at a time, not by half: the spare room stays small
            // while the whole text is held beside the names of the lines read before.
            QString& out = m_out.text;
            if (out.capacity() - out.size() < count) out.reserve(out.size() + std::max(count, out.size() / 16 + 4096));
            out.append(reinterpret_cast<const QChar*>(text + from), count);
        };
        qsizetype i = 0;
        while (i < size) {
            if (m_dropping) {
                qsizetype s = i;
                while (s < size && !separator(text[s])) ++s;
                m_dropped += s - i;
                i = s;
                if (i == size) break;
                m_out.cuts.push_back({m_out.text.size(), m_dropped});
                m_dropping = false;
                m_fieldLength = 0;
                continue;
            }
            const qsizetype room = m_longest - m_fieldLength;
            // The last separator is found from the end of what the field may still
            // take: fields of usual length are passed over without a look at each
            // character.
            const qsizetype window = std::min(size - i, room + 1);
            qsizetype after = i + window;
            while (after > i && !separator(text[after - 1])) --after;
            if (window == size - i && (after > i || window <= room)) {
                append(i, size - i);
                m_fieldLength = after > i ? size - after : m_fieldLength + (size - i);
                break;
            }
            if (after > i) {
                append(i, after - i);
                m_fieldLength = 0;
                i = after;
                continue;
            }
            // No field end within room + 1 characters: the field is too long.
            append(i, room);
            i += room;
            m_dropping = true;
            m_dropped = 0;
        }
        return true;
    }
    bool end() override {
        if (m_dropping) m_out.cuts.push_back({m_out.text.size(), m_dropped});
        m_dropping = false;
        // What room it has left would stay taken while the report's lines are read.
        m_out.text.squeeze();
        return true;
    }

private:
    const qsizetype m_longest;
    EncodingHandler::FieldBoundText& m_out;
    qsizetype m_fieldLength = 0;
    bool m_dropping = false;
    qsizetype m_dropped = 0;
};

// The text encoded as UTF-8, handed to a writer.
class Utf8Output : public PieceOutput {
public:
    explicit Utf8Output(const std::function<bool(QByteArrayView)>& write) : m_write(write) {}

protected:
    void restart() override { m_encoder = QStringEncoder(QStringEncoder::Utf8); }
    bool take(const UChar* text, qsizetype size) override {
        return size == 0 || m_write(QByteArray(m_encoder.encode(QStringView(text, size))));
    }
    bool end() override { return true; }

private:
    const std::function<bool(QByteArrayView)>& m_write;
    QStringEncoder m_encoder{QStringEncoder::Utf8};
};

platform::Error undecodable(const char* charset, const QString& reason) {
    return platform::Error::make(EncodingHandler::kErrorDomain, EncodingHandler::ErrorUndecodableText,
                                 QStringLiteral("The text could not be read as %1.").arg(QLatin1String(charset)), reason);
}

// The bytes decoded with the charset into the output, refusing any byte sequence
// the charset does not define; a leading byte-order mark is dropped. The text
// takes one UTF-16 unit per byte at most (no charset here gives more), so a whole
// output is made once and serves every attempt. With plainUtf8, also refuses the
// zero and escape bytes that mark UTF-16, UTF-32 and ISO-2022 texts.
bool decodeStrictly(ByteSource& source, const char* charset, bool plainUtf8, TextOutput& out, platform::Error* last) {
    const auto fail = [&](UErrorCode status) {
        *last = undecodable(charset, QString::fromLatin1(u_errorName(status)));
        return false;
    };
    if (source.size() >= std::numeric_limits<qsizetype>::max() / 2) return fail(U_BUFFER_OVERFLOW_ERROR);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset, &status), ucnv_close);
    if (U_FAILURE(status)) return fail(status);
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    out.start(source.size() + 1);
    if (!source.rewind()) return fail(U_FILE_ACCESS_ERROR);
    QByteArrayView piece;
    for (;;) {
        if (!source.next(&piece)) return fail(U_FILE_ACCESS_ERROR);
        if (plainUtf8 &&
            (std::memchr(piece.data(), 0, size_t(piece.size())) || std::memchr(piece.data(), 0x1b, size_t(piece.size())))) {
            *last = undecodable(charset, QStringLiteral("not plain UTF-8"));
            return false;
        }
        const char* from = piece.data();
        for (;;) {
            ucnv_toUnicode(converter.get(), &out.target, out.limit, &from, piece.data() + piece.size(), nullptr, piece.isEmpty(),
                           &status);
            if (status != U_BUFFER_OVERFLOW_ERROR || !out.makeRoom(1)) break;
            status = U_ZERO_ERROR;
        }
        if (U_FAILURE(status)) return fail(status);
        if (piece.isEmpty()) break;
    }
    if (!out.finish()) return fail(U_FILE_ACCESS_ERROR);
    return true;
}

// windows-1252: ISO Latin-1 with printable characters in 0x80-0x9F; its five
// unassigned bytes keep their Latin-1 meaning. Decodes every byte.
bool decodeWindows1252(ByteSource& source, TextOutput& out, platform::Error* last) {
    static constexpr char16_t k80to9F[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    out.start(source.size() + 1);
    if (!source.rewind()) {
        *last = undecodable("windows-1252", QStringLiteral("unreadable"));
        return false;
    }
    QByteArrayView piece;
    while (source.next(&piece) && !piece.isEmpty()) {
        if (piece.size() > out.limit - out.target && !out.makeRoom(piece.size())) break;  // the file grew while it was read
        UChar* to = out.target;
        for (const char c : piece) {
            const uchar b = uchar(c);
            *to++ = b >= 0x80 && b < 0xA0 ? k80to9F[b - 0x80] : char16_t(b);
        }
        out.target = to;
    }
    if (!piece.isEmpty() || !out.finish()) {
        *last = undecodable("windows-1252", QStringLiteral("unreadable"));
        return false;
    }
    return true;
}

const QByteArray kWindows1252 = QByteArrayLiteral("windows-1252");

// Whether bytes that read as Shift-JIS are rather a Latin text (ISO Latin-1 or
// windows-1252). Each non-ASCII character of the Shift-JIS reading counts for
// Latin or for Japanese:
// - an accented small letter (0xE0-0xFF) is the lead byte of a rare kanji: Latin;
// - an accented capital or Latin symbol (0xA1-0xDF) is a half-width katakana:
//   Latin when it stands alone between ASCII characters (katakana come in runs);
// - a windows-1252 quote or letter (0x84, 0x8A-0x8E, 0x91-0x93, 0x9A-0x9F) after
//   an ASCII letter and before one ("Don’t") is one kanji between ASCII letters:
//   Latin when it stands alone;
// - everything else (common kana and kanji, runs): Japanese.
// The bytes are Latin when Latin readings outnumber Japanese ones.
bool looksLatinRatherThanShiftJis(ByteSource& source) {
    const auto isLetter = [](uchar b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); };
    const auto isLatinPunctuationLead = [](uchar b) {
        return b == 0x84 || (b >= 0x8A && b <= 0x8E) || (b >= 0x91 && b <= 0x93) || (b >= 0x9A && b <= 0x9F);
    };
    qint64 latin = 0, japanese = 0;
    bool previousAscii = true;
    uchar previousByte = 0;
    // The last character, counted once its right neighbour is known.
    bool pending = false, pendingLatinAlone = false;
    const auto settle = [&](bool rightAscii) {
        if (pending) (pendingLatinAlone && rightAscii ? latin : japanese) += 1;
        pending = false;
    };
    int lead = -1;
    bool leadAfterLetter = false;
    if (!source.rewind()) return false;
    QByteArrayView piece;
    while (source.next(&piece) && !piece.isEmpty()) {
        for (const char c : piece) {
            const uchar b = uchar(c);
            if (lead >= 0) {
                if (lead >= 0xE0) {
                    ++latin;
                } else {
                    pending = true;
                    pendingLatinAlone = leadAfterLetter && isLatinPunctuationLead(uchar(lead)) && isLetter(b);
                }
                previousAscii = false;
                lead = -1;
            } else if (b < 0x80) {
                settle(true);
                previousAscii = true;
            } else if (b >= 0xA1 && b <= 0xDF) {
                settle(false);
                pending = true;
                pendingLatinAlone = previousAscii;
                previousAscii = false;
            } else {
                settle(false);
                lead = b;
                leadAfterLetter = previousAscii && isLetter(previousByte);
            }
            previousByte = b;
        }
    }
    settle(true);
    return latin > japanese;
}

// The text into the output; the charset that read it, or null with the error.
QByteArray decodeText(ByteSource& source, TextOutput& out, platform::Error* error) {
    platform::Error last;
    // Plain UTF-8 (ASCII included) reads the same whatever detection would say:
    // no other trusted encoding decodes it without zero or escape bytes.
    if (source.size() == 0 || decodeStrictly(source, "UTF-8", true, out, &last)) {
        if (source.size() == 0) {
            out.start(1);
            out.finish();
        }
        return QByteArrayLiteral("UTF-8");
    }

    QList<QByteArray> attempts;
    const QByteArray detected = detectedEncoding(sampleOf(source));
    if (!detected.isEmpty()) attempts << detected;
    attempts << QByteArray("UTF-8") << QByteArray("Shift_JIS");
    std::optional<bool> latin;
    for (const QByteArray& charset : attempts) {
        if (charset == "Shift_JIS") {
            if (!latin) latin = looksLatinRatherThanShiftJis(source);
            if (*latin) continue;
        }
        if (decodeStrictly(source, charset.constData(), false, out, &last)) return charset;
    }
    if (decodeWindows1252(source, out, &last)) return kWindows1252;
    platform::setError(error, last);
    return QByteArray();
}

QString decodeText(ByteSource& source, platform::Error* error) {
    if (source.size() == 0) return QStringLiteral("");
    QString text;
    WholeOutput out(text);
    return decodeText(source, out, error).isNull() ? QString() : text;
}

// The file opened for reading as a report, or false with the error (one larger
// than maximumFileSize() is not read).
bool openReportFile(QFile& file, platform::Error* error) {
    const auto refuse = [&](int code, const QString& description, const QString& reason) {
        platform::Error e = platform::Error::make(EncodingHandler::kErrorDomain, code, description, reason);
        e.userInfo().insert(platform::Error::kFilePathKey, file.fileName());
        platform::setError(error, e);
        return false;
    };
    if (!file.open(QIODevice::ReadOnly))
        return refuse(EncodingHandler::ErrorUnreadableFile, QStringLiteral("The file could not be read."), file.errorString());
    const qint64 size = file.size();
    if (size > EncodingHandler::maximumFileSize())
        return refuse(EncodingHandler::ErrorFileTooLarge, QStringLiteral("The file is too large to be a report."),
                      QStringLiteral("%1 bytes, more than %2").arg(size).arg(EncodingHandler::maximumFileSize()));
    return true;
}

// ---------------------------------------------------------------------------
// Archives

bool failWith(platform::Error* error, ArchiveErrorCode code, const QString& description, const QString& path) {
    platform::setError(error, archiveError(code, description, path));
    return false;
}

QString randomSuffix() { return QString::number(QRandomGenerator::global()->generate64(), 36); }

// The name an archive expands to, as one safe path component.
bool expansionName(const QString& path, QString* name, platform::Error* error) {
    *name = EncodingHandler::fileNameWithoutExtension(path);
    if (name->isEmpty() || *name == QLatin1String(".") || *name == QLatin1String("..") || name->contains('/'))
        return failWith(error, ArchiveErrorUnsafeEntry, QStringLiteral("The archive's name gives no usable file name."), path);
    return true;
}

// Deletes the files (not the subfolders) directly inside the folder.
void deleteFilesIn(const QString& folder) {
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) dir.remove(name);
}

struct Expansion {
    ArchiveLimits limits;
    qint64 written = 0;
    platform::Error* error = nullptr;
    QStringList* corrupt = nullptr;  // when given, damaged members are left out and named here

    ArchiveLimits remaining() const {
        ArchiveLimits left = limits;
        left.maxTotalSize = limits.maxTotalSize - written;
        return left;
    }
};

bool expandInto(const QString& path, const QString& folder, int depth, Expansion& x, QStringList* files, platform::Error* error) {
    // Each archive reports into its own error, so that a damaged member can be told apart.
    platform::Error* const outer = x.error;
    x.error = error;
    struct Restore {
        Expansion& x;
        platform::Error* outer;
        ~Restore() { x.error = outer; }
    } restore{x, outer};
    if (depth > x.limits.maxNestingDepth)
        return failWith(x.error, ArchiveErrorTooDeep,
                        QStringLiteral("Archives are nested more than %1 deep.").arg(x.limits.maxNestingDepth), path);
    QString name;
    if (!expansionName(path, &name, x.error)) return false;
    const QString target = folder + '/' + name;
    qint64 written = 0;
    if (EncodingHandler::isGzipArchive(path)) {
        if (!gzipInflateFile(path, target, x.remaining(), x.error, &written)) return false;
        x.written += written;
        files->append(target);
        return true;
    }
    if (!QDir().mkpath(target))
        return failWith(x.error, ArchiveErrorFileSystem, QStringLiteral("The folder could not be created."), target);
    deleteFilesIn(target);
    QStringList damaged;
    if (!unzip_archive_to_directory(path, target, x.remaining(), x.error, &written, x.corrupt ? &damaged : nullptr)) return false;
    x.written += written;
    // Members in subfolders are not imported, damaged or not.
    for (const QString& member : damaged)
        if (!member.contains(u'/')) x.corrupt->append(member);
    const QFileInfoList found =
        QDir(target).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& file : found) {
        if (EncodingHandler::isArchive(file.filePath())) {
            platform::Error nested;
            if (expandInto(file.filePath(), target, depth + 1, x, files, &nested)) continue;
            // A damaged archive among the members is one damaged member.
            if (x.corrupt && nested.domain() == kArchiveErrorDomain && nested.code() == ArchiveErrorCorrupt) {
                x.corrupt->append(file.fileName());
                continue;
            }
            platform::setError(x.error, nested);
            return false;
        } else {
            files->append(file.filePath());
        }
    }
    return true;
}

}  // namespace

bool EncodingHandler::isGzipArchive(const QString& path) { return QFileInfo(path).suffix() == QLatin1String("gz"); }

bool EncodingHandler::isZipArchive(const QString& path) { return QFileInfo(path).suffix() == QLatin1String("zip"); }

bool EncodingHandler::isArchive(const QString& path) { return isGzipArchive(path) || isZipArchive(path); }

QString EncodingHandler::fileNameWithoutExtension(const QString& path) { return QFileInfo(path).completeBaseName(); }

QString EncodingHandler::temporaryDirectory() { return applicationTemporaryDirectory(QCoreApplication::applicationName()); }

QString EncodingHandler::unzipFile(const QString& path, const QString& directory, platform::Error* error) {
    QString name;
    if (!expansionName(path, &name, error)) return QString();
    const QString folder = QDir::cleanPath(directory);
    if (!QDir().mkpath(folder)) {
        failWith(error, ArchiveErrorFileSystem, QStringLiteral("The folder could not be created."), folder);
        return QString();
    }
    const QString target = folder + '/' + name;
    if (!gzipInflateFile(path, target, ArchiveLimits(), error)) return QString();
    return target;
}

QStringList EncodingHandler::recursivelyExpandArchiveWithFilePath(const QString& path, platform::Error* error) {
    return recursivelyExpandArchiveWithFilePath(path, temporaryDirectory(), ArchiveLimits(), error);
}

QStringList EncodingHandler::recursivelyExpandArchiveWithFilePath(const QString& path, const QString& directory,
                                                                  platform::Error* error) {
    return recursivelyExpandArchiveWithFilePath(path, directory, ArchiveLimits(), error);
}

QStringList EncodingHandler::recursivelyExpandArchiveWithFilePath(const QString& path, const QString& directory,
                                                                  const ArchiveLimits& limits, platform::Error* error) {
    return recursivelyExpandArchiveWithFilePath(path, directory, limits, error, nullptr);
}

QStringList EncodingHandler::recursivelyExpandArchiveWithFilePath(const QString& path, const QString& directory,
                                                                  const ArchiveLimits& limits, platform::Error* error,
                                                                  QStringList* corruptMembers) {
    if (corruptMembers) corruptMembers->clear();
    if (!isArchive(path)) return {};
    const QString folder = QDir::cleanPath(directory.isEmpty() ? temporaryDirectory() : directory);
    QString name;
    if (!expansionName(path, &name, error)) return {};
    if (!QDir().mkpath(folder)) {
        failWith(error, ArchiveErrorFileSystem, QStringLiteral("The folder could not be created."), folder);
        return {};
    }

    // Everything is expanded in a private folder first and moved into place
    // only when every archive in the tree was unpacked.
    const QString staging = folder + QStringLiteral("/.expand-") + randomSuffix();
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0) {
        failWith(error, ArchiveErrorFileSystem, QStringLiteral("No working folder could be made for the expansion."), folder);
        return {};
    }
    struct Cleanup {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{staging};

    QStringList damaged;
    Expansion x{limits, 0, error, corruptMembers ? &damaged : nullptr};
    QStringList staged;
    if (!expandInto(path, staging, 1, x, &staged, error)) return {};
    if (isZipArchive(path)) deleteFilesIn(folder + '/' + name);
    if (!merge_folder_into(staging, folder, error)) return {};

    QStringList files;
    for (const QString& file : staged) files.append(folder + file.mid(staging.size()));
    if (corruptMembers) *corruptMembers = damaged;
    return files;
}

bool EncodingHandler::compressFilesInDirectory(const QString& directory, const QString& archivePath, bool skipXAttributes,
                                               platform::Error* error) {
    if (archivePath.isEmpty() || !QFileInfo(directory).isDir())
        return failWith(error, ArchiveErrorFileSystem, QStringLiteral("There is no folder to archive."), directory);
    return zip_archive_path(directory, archivePath, skipXAttributes, false, error);
}

bool EncodingHandler::compressFilesInDirectory(const QString& directory, const QString& archivePath) {
    return compressFilesInDirectory(directory, archivePath, false);
}

bool EncodingHandler::compressDirectory(const QString& directory, const QString& archivePath) {
    return compressFilesInDirectory(directory, archivePath, false);
}

QString EncodingHandler::getDataFromFile(const QString& path, platform::Error* error) {
    QFile file(path);
    if (!openReportFile(file, error)) return QString();
    FileSource source(file, file.size());
    return decodeText(source, error);
}

EncodingHandler::FieldBoundText EncodingHandler::getFieldBoundDataFromFile(const QString& path, qsizetype longestField,
                                                                           platform::Error* error) {
    FieldBoundText text;
    QFile file(path);
    if (!openReportFile(file, error)) return text;
    FileSource source(file, file.size());
    FieldBoundOutput out(std::max<qsizetype>(longestField, 1), text);
    text.charset = decodeText(source, out, error);
    if (text.charset.isNull()) return FieldBoundText();
    if (text.text.isNull()) text.text = QStringLiteral("");
    return text;
}

bool EncodingHandler::writeFileAsUtf8(const QString& path, const QByteArray& charset,
                                      const std::function<bool(QByteArrayView)>& write, platform::Error* error) {
    QFile file(path);
    if (!openReportFile(file, error)) return false;
    FileSource source(file, file.size());
    Utf8Output out(write);
    platform::Error last;
    const bool written = source.size() == 0 || (charset == kWindows1252 ? decodeWindows1252(source, out, &last)
                                                                        : decodeStrictly(source, charset, false, out, &last));
    if (!written) {
        last.userInfo().insert(platform::Error::kFilePathKey, path);
        platform::setError(error, last);
    }
    return written;
}

qint64 EncodingHandler::maximumFileSize() { return g_maximumFileSize.load(); }

void EncodingHandler::setMaximumFileSize(qint64 bytes) { g_maximumFileSize.store(bytes); }

qint64 EncodingHandler::charsetDetections() { return g_detections.load(); }

QString EncodingHandler::stringWithData(const QByteArray& data, platform::Error* error) {
    MemorySource source(data);
    return decodeText(source, error);
}

QByteArray EncodingHandler::unzipData(const QByteArray& data, const QString& mimeType, platform::Error* error) {
    if (!mimeType.contains(QLatin1String("gzip"))) return data;
    return gzipInflate(data, error);
}

QString EncodingHandler::stringWithData(const QByteArray& data, const QString& mimeType, platform::Error* error) {
    const QByteArray bytes = unzipData(data, mimeType, error);
    if (bytes.isNull() && !data.isEmpty()) return QString();
    MemorySource source(bytes);
    return decodeText(source, error);
}
