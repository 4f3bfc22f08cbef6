/*
 * Packs files, links and folders into zip archives and unpacks them through minizip, carrying user
 * extended attributes along as AppleDouble entries under __MACOSX. Writing walks the source depth
 * first into a temporary file that is renamed over the archive's path once complete. Extraction
 * checks each entry's name, streams its data under size caps into a private staging folder, sets
 * the collected attributes after the last entry, and then merges the staged tree into the target.
 * Failures fill the caller's Error and travel up as false, so the first one ends the work.
 */
#include "common/framework/utilities/files/zip_archive.h"

#include "platform/foundation/file_writer.h"

#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QtEndian>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr int kChunk = 16384;
// Counts bytes, not characters, and binds two places: the entry names being written and the result
// of combine_paths.
constexpr int kMaxPathBytes = 1023;
// Metadata entries are kept in memory until every file is in place.
constexpr qint64 kMaxMetadataEntry = qint64(16) << 20;
// Entries whose data is already compressed are stored at level 0.
constexpr char kCompressedExtensions[] = ".png|.zip|.gz|.mpg|.mov|.rar|";
constexpr char kMetadataFolder[] = "__MACOSX";
constexpr char kUserNamespace[] = "user.";
// Version made by: host 3 (Unix), format 2.1, so readers apply the Unix mode.
constexpr uLong kVersionMadeBy = 0x0315;
// Bit 11 of an entry's flags declares its name to be UTF-8. openEntry sets it for names with a
// byte of 0x80 or above; pure ASCII reads the same either way.
constexpr uLong kUtf8NameFlag = 0x0800;

QByteArray fsName(const QString& path) { return QFile::encodeName(path); }
QString fromFsName(const QByteArray& path) { return QFile::decodeName(path); }

// Always answers false, so a caller can report and leave in one statement.
bool failWith(platform::Error* error, ArchiveErrorCode code, const QString& description, const QString& path = QString()) {
    platform::setError(error, archiveError(code, description, path));
    return false;
}

// Reads errno at the moment of the call, so it belongs right after the failing system call, before
// another call can overwrite the value.
QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// ---------------------------------------------------------------------------
// Extended attributes and their AppleDouble form

struct Attribute {
    QByteArray name;  // without the "user." namespace
    QByteArray value;
};

// Asks for each size first and then for the content, and trusts the second answer, because
// attributes can change between the two calls. The "l" forms of the calls read a link's own
// attributes and not those of its target.
QList<Attribute> readUserAttributes(const QByteArray& path) {
    QList<Attribute> result;
    ssize_t size = ::llistxattr(path.constData(), nullptr, 0);
    if (size <= 0) return result;  // none, or a file system without them
    QByteArray names(size, '\0');
    size = ::llistxattr(path.constData(), names.data(), size_t(names.size()));
    if (size <= 0) return result;
    names.truncate(size);
    for (const QByteArray& full : names.split('\0')) {
        // Keeps the "user." namespace alone. The array's size counts its closing zero, hence the
        // -1: the prefix is 5 bytes long. The empty piece that split leaves after the last zero
        // fails the prefix test too.
        if (!full.startsWith(kUserNamespace) || full.size() == int(sizeof kUserNamespace) - 1) continue;
        ssize_t valueSize = ::lgetxattr(path.constData(), full.constData(), nullptr, 0);
        if (valueSize < 0) continue;
        QByteArray value(valueSize, '\0');
        valueSize = ::lgetxattr(path.constData(), full.constData(), value.data(), size_t(value.size()));
        if (valueSize < 0) continue;
        value.truncate(valueSize);
        result.append({full.mid(int(sizeof kUserNamespace) - 1), value});
    }
    return result;
}

// Sets what the file system can hold; a file system without user attributes
// simply keeps none.
void applyUserAttributes(const QByteArray& path, const QList<Attribute>& attributes) {
    for (const Attribute& a : attributes) {
        const QByteArray full = kUserNamespace + a.name;
        // Without support for attributes the remaining ones would fail alike, so the loop ends.
        // Another failure costs just the attribute concerned, and the next is still tried.
        if (::lsetxattr(path.constData(), full.constData(), a.value.constData(), size_t(a.value.size()), 0) != 0 &&
            errno == ENOTSUP)
            return;
    }
}

// AppleDouble (version 2) layout: a 26-byte header, two entry descriptors
// (Finder info at 50, an empty resource fork at the end), and inside the
// Finder info entry, after its 32 bytes and 2 bytes of padding, an "ATTR"
// block at 84 listing the attributes. All numbers are big-endian.
constexpr quint32 kAppleDoubleMagic = 0x00051607;
constexpr quint32 kAppleDoubleVersion = 0x00020000;
constexpr quint32 kFinderInfoId = 9;
constexpr quint32 kResourceForkId = 2;
constexpr quint32 kAttrMagic = 0x41545452;  // "ATTR"
constexpr int kFinderInfoOffset = 50;
constexpr int kAttrHeaderOffset = 84;
// The attribute table follows at once, so its first entry stands at 84 + 36 = 120.
constexpr int kAttrHeaderSize = 36;

