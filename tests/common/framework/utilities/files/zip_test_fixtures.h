/*
 * Writes, damages and lists zip archives directly through minizip, so that the tests do not depend
 * on the archive code they check. Entries go in with whatever name and mode the test gives,
 * unchecked, and listZip reads names, modes, sizes and data back. The file helpers create parent
 * folders on the way, and tree gives a listing that can be compared as a whole.
 */
#pragma once
// Small archives made on the spot for the archive tests, including ones no
// honest writer would make (climbing names, links, bombs).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace zip_fixtures {

struct Entry {
    QByteArray name;
    QByteArray data;
    quint32 mode = 0100644;  // file type and permission bits, stored as on Unix
};

// After the first failure the remaining entries are skipped through the && chains, but the archive
// is still closed, so the handle is not leaked.
inline bool writeZip(const QString& path, const QList<Entry>& entries) {
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const Entry& e : entries) {
        zip_fileinfo info{};
        // A fixed date keeps the bytes the same from run to run.
        info.tmz_date.tm_year = 2020;
        info.tmz_date.tm_mday = 1;
        // Unix modes sit in the upper 16 bits of the external attributes: 0100644 is 0x81A4 and
        // becomes 0x81A40000.
        info.external_fa = uLong(e.mode) << 16;
        ok = ok && zipOpenNewFileInZip4_64(zip, e.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                           Z_BEST_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0x0315, 0,
                                           0) == ZIP_OK;
        ok = ok && (e.data.isEmpty() || zipWriteInFileInZip(zip, e.data.constData(), unsigned(e.data.size())) == ZIP_OK);
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands first so that it runs even when ok is already false.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Returns an empty array if the archive cannot be written. The scratch file is deleted, so it does
// not appear in a later listing.
inline QByteArray zipBytes(const QString& scratchPath, const QList<Entry>& entries) {
    if (!writeZip(scratchPath, entries)) return QByteArray();
    QFile f(scratchPath);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    f.remove();
    return bytes;
}

// The zip's bytes with the stored data of one member damaged: it then fails to
// inflate or its checksum fails. Unchanged when no member has the name.
inline QByteArray damageMember(QByteArray zip, const QByteArray& name) {
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4)) {
        // Zip numbers are little-endian: the bytes 05 00 read as 5.
        const auto u16 = [&](qsizetype i) { return qsizetype(uchar(zip[i])) | qsizetype(uchar(zip[i + 1])) << 8; };
        // The lengths stand at offsets 26 and 28 of the local header, which is 30 bytes long;
        // name, extra field and data follow in that order.
        const qsizetype nameLength = u16(at + 26), extraLength = u16(at + 28);
        if (zip.mid(at + 30, nameLength) != name) continue;
        const qsizetype data = at + 30 + nameLength + extraLength;
        // Changes up to eight bytes, starting two into the data, and stops at the end of the
        // array.
        for (qsizetype i = data + 2; i < std::min(data + 10, zip.size()); ++i) zip[i] = char(zip[i] ^ 0x55);
        return zip;
    }
    return zip;
}

struct Listed {
    QByteArray name;
    quint32 mode;
    quint32 versionMadeBy;
    qint64 compressedSize;
    qint64 size;
    QByteArray data;
};

// Every entry of an archive, in archive order.
inline QList<Listed> listZip(const QString& path) {
    QList<Listed> result;
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip) return result;
    // Ends on the last entry and on a read error alike, so a damaged directory gives a shorter
    // list.
    for (int s = unzGoToFirstFile(zip); s == UNZ_OK; s = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024] = {};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        QByteArray data;
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            char buffer[4096];
            // A negative count means a read error and ends the loop as 0 does; the entry is then
            // listed with the bytes read so far.
            int n;
            while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) data.append(buffer, n);
            unzCloseCurrentFile(zip);
        }
        result.append({QByteArray(name), quint32(info.external_fa >> 16), quint32(info.version), qint64(info.compressed_size),
                       qint64(info.uncompressed_size), data});
    }
    unzClose(zip);
    return result;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile f(path);
    // A short write counts as a failure.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A missing file and an empty one both give an empty result.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every path below a folder, relative and sorted, folders marked with "/".
inline QStringList tree(const QString& folder) {
    QStringList out;
    const QDir root(folder);
    // A lambda cannot name itself, so it receives itself as the first argument in order to
    // recurse.
    const auto walk = [&](const auto& self, const QString& path) -> void {
        const QDir dir(path);
        for (const QFileInfo& fi :
             dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            out << root.relativeFilePath(fi.filePath()) + (fi.isDir() && !fi.isSymLink() ? "/" : "");
            // Links to folders are listed but not entered, so a link back to a parent cannot cause
            // endless recursion.
            if (fi.isDir() && !fi.isSymLink()) self(self, fi.filePath());
        }
    };
    walk(walk, folder);
    return out;
}

}  // namespace zip_fixtures