// Neither writer checks the range: packAppleDouble sizes the buffer for the whole layout before
// the first call.
void put32(QByteArray& b, int at, quint32 v) { qToBigEndian(v, b.data() + at); }
void put16(QByteArray& b, int at, quint16 v) { qToBigEndian(v, b.data() + at); }
// Neither reader checks the range. unpackAppleDouble must compare an offset with the size before
// it reads there.
quint32 get32(const QByteArray& b, qint64 at) { return qFromBigEndian<quint32>(b.constData() + at); }
quint16 get16(const QByteArray& b, qint64 at) { return qFromBigEndian<quint16>(b.constData() + at); }
int align4(int n) { return (n + 3) & ~3; }

// Works in two passes: the first adds up the table and the values, which fixes where the values
// begin, and the second fills in both side by side. One attribute "tag" with a 5-byte value takes
// a 16-byte table entry, so the data starts at 84 + 36 + 16 = 136 and the file is 141 bytes long.
QByteArray packAppleDouble(const QList<Attribute>& attributes) {
    int tableSize = 0;
    qint64 dataSize = 0;
    for (const Attribute& a : attributes) {
        // An entry has 11 fixed bytes (value offset, value length, flags, name length), then the
        // name with a closing zero, rounded up to four: "tag" needs 11 + 3 + 1 = 15, so 16. The
        // second pass and unpackAppleDouble must step by the same rule.
        tableSize += align4(11 + int(a.name.size()) + 1);
        dataSize += a.value.size();
    }
    const int dataStart = kAttrHeaderOffset + kAttrHeaderSize + tableSize;
    const qint64 total = dataStart + dataSize;
    QByteArray out(total, '\0');
    put32(out, 0, kAppleDoubleMagic);
    put32(out, 4, kAppleDoubleVersion);
    std::memcpy(out.data() + 8, "Mac OS X        ", 16);
    put16(out, 24, 2);
    put32(out, 26, kFinderInfoId);
    put32(out, 30, kFinderInfoOffset);
    // The Finder info entry is declared to reach the end of the file, which places the attribute
    // block and the values inside it.
    put32(out, 34, quint32(total - kFinderInfoOffset));
    put32(out, 38, kResourceForkId);
    put32(out, 42, quint32(total));
    put32(out, 46, 0);
    // Offsets in this block count from the start of the file, not of the block. Fields that are
    // not set here keep the zeros the buffer was filled with.
    put32(out, kAttrHeaderOffset, kAttrMagic);
    put32(out, kAttrHeaderOffset + 8, quint32(total));
    put32(out, kAttrHeaderOffset + 12, quint32(dataStart));
    put32(out, kAttrHeaderOffset + 16, quint32(dataSize));
    put16(out, kAttrHeaderOffset + 34, quint16(attributes.size()));
    int entry = kAttrHeaderOffset + kAttrHeaderSize;
    qint64 data = dataStart;
    for (const Attribute& a : attributes) {
        put32(out, entry, quint32(data));
        put32(out, entry + 4, quint32(a.value.size()));
        // The stored length includes the closing zero, which comes from the zero fill. Linux
        // limits a name to 255 bytes with its namespace, so at most 250 + 1 has to fit this byte.
        out[entry + 10] = char(quint8(a.name.size() + 1));
        std::memcpy(out.data() + entry + 11, a.name.constData(), size_t(a.name.size()));
        std::memcpy(out.data() + data, a.value.constData(), size_t(a.value.size()));
        entry += align4(11 + int(a.name.size()) + 1);
        data += a.value.size();
    }
    return out;
}

// The attributes of an AppleDouble file; false when it is malformed. A file
// without an attribute block (Finder info or a resource fork only) holds none.
bool unpackAppleDouble(const QByteArray& in, QList<Attribute>* attributes) {
    const qint64 size = in.size();
    if (size < 26 || get32(in, 0) != kAppleDoubleMagic) return false;
    const int count = get16(in, 24);
    // Each descriptor is 12 bytes long, so a count of 2 needs at least 50 bytes. The check comes
    // before the loop reads one.
    if (26 + qint64(count) * 12 > size) return false;
    for (int i = 0; i < count; ++i) {
        const qint64 d = 26 + qint64(i) * 12;
        if (get32(in, d) != kFinderInfoId) continue;
        const qint64 offset = get32(in, d + 4);
        const qint64 length = get32(in, d + 8);
        // Both numbers are 32 bits wide but added in 64, so a huge offset cannot wrap round and
        // pass as a small one.
        if (offset + length > size) return false;
        // The block starts at the next multiple of four after the 32 bytes of Finder info: 50 + 32
        // = 82 gives 84, the place packAppleDouble uses.
        const qint64 header = align4(int(offset + 32));
        if (length < header - offset + kAttrHeaderSize || get32(in, header) != kAttrMagic) return true;
        const int attributeCount = get16(in, header + 34);
        qint64 entry = header + kAttrHeaderSize;
        for (int k = 0; k < attributeCount; ++k) {
            if (entry + 11 > size) return false;
            const qint64 valueOffset = get32(in, entry);
            const qint64 valueLength = get32(in, entry + 4);
            const int nameLength = quint8(in.at(entry + 10));
            // The name and the value are checked apart, because the value lies wherever its offset
            // says and not behind the name.
            if (entry + 11 + nameLength > size || valueOffset + valueLength > size) return false;
            QByteArray name = in.mid(entry + 11, nameLength);
            while (name.endsWith('\0')) name.chop(1);
            // A name with a zero in its middle would be cut there by the system call and set a
            // different attribute, so it is dropped.
            if (!name.isEmpty() && !name.contains('\0')) attributes->append({name, in.mid(valueOffset, valueLength)});
            entry += align4(int(11 + nameLength));
        }
        return true;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Writing

bool isStoredExtension(const QByteArray& entryName) {
    // Compares the text from the last dot, closed by "|", with whole items of the list. "x.tar.gz"
    // yields ".gz|" and matches; "a.b/c" yields ".b/c|" and does not. Letter case counts.
    const int dot = entryName.lastIndexOf('.');
    if (dot < 0) return false;
    const QByteArray item = entryName.mid(dot) + '|';
    const QByteArray list(kCompressedExtensions);
    for (qsizetype at = list.indexOf(item); at >= 0; at = list.indexOf(item, at + 1))
        if (at == 0 || list.at(at - 1) == '|') return true;
    return false;
}

// Writes entries one after another into an archive that its caller opened and must close. An entry
// goes through open, write and close before the next may begin. After a false answer the error is
// already set and the archive is fit only for deletion, as an entry may still be open.
class ZipWriter {
public:
    ZipWriter(zipFile zip, bool skipAttributes, platform::Error* error)
        : m_zip(zip), m_skipAttributes(skipAttributes), m_error(error) {}

    // A regular file or symbolic link, then its attribute entry.
    bool addItem(const QByteArray& path, const QByteArray& entryName, const struct stat& st) {
        if (!addEntry(path, entryName, st)) return false;
        if (m_skipAttributes) return true;
        const QList<Attribute> attributes = readUserAttributes(path);
        if (attributes.isEmpty()) return true;  // nothing to carry
        // "docs/a.txt" gets the companion "__MACOSX/docs/._a.txt". Without a slash the index is
        // -1, so the folder part is empty and the whole name follows "._".
        const int slash = entryName.lastIndexOf('/');
        const QByteArray name = QByteArray(kMetadataFolder) + '/' + entryName.left(slash + 1) + "._" + entryName.mid(slash + 1);
        struct stat packed = st;
        // The companion keeps the item's time but is marked as a plain file, even for a link. With
        // a link's mode it would be taken for a link on extraction and refused.
        packed.st_mode = S_IFREG | 0644;
        return writeEntry(name, packed, false, packAppleDouble(attributes));
    }

    // Depth first, in the order the folder listing gives.
    bool addTree(const QByteArray& folder, const QByteArray& prefix) {
        DIR* dir = ::opendir(folder.constData());
        if (!dir)
            return failWith(m_error, ArchiveErrorFileSystem,
                            QStringLiteral("The folder could not be listed: %1").arg(systemReason()), fromFsName(folder));
        bool ok = true;
        while (ok) {
            // readdir answers null both at the end and on failure. Only errno tells them apart, so
            // it has to be cleared before each call.
            errno = 0;
            const dirent* item = ::readdir(dir);
            if (!item) {
                if (errno != 0)
                    ok = failWith(m_error, ArchiveErrorFileSystem, QStringLiteral("The folder could not be listed."),
                                  fromFsName(folder));
                break;
            }
            const QByteArray name(item->d_name);
            if (name == "." || name == "..") continue;
            const QByteArray path = folder + '/' + name;
            struct stat st;
            // lstat describes a link itself, so a link to a folder is archived as a link and the
            // recursion cannot run in circles through it.
            if (::lstat(path.constData(), &st) != 0) {
                ok = failWith(m_error, ArchiveErrorFileSystem, QStringLiteral("A file could not be read."), fromFsName(path));
            } else if (S_ISDIR(st.st_mode)) {
                // The folder gets no entry of its own. It shows up only as a prefix in the names
                // of what it holds, so an empty folder leaves nothing in the archive.
                ok = addTree(path, prefix + name + '/');
            } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
                // Sockets, pipes and devices match no branch and are passed over without an error.
                ok = addItem(path, prefix + name, st);
            }
        }
        ::closedir(dir);
        return ok;
    }

private:
    bool addEntry(const QByteArray& path, const QByteArray& entryName, const struct stat& st) {
        // A link's target text becomes the entry's data. The mode in the entry's attributes is
        // what marks it as a link.
        if (S_ISLNK(st.st_mode)) {
            QByteArray target(kChunk, '\0');
            const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
            if (n <= 0)
                return failWith(m_error, ArchiveErrorFileSystem, QStringLiteral("A link could not be read."), fromFsName(path));
            target.truncate(n);
            return writeEntry(entryName, st, true, target);
        }
        // O_NOFOLLOW makes the open fail if a link has taken the file's place since lstat. The
        // file is opened before the entry, so an unreadable one does not begin an entry.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return failWith(m_error, ArchiveErrorFileSystem, QStringLiteral("A file could not be opened: %1").arg(systemReason()),
                            fromFsName(path));
        bool ok = openEntry(entryName, st, false);
        char buffer[kChunk];
        while (ok) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                ok = failWith(m_error, ArchiveErrorFileSystem, QStringLiteral("A file could not be read."), fromFsName(path));
            if (n <= 0) break;
            if (zipWriteInFileInZip(m_zip, buffer, unsigned(n)) != ZIP_OK) ok = writeFailed();
        }
        ::close(fd);
        // The entry is left open here; zip_archive_path closes and deletes the whole archive after
        // a failure.
        if (!ok) return false;
        return zipCloseFileInZip(m_zip) == ZIP_OK || writeFailed();
    }

    bool writeEntry(const QByteArray& entryName, const struct stat& st, bool stored, const QByteArray& data) {
        if (!openEntry(entryName, st, stored)) return false;
        if (!data.isEmpty() && zipWriteInFileInZip(m_zip, data.constData(), unsigned(data.size())) != ZIP_OK)
            return writeFailed();
        return zipCloseFileInZip(m_zip) == ZIP_OK || writeFailed();
    }

    bool openEntry(const QByteArray& entryName, const struct stat& st, bool stored) {
        if (entryName.size() > kMaxPathBytes)
            return failWith(m_error, ArchiveErrorUnsupported, QStringLiteral("An entry name is too long."),
                            QString::fromUtf8(entryName));
        zip_fileinfo info{};
        struct tm local {};
        const time_t mtime = st.st_mtime;
        // Zip entries carry local time without a zone, so the time is broken down in the local
        // one. A file from 1970 keeps its month and day but gets the year 1980.
        localtime_r(&mtime, &local);
        info.tmz_date.tm_sec = uInt(local.tm_sec);
        info.tmz_date.tm_min = uInt(local.tm_min);
        info.tmz_date.tm_hour = uInt(local.tm_hour);
        info.tmz_date.tm_mday = uInt(local.tm_mday);
        info.tmz_date.tm_mon = uInt(local.tm_mon);
        info.tmz_date.tm_year = uInt(std::max(local.tm_year + 1900, 1980));  // MS-DOS dates start in 1980
        // The Unix mode goes into the upper 16 bits: a plain file with 0644 has mode 0x81A4, which
        // becomes 0x81A40000. extractCurrent shifts it back.
        info.external_fa = (uLong(st.st_mode) & 0xFFFF) << 16;
        const bool ascii = std::all_of(entryName.begin(), entryName.end(), [](char c) { return uchar(c) < 0x80; });
        // Method and level are separate choices. Links and attribute entries are stored with no
        // method at all, while a ".png" stays a deflate entry whose level 0 merely wraps the
        // bytes.
        const int method = stored ? 0 : Z_DEFLATED;
        const int level = (stored || isStoredExtension(entryName)) ? 0 : Z_DEFAULT_COMPRESSION;
        // The negative window size asks for a bare deflate stream without a zlib header, which is
        // what zip entries hold. The null password leaves the entry unencrypted.
        if (zipOpenNewFileInZip4_64(m_zip, entryName.constData(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 0,
                                    -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeBy, ascii ? 0 : kUtf8NameFlag,
                                    0) != ZIP_OK)
            return writeFailed();
        return true;
    }

    bool writeFailed() { return failWith(m_error, ArchiveErrorFileSystem, QStringLiteral("The archive could not be written.")); }

    zipFile m_zip;
    bool m_skipAttributes;
    platform::Error* m_error;
};

// 64 random bits in base 36 give at most 13 characters, all of them digits or lower-case letters.
QString randomSuffix() { return QString::number(QRandomGenerator::global()->generate64(), 36); }

// ---------------------------------------------------------------------------
// Reading

// Splits an entry name into safe components: refuses empty, absolute and
// climbing names; drops "." and empty components. Backslashes count as
// separators too, as some writers use them.
bool entryComponents(const QByteArray& raw, QStringList* parts, bool* isFolder, QString* why) {
    // The result counts only when true is returned; after a refusal parts may be half filled.
    // "a/./b//c" gives a, b and c, while "a\..\b" is refused because the backslashes are turned
    // into slashes before the split.
    if (raw.isEmpty()) {
        *why = QStringLiteral("An entry has no name.");
        return false;
    }
    const bool drive = raw.size() >= 2 && raw.at(1) == ':' && std::isalpha(uchar(raw.at(0)));
    if (raw.startsWith('/') || raw.startsWith('\\') || drive) {
        *why = QStringLiteral("The entry \"%1\" has an absolute path.").arg(QString::fromUtf8(raw));
        return false;
    }
    QByteArray unified = raw;
    unified.replace('\\', '/');
    *isFolder = unified.endsWith('/');
    parts->clear();
    for (const QByteArray& part : unified.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") {
            *why = QStringLiteral("The entry \"%1\" leaves the target folder.").arg(QString::fromUtf8(raw));
            return false;
        }
        parts->append(QString::fromUtf8(part));
    }
    // "./" is accepted as a folder without components, but "." alone would have to be a file and
    // has no name left.
    if (parts->isEmpty() && !*isFolder) {
        *why = QStringLiteral("The entry \"%1\" names no file.").arg(QString::fromUtf8(raw));
        return false;
    }
    return true;
}

// An AppleDouble entry waiting for the file it describes, which may come later in the archive.
struct PendingMetadata {
    QString ownerPath;  // relative to the extraction folder
    QByteArray data;
};

// Extracts one open archive into a folder, files first and attributes last. The caller opens and
// closes the handle. Byte counts and pending metadata build up over the run, so a reader serves
// for a single extractAll.
class ZipReader {
public:
    ZipReader(unzFile zip, const QString& archivePath, const QString& folder, const ArchiveLimits& limits, platform::Error* error,
              QStringList* corruptEntries)
        : m_zip(zip),
          m_archive(archivePath),
          m_folder(folder),
          m_limits(limits),
          m_error(error),
          m_corruptEntries(corruptEntries) {}

    // Counts inflated bytes, including those of attribute entries and of damaged entries that were
    // left out.
    qint64 written() const { return m_written; }

    bool extractAll() {
        unz_global_info64 global{};
        if (unzGetGlobalInfo64(m_zip, &global) != UNZ_OK) return corrupt();
        if (global.number_entry == 0)
            return failWith(m_error, ArchiveErrorCorrupt, QStringLiteral("The archive holds no entries."), m_archive);
        int status = unzGoToFirstFile(m_zip);
        while (status == UNZ_OK) {
            if (!extractCurrent()) return false;
            status = unzGoToNextFile(m_zip);
        }
        // A walk that went well stops with the end-of-list status; another status means the
        // directory could not be read through.
        if (status != UNZ_END_OF_LIST_OF_FILE) return corrupt();
        for (const PendingMetadata& pending : m_metadata)
            if (!applyMetadata(pending)) return false;
        return true;
    }

private:
    bool extractCurrent() {
        // The first call only learns the length of the name; the second fills a buffer of exactly
        // that size.
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return corrupt();
        QByteArray raw(qsizetype(info.size_filename), '\0');
        if (unzGetCurrentFileInfo64(m_zip, &info, raw.data(), uLong(raw.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
            return corrupt();
        // C functions would stop at the zero, so the name that was checked and the name that gets
        // created could differ.
        if (raw.contains('\0')) return unsafe(QStringLiteral("An entry name holds a zero byte."));
        QStringList parts;
        bool isFolder = false;
        QString why;
        if (!entryComponents(raw, &parts, &isFolder, &why)) return unsafe(why);

        // The Unix mode, where the writer was a Unix-like system (3) or OS X (19).
        const uLong host = info.version >> 8;
        // The upper byte of the version names the system that wrote the entry: 0x0315 gives 3. For
        // other systems the mode stays 0, so the link test does not apply and no permissions are
        // set.
        const mode_t mode = (host == 3 || host == 19) ? mode_t(info.external_fa >> 16) : 0;
        // A link placed in the staging folder could lead a later entry's path out of it.
        if (S_ISLNK(mode)) return unsafe(QStringLiteral("The entry \"%1\" is a symbolic link.").arg(QString::fromUtf8(raw)));
        // Folder entries create nothing. Folders come into being when a file inside them is
        // written.
        if (isFolder || S_ISDIR(mode)) return true;
        if (info.flag & 1)
            return failWith(m_error, ArchiveErrorUnsupported,
                            QStringLiteral("The entry \"%1\" is encrypted.").arg(QString::fromUtf8(raw)), m_archive);
        // An early refusal by the declared size. readCurrent still counts the real bytes, since
        // the declaration can be wrong.
        if (qint64(info.uncompressed_size) > m_limits.maxEntrySize) return tooLarge(raw);

        // "__MACOSX/docs/._a.txt" belongs to "docs/a.txt". The length test makes sure that
        // something follows the "._".
        if (parts.size() >= 2 && parts.first() == QLatin1String(kMetadataFolder) && parts.last().size() >= 3 &&
            parts.last().startsWith(QLatin1String("._"))) {
            QStringList owner = parts.mid(1);
            owner.last() = owner.last().mid(2);
            // Taking off "._" can uncover a climbing name: "._.." passed entryComponents as an
            // ordinary component but leaves "..".
            if (owner.last() == QLatin1String("..") || owner.last() == QLatin1String("."))
                return unsafe(QStringLiteral("The entry \"%1\" leaves the target folder.").arg(QString::fromUtf8(raw)));
            QByteArray data;
            if (!readCurrent(raw, info, std::min(kMaxMetadataEntry, m_limits.maxEntrySize), [&](const char* b, qint64 n) {
                    data.append(b, n);
                    return true;
                }))
                return m_entryCorrupt && m_corruptEntries;  // damaged attributes are only left out
            m_metadata.append({owner.join('/'), data});
            return true;
        }

        const QString path = m_folder + '/' + parts.join('/');
        const QString parent = path.left(path.lastIndexOf('/'));
        if (!QDir().mkpath(parent)) return cannotWrite(path);
        // Whole or not at all, and a disk without room said as such: the entry is
        // not taken for a damaged one.
        platform::FileWriter out(path, platform::FileWriter::Sync::NotFlushed);
        if (!out.open()) return cannotWrite(out.error());
        const bool ok = readCurrent(raw, info, m_limits.maxEntrySize, [&](const char* b, qint64 n) { return out.write(b, n); });
        if (!ok && m_entryCorrupt && m_corruptEntries) {
            // The entry's data is damaged, not the archive's directory: the other
            // entries are still good. The damaged one is left out and named.
            out.cancel();
            m_corruptEntries->append(parts.join('/'));
            return true;
        }
        // A null writer error means that reading failed or a limit was hit, and the error is
        // already set. Otherwise the writer's own reason replaces the general one from
        // readCurrent.
        if (!ok) return out.error().isNull() ? false : cannotWrite(out.error());
        if (!out.commit()) return cannotWrite(out.error());
        // Permission bits only: no set-user-id, set-group-id or sticky bit.
        const mode_t permissions = mode & 0777;
        // Comes after the commit, when the file stands at its path. Zero, as for an entry without
        // a Unix mode, leaves the file as it was created.
        if (permissions != 0 && ::chmod(fsName(path).constData(), permissions) != 0) return cannotWrite(path);
        return true;
    }

    // Streams the current entry to sink under the caps; the entry's checksum is
    // checked when it is closed.
    template <typename Sink>
    bool readCurrent(const QByteArray& raw, const unz_file_info64& info, qint64 entryCap, Sink sink) {
        // Cleared for each entry, so that extractCurrent does not take a limit or write failure
        // for damage because of an earlier entry.
        m_entryCorrupt = false;
        if (unzOpenCurrentFile(m_zip) != UNZ_OK) return corruptEntry();
        char buffer[kChunk];
        qint64 entryBytes = 0;
        // At least 1, so the ratio below never divides by zero.
        const qint64 compressed = std::max<qint64>(qint64(info.compressed_size), 1);
        for (;;) {
            const int n = unzReadCurrentFile(m_zip, buffer, sizeof buffer);
            if (n < 0) {
                unzCloseCurrentFile(m_zip);
                return corruptEntry();
            }
            if (n == 0) break;
            entryBytes += n;
            m_written += n;
            // Integer division rounds down: with a maxRatio of 100, 1,000 compressed bytes may
            // grow to 100,999, and 101,000 is too many. Up to ratioFloor the ratio is ignored,
            // since small repetitive files compress very well.
            const bool ratioExceeded = entryBytes > m_limits.ratioFloor && entryBytes / compressed > m_limits.maxRatio;
            // Checked before the sink sees the chunk, so no bytes past a cap reach the disk or
            // memory.
            if (entryBytes > entryCap || m_written > m_limits.maxTotalSize || ratioExceeded) {
                unzCloseCurrentFile(m_zip);
                return tooLarge(raw);
            }
            if (!sink(buffer, n)) {
                unzCloseCurrentFile(m_zip);
                return cannotWrite(m_folder);
            }
        }
        if (unzCloseCurrentFile(m_zip) != UNZ_OK) return corruptEntry();  // a checksum mismatch
        return true;
    }
    // A damaged entry: the whole archive's failure, unless damaged entries are skipped.
    bool corruptEntry() {
        // Sets damage apart from limit and write failures, which end the extraction even when
        // damaged entries may be skipped. With a list to collect them in, no error is filled here.
        m_entryCorrupt = true;
        return m_corruptEntries ? false : corrupt();
    }

    bool applyMetadata(const PendingMetadata& pending) {
        const QString path = m_folder + '/' + pending.ownerPath;
        const QByteArray name = fsName(path);
        struct stat st;
        // The archive may carry attributes for a file it does not hold; an empty file is then made
        // to bear them.
        if (::lstat(name.constData(), &st) != 0) {
            if (!QDir().mkpath(path.left(path.lastIndexOf('/')))) return cannotWrite(path);
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) return cannotWrite(path);
            ::close(fd);
        } else if (!S_ISREG(st.st_mode)) {
            return true;  // attributes of folders are not carried
        }
        QList<Attribute> attributes;
        if (!unpackAppleDouble(pending.data, &attributes))
            return failWith(m_error, ArchiveErrorCorrupt,
                            QStringLiteral("The attributes of \"%1\" are malformed.").arg(pending.ownerPath), m_archive);
        applyUserAttributes(name, attributes);
        return true;
    }

    bool corrupt() {
        return failWith(m_error, ArchiveErrorCorrupt, QStringLiteral("The archive is corrupt or truncated."), m_archive);
    }
    bool unsafe(const QString& why) { return failWith(m_error, ArchiveErrorUnsafeEntry, why, m_archive); }
    bool tooLarge(const QByteArray& raw) {
        return failWith(m_error, ArchiveErrorTooLarge,
                        QStringLiteral("The entry \"%1\" inflates past the size limits.").arg(QString::fromUtf8(raw)), m_archive);
    }
    bool cannotWrite(const QString& path) {
        return failWith(m_error, ArchiveErrorFileSystem, QStringLiteral("A file could not be written."), path);
    }
    // Takes the text and path from the writer's error and keeps that error as the underlying one,
    // so a cause such as a full disk is not lost.
    bool cannotWrite(const platform::Error& reason) {
        platform::Error e = archiveError(ArchiveErrorFileSystem, reason.localizedDescription(),
                                         reason.userInfo().value(platform::Error::kFilePathKey).toString());
        e.userInfo().insert(platform::Error::kUnderlyingErrorKey, QVariant::fromValue(reason));
        platform::setError(m_error, e);
        return false;
    }

    unzFile m_zip;
    QString m_archive;
    QString m_folder;
    ArchiveLimits m_limits;
    platform::Error* m_error;
    // Null makes a damaged entry fail the whole extraction. Otherwise damaged files are skipped
    // and their relative paths added here.
    QStringList* m_corruptEntries;
    bool m_entryCorrupt = false;
    qint64 m_written = 0;
    QList<PendingMetadata> m_metadata;
};

// Removes a staging folder on every way out.
struct StagingFolder {
    // Empty until the folder has been made, so the destructor then has nothing to remove.
    QString path;
    ~StagingFolder() {
        if (!path.isEmpty()) QDir(path).removeRecursively();
    }
};

// Does not follow links: a link to a folder exists but is no folder, and a dangling link still
// counts as existing.
bool isFolder(const QByteArray& path, bool* exists) {
    struct stat st;
    *exists = ::lstat(path.constData(), &st) == 0;
    return *exists && S_ISDIR(st.st_mode);
}

// Collects the names before the caller acts on them, so moving items away does not disturb a
// listing in progress.
QList<QByteArray> listFolder(const QByteArray& folder) {
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* item = ::readdir(dir)) {
            const QByteArray name(item->d_name);
            if (name != "." && name != "..") names.append(name);
        }
        ::closedir(dir);
    }
    return names;
}

// First pass of merge_folder_into: every move must be possible.
bool checkMerge(const QByteArray& from, const QByteArray& to, platform::Error* error) {
    for (const QByteArray& name : listFolder(from)) {
        bool srcExists = false, dstExists = false;
        const bool srcFolder = isFolder(from + '/' + name, &srcExists);
        const bool dstFolder = isFolder(to + '/' + name, &dstExists);
        // Nothing stands in the way, so a folder moves whole by one rename and its contents need
        // no check.
        if (!dstExists) continue;
        // A file may replace a file or link, and a folder may join a folder; a mixed pair is
        // refused. A link to a folder at the destination counts as a link.
        if (srcFolder != dstFolder)
            return failWith(error, ArchiveErrorFileSystem,
                            srcFolder ? QStringLiteral("A file or link stands where a folder must go.")
                                      : QStringLiteral("A folder stands where a file must go."),
                            fromFsName(to + '/' + name));
        if (srcFolder && !checkMerge(from + '/' + name, to + '/' + name, error)) return false;
    }
    return true;
}

bool moveMerge(const QByteArray& from, const QByteArray& to, platform::Error* error) {
    for (const QByteArray& name : listFolder(from)) {
        const QByteArray src = from + '/' + name;
        const QByteArray dst = to + '/' + name;
        bool srcExists = false, dstExists = false;
        const bool srcFolder = isFolder(src, &srcExists);
        isFolder(dst, &dstExists);
        // rename cannot put a folder over one that has contents, so two existing folders are
        // joined item by item and the emptied source is removed. Everything else moves in one
        // step.
        if (srcFolder && dstExists) {
            if (!moveMerge(src, dst, error)) return false;
            ::rmdir(src.constData());
        } else if (::rename(src.constData(), dst.constData()) != 0) {  // replaces a file or link, never follows it
            return failWith(error, ArchiveErrorFileSystem,
                            QStringLiteral("An extracted file could not be moved into place: %1").arg(systemReason()),
                            fromFsName(dst));
        }
    }
    return true;
}

}  // namespace

// Joins parts under a leading "/": "a" and "/b" give "/a/b". A null part ends the list, while an
// empty one only adds a slash, so "a" and "" give "/a/". A result that is too long comes back as a
// null string.
QString combine_paths(const QStringList& parts) {
    QString result = QStringLiteral("/");
    for (const QString& part : parts) {
        if (part.isNull()) break;
        const QString piece = part.startsWith('/') ? part.mid(1) : part;
        if (!result.endsWith('/')) result += '/';
        result += piece;
    }
    if (result.toUtf8().size() > kMaxPathBytes) {
        std::fputs("combine_paths: path too big\n", stderr);
        return QString();
    }
    return result;
}

bool merge_folder_into(const QString& from, const QString& to, platform::Error* error) {
    if (!QDir().mkpath(to))
        return failWith(error, ArchiveErrorFileSystem, QStringLiteral("The folder could not be created."), to);
    const QByteArray source = fsName(QDir::cleanPath(from));
    const QByteArray target = fsName(QDir::cleanPath(to));
    // The whole tree is checked before the first move, so a conflict between file and folder is
    // found while the target's contents are still untouched.
    return checkMerge(source, target, error) && moveMerge(source, target, error);
}

bool zip_archive_path(const QString& sourcePath, const QString& archivePath, bool skipAttributes, bool includeFolderName,
                      platform::Error* error) {
    // Trailing slashes go first: they would leave the base name empty, and lstat would follow a
    // link written as "link/".
    QByteArray source = fsName(sourcePath);
    while (source.size() > 1 && source.endsWith('/')) source.chop(1);
    struct stat st;
    if (::lstat(source.constData(), &st) != 0)
        return failWith(error, ArchiveErrorFileSystem, QStringLiteral("The file to archive does not exist."), sourcePath);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode))
        return failWith(error, ArchiveErrorUnsupported, QStringLiteral("Only files, links and folders can be archived."),
                        sourcePath);
    const QByteArray baseName = source.mid(source.lastIndexOf('/') + 1);

    // The archive is written beside its place and renamed over it when complete,
    // under a short name of its own: the archive's name plus a suffix could pass
    // the file system's longest name.
    const QByteArray folder = fsName(QFileInfo(archivePath).absolutePath());
    const QByteArray temporary = folder + "/.zip-" + randomSuffix().toLatin1() + ".tmp";
    // O_EXCL claims the name by creating the file, with permissions shaped by the umask. minizip
    // then opens the same path by name.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return failWith(error, ArchiveErrorFileSystem, QStringLiteral("The archive could not be created: %1").arg(systemReason()),
                        archivePath);
    ::close(fd);
    zipFile zip = zipOpen64(temporary.constData(), APPEND_STATUS_CREATE);
    if (!zip) {
        ::unlink(temporary.constData());
        return failWith(error, ArchiveErrorFileSystem, QStringLiteral("The archive could not be created."), archivePath);
    }
    ZipWriter writer(zip, skipAttributes, error);
    // For a source "/x/docs" holding a.txt the entry is "docs/a.txt" with the folder name and
    // "a.txt" without it.
    bool ok = S_ISDIR(st.st_mode) ? writer.addTree(source, includeFolderName ? baseName + '/' : QByteArray())
                                  : writer.addItem(source, baseName, st);
    // Runs after a failure too, since it releases the handle. Testing ok last keeps the first
    // error from being replaced.
    if (zipClose(zip, nullptr) != ZIP_OK && ok)
        ok = failWith(error, ArchiveErrorFileSystem, QStringLiteral("The archive could not be written."), archivePath);
    if (ok && ::rename(temporary.constData(), fsName(archivePath).constData()) != 0)
        ok = failWith(error, ArchiveErrorFileSystem,
                      QStringLiteral("The archive could not be moved into place: %1").arg(systemReason()), archivePath);
    if (!ok) ::unlink(temporary.constData());
    return ok;
}

bool unzip_archive_to_directory(const QString& archivePath, const QString& targetFolder, platform::Error* error) {
    return unzip_archive_to_directory(archivePath, targetFolder, ArchiveLimits(), error);
}

bool unzip_archive_to_directory(const QString& archivePath, const QString& targetFolder, const ArchiveLimits& limits,
                                platform::Error* error, qint64* written, QStringList* corruptEntries) {
    // Stays zero on every failure; the real count is set only after the merge.
    if (written) *written = 0;
    const QString target = QDir::cleanPath(targetFolder);
    if (!QDir().mkpath(target))
        return failWith(error, ArchiveErrorFileSystem, QStringLiteral("The target folder could not be created."), target);

    // A private folder beside the target (or, where its parent is not
    // writable, inside it) receives the entries first.
    StagingFolder staging;
    const QString leaf = target.mid(target.lastIndexOf('/') + 1);
    // "/data/out" has the parent "/data". For "/out" the slash is at 0, and the minimum of 1 keeps
    // "/" instead of an empty path.
    const QString parent = target.left(std::max<qsizetype>(target.lastIndexOf('/'), 1));
    for (const QString& candidate : {parent + QStringLiteral("/.%1.unzip-%2").arg(leaf, randomSuffix()),
                                     target + QStringLiteral("/.unzip-%1").arg(randomSuffix())}) {
        // mkdir fails when the name is taken, so an existing folder is never adopted, and 0700
        // keeps other users out while entries arrive.
        if (::mkdir(fsName(candidate).constData(), 0700) == 0) {
            staging.path = candidate;
            break;
        }
    }
    if (staging.path.isEmpty())
        return failWith(error, ArchiveErrorFileSystem, QStringLiteral("No working folder could be made for the extraction."),
                        target);

    unzFile zip = unzOpen64(fsName(archivePath).constData());
    if (!zip) return failWith(error, ArchiveErrorCorrupt, QStringLiteral("The file is not a readable zip archive."), archivePath);
    ZipReader reader(zip, archivePath, staging.path, limits, error, corruptEntries);
    const bool ok = reader.extractAll();
    unzClose(zip);
    // The target receives files only here, once all entries and attributes have been handled. On
    // failure the staging folder's destructor clears away what was extracted.
    if (!ok || !merge_folder_into(staging.path, target, error)) return false;
    if (written) *written = reader.written();
    return true;
}
