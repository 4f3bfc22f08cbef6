#include "common/framework/utilities/files/file_utils.h"

#include "platform/foundation/bundle.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::Error;

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }
QString decoded(const QByteArray& path) { return QFile::decodeName(path); }

QString errnoText(int code) {
    char buffer[256];
    // GNU strerror_r: thread-safe, answers a pointer that may or may not be buffer.
    return QString::fromLocal8Bit(::strerror_r(code, buffer, sizeof buffer));
}

// What went wrong in one file-system step: errno and the path it concerns.
struct Failure {
    int code = 0;
    QByteArray path;
    explicit operator bool() const { return code != 0; }
};

Failure failure(int code, const QByteArray& path) { return Failure{code, path}; }
Failure lastFailure(const QByteArray& path) { return Failure{errno ? errno : EIO, path}; }

Error makeError(const QString& what, const Failure& f) {
    QVariantMap info;
    const QString reason = errnoText(f.code);
    info.insert(Error::kLocalizedDescriptionKey, QStringLiteral("%1: %2 (%3)").arg(what, reason, decoded(f.path)));
    info.insert(Error::kLocalizedFailureReasonKey, reason);
    info.insert(Error::kFilePathKey, decoded(f.path));
    return Error(KXFileUtils::kErrorDomain, f.code, info);
}

// Runs an error-reporting operation so that nothing escapes it: an unexpected
// exception (out of memory, in practice) becomes a failure like any other.
template <typename Body>
bool guarded(Error* error, const QString& path, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        try {
            platform::setError(error, makeError(QStringLiteral("Unexpected failure"), failure(ENOMEM, encoded(path))));
        } catch (...) {}
        return false;
    }
}

bool report(Error* error, const QString& what, const Failure& f) {
    platform::setError(error, makeError(what, f));
    return false;
}

// "/a/b/c" -> ("/a/b", "c"); "c" -> (".", "c"); "/c" -> ("/", "c").
QByteArray parentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    if (slash == 0) return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray nameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

QByteArray cleaned(const QString& path) { return path.isEmpty() ? QByteArray() : encoded(QDir::cleanPath(path)); }

bool sameItem(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The names in a folder, in the order the file system lists them.
Failure listNames(const QByteArray& folder, bool followLink, std::vector<QByteArray>* names) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return lastFailure(folder);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const Failure f = lastFailure(folder);
        ::close(fd);
        return f;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names->emplace_back(entry->d_name);
    }
    const int readError = errno;
    ::closedir(dir);
    return readError ? failure(readError, folder) : Failure{};
}

QByteArray joined(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// A stop asked for: the walk ends at this item with ECANCELED.
bool stopAsked(const KXFileUtils::StopCheck* stop) { return stop && *stop && (*stop)(); }

// Removes a file, a link (not what it points to) or a folder with its contents;
// with a stop, asked before each item.
Failure removeTree(const QByteArray& path, const KXFileUtils::StopCheck* stop = nullptr) {
    if (stopAsked(stop)) return failure(ECANCELED, path);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) return lastFailure(path);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.constData()) != 0) return lastFailure(path);
        return {};
    }
    std::vector<QByteArray> names;
    if (Failure f = listNames(path, false, &names)) return f;
    for (const QByteArray& name : names) {
        if (Failure f = removeTree(joined(path, name), stop)) return f;
    }
    if (::rmdir(path.constData()) != 0) return lastFailure(path);
    return {};
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// How one copy walks its tree: each file synced or not, the stop asked before each
// item, and one buffer for all its files, off the stack (the walk recurses, often on a
// worker thread).
struct CopyWalk {
    bool syncEachFile = true;
    const KXFileUtils::StopCheck* stop = nullptr;
    std::vector<char> buffer = std::vector<char>(1 << 16);
};

Failure copyRegularFile(const QByteArray& source, const QByteArray& target, const struct stat& st, CopyWalk& walk) {
    const int in = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return lastFailure(source);
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const Failure f = lastFailure(target);
        ::close(in);
        return f;
    }
    Failure result;
    std::vector<char>& buffer = walk.buffer;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            result = lastFailure(source);
            break;
        }
        if (got == 0) break;
        if (!writeAll(out, buffer.data(), size_t(got))) {
            result = lastFailure(target);
            break;
        }
    }
    if (!result && ::fchmod(out, st.st_mode & 07777) != 0) result = lastFailure(target);
    if (!result) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);  // keeping the dates is a courtesy, not a condition
        if (walk.syncEachFile && ::fsync(out) != 0) result = lastFailure(target);
    }
    if (::close(out) != 0 && !result) result = lastFailure(target);
    ::close(in);
    return result;
}

Failure copyLink(const QByteArray& source, const QByteArray& target, const struct stat& st) {
    QByteArray destination(qsizetype(st.st_size) + 1, '\0');
    for (;;) {
        const ssize_t length = ::readlink(source.constData(), destination.data(), size_t(destination.size()));
        if (length < 0) return lastFailure(source);
        if (length < destination.size()) {
            destination.truncate(length);
            break;
        }
        destination.resize(destination.size() * 2);  // the link changed under us
    }
    if (::symlink(destination.constData(), target.constData()) != 0) return lastFailure(target);
    return {};
}

// The mode and dates a copied folder takes from its source.
Failure giveFolderItsSourceMode(const QByteArray& target, const struct stat& st) {
    if (::chmod(target.constData(), st.st_mode & 07777) != 0) return lastFailure(target);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW);
    return {};
}

// Copies a file, a link (as a link) or a folder with its contents to a path where
// nothing exists yet. With `ownModeLater` a top folder stays writable by its owner:
// a folder moves to another parent only when it is (its ".." changes), and the
// caller gives it its mode once it is in place. A folder's entries go in name order,
// so that a copy that fails, fails at the same item every time.
Failure copyTree(const QByteArray& source, const QByteArray& target, CopyWalk& walk, bool ownModeLater = false) {
    if (stopAsked(walk.stop)) return failure(ECANCELED, source);
    struct stat st;
    if (::lstat(source.constData(), &st) != 0) return lastFailure(source);
    if (S_ISREG(st.st_mode)) return copyRegularFile(source, target, st, walk);
    if (S_ISLNK(st.st_mode)) return copyLink(source, target, st);
    if (!S_ISDIR(st.st_mode)) return failure(ENOTSUP, source);  // devices, pipes, sockets

    if (::mkdir(target.constData(), 0700) != 0) return lastFailure(target);
    std::vector<QByteArray> names;
    if (Failure f = listNames(source, false, &names)) return f;
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : names) {
        if (Failure f = copyTree(joined(source, name), joined(target, name), walk)) return f;
    }
    // The folder's own mode last, so a read-only folder can still be filled.
    return ownModeLater ? Failure{} : giveFolderItsSourceMode(target, st);
}

// YES when the target path lies inside (or is) the source folder.
bool targetInsideFolder(const QByteArray& sourceFolder, const QByteArray& target) {
    char* realSource = ::realpath(sourceFolder.constData(), nullptr);
    char* realParent = ::realpath(parentOf(target).constData(), nullptr);
    bool inside = false;
    if (realSource && realParent) {
        const QByteArray folder(realSource);
        const QByteArray resolved = joined(QByteArray(realParent), nameOf(target));
        inside = resolved == folder || resolved.startsWith(joined(folder, QByteArray()));
    }
    std::free(realSource);
    std::free(realParent);
    return inside;
}

// A fresh hidden folder beside the target, on the target's file system, where the
// new item is built before it replaces the target.
QByteArray makeStagingFolder(const QByteArray& target, Failure* f) {
    QByteArray pattern = joined(parentOf(target), "." + nameOf(target).left(160) + ".kxtmp-XXXXXX");
    if (!::mkdtemp(pattern.data())) {
        const int code = errno;
        *f = failure(code, parentOf(target));
        return QByteArray();
    }
    return pattern;
}

// Puts the finished item at the target in one step. What stood at the target
// ends up inside the staging folder (or is gone, for a plain rename over a
// file). On failure the target is as it was; *keepStaging says that the old
// target could not be put back and still lies in the staging folder.
Failure installItem(const QByteArray& item, const QByteArray& target, const QByteArray& staging, bool* keepStaging) {
    *keepStaging = false;
    struct stat itemStat, targetStat;
    if (::lstat(item.constData(), &itemStat) != 0) return lastFailure(item);
    if (::lstat(target.constData(), &targetStat) != 0) {
        if (errno != ENOENT) return lastFailure(target);
        if (::rename(item.constData(), target.constData()) != 0) return lastFailure(target);
        return {};
    }
    if (!S_ISDIR(itemStat.st_mode) && !S_ISDIR(targetStat.st_mode)) {
        if (::rename(item.constData(), target.constData()) != 0) return lastFailure(target);
        return {};
    }
    // A folder on either side: rename cannot replace it, so swap the two.
    if (::renameat2(AT_FDCWD, item.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return lastFailure(target);

    // The file system cannot swap: move the old target aside, then the new in.
    const QByteArray aside = joined(staging, "old");
    if (::rename(target.constData(), aside.constData()) != 0) return lastFailure(target);
    if (::rename(item.constData(), target.constData()) != 0) {
        const Failure f = lastFailure(target);
        if (::rename(aside.constData(), target.constData()) != 0) *keepStaging = true;
        return f;
    }
    return {};
}

// A target must name an item in a folder: not "/", "." or "..".
bool usableTarget(const QByteArray& target) {
    const QByteArray name = nameOf(target);
    return !name.isEmpty() && name != "." && name != "..";
}

QString copyWhat(const QString& source, const QString& target) {
    return QStringLiteral("Could not copy \"%1\" to \"%2\"").arg(source, target);
}

QString moveWhat(const QString& source, const QString& target) {
    return QStringLiteral("Could not move \"%1\" to \"%2\"").arg(source, target);
}

bool copyItem(const QString& sourcePath, const QString& targetPath, Error* error) {
    const QString what = copyWhat(sourcePath, targetPath);
    const QByteArray source = cleaned(sourcePath);
    const QByteArray target = cleaned(targetPath);
    if (source.isEmpty()) return report(error, what, failure(ENOENT, source));
    if (!usableTarget(target)) return report(error, what, failure(EINVAL, target));

    struct stat sourceStat, targetStat;
    if (::lstat(source.constData(), &sourceStat) != 0) return report(error, what, lastFailure(source));
    if (::lstat(target.constData(), &targetStat) == 0 && sameItem(sourceStat, targetStat)) return true;
    if (S_ISDIR(sourceStat.st_mode) && targetInsideFolder(source, target)) return report(error, what, failure(EINVAL, target));

    Failure f;
    const QByteArray staging = makeStagingFolder(target, &f);
    if (staging.isEmpty()) return report(error, what, f);
    const QByteArray item = joined(staging, "item");
    bool keepStaging = false;
    CopyWalk walk;
    if (!(f = copyTree(source, item, walk, true))) f = installItem(item, target, staging, &keepStaging);
    if (!f && S_ISDIR(sourceStat.st_mode)) f = giveFolderItsSourceMode(target, sourceStat);
    if (!keepStaging) removeTree(staging);
    return f ? report(error, what, f) : true;
}

bool moveItem(const QString& sourcePath, const QString& targetPath, Error* error) {
    const QString what = moveWhat(sourcePath, targetPath);
    const QByteArray source = cleaned(sourcePath);
    const QByteArray target = cleaned(targetPath);
    if (source.isEmpty()) return report(error, what, failure(ENOENT, source));
    if (!usableTarget(target)) return report(error, what, failure(EINVAL, target));

    struct stat sourceStat, targetStat;
    if (::lstat(source.constData(), &sourceStat) != 0) return report(error, what, lastFailure(source));
    const bool targetExists = ::lstat(target.constData(), &targetStat) == 0;
    if (targetExists && sameItem(sourceStat, targetStat)) return true;
    if (S_ISDIR(sourceStat.st_mode) && targetInsideFolder(source, target)) return report(error, what, failure(EINVAL, target));

    // Plain rename replaces a file in one step; it cannot replace a folder.
    if (!targetExists || (!S_ISDIR(sourceStat.st_mode) && !S_ISDIR(targetStat.st_mode))) {
        if (::rename(source.constData(), target.constData()) == 0) return true;
        if (errno != EXDEV) return report(error, what, lastFailure(target));
    }

    Failure f;
    const QByteArray staging = makeStagingFolder(target, &f);
    if (staging.isEmpty()) return report(error, what, f);
    const QByteArray item = joined(staging, "item");
    const bool renamed = ::rename(source.constData(), item.constData()) == 0;
    if (!renamed) {
        const int code = errno;
        CopyWalk walk;
        // Another file system: copy, remove the source after.
        f = code != EXDEV ? failure(code, source) : copyTree(source, item, walk, true);
        if (f) {
            removeTree(staging);
            return report(error, what, f);
        }
    }
    bool keepStaging = false;
    if ((f = installItem(item, target, staging, &keepStaging))) {
        // Never throw away the user's item: put it back, or leave it in the staging folder.
        if (renamed && ::rename(item.constData(), source.constData()) != 0) keepStaging = true;
        if (!keepStaging) removeTree(staging);
        return report(error, what, f);
    }
    removeTree(staging);
    if (!renamed) {
        if (S_ISDIR(sourceStat.st_mode) && (f = giveFolderItsSourceMode(target, sourceStat))) return report(error, what, f);
        if ((f = removeTree(source)))
            return report(
                error,
                QStringLiteral("Moved a copy of \"%1\" to \"%2\" but could not remove the original").arg(sourcePath, targetPath),
                f);
    }
    return true;
}

bool makeFolders(const QString& path, Error* error) {
    const QString what = QStringLiteral("Could not create the folder \"%1\"").arg(path);
    const QByteArray folder = cleaned(path);
    if (folder.isEmpty()) return report(error, what, failure(ENOENT, folder));
    struct stat st;
    if (::stat(folder.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        return report(error, what, failure(EEXIST, folder));  // a file stands there
    }
    if (::lstat(folder.constData(), &st) == 0) return report(error, what, failure(EEXIST, folder));

    qsizetype from = 1;
    for (;;) {
        const qsizetype slash = folder.indexOf('/', from);
        const QByteArray prefix = slash < 0 ? folder : folder.left(slash);
        if (::mkdir(prefix.constData(), 0777) != 0) {
            const int code = errno;
            if (code != EEXIST) return report(error, what, failure(code, prefix));
            if (::stat(prefix.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                return report(error, what, failure(ENOTDIR, prefix));
        }
        if (slash < 0) return true;
        from = slash + 1;
    }
}

bool removeItem(const QString& path, Error* error, const KXFileUtils::StopCheck* stop = nullptr) {
    const QString what = QStringLiteral("Could not delete \"%1\"").arg(path);
    const QByteArray target = cleaned(path);
    if (target.isEmpty()) return report(error, what, failure(ENOENT, target));
    if (Failure f = removeTree(target, stop)) return report(error, what, f);
    return true;
}

bool somethingAt(const QString& path) {
    struct stat st;
    return !path.isEmpty() && ::lstat(encoded(path).constData(), &st) == 0;
}

QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

}  // namespace

// --- Folders and paths ---

QString KXFileUtils::documentsDirectory() {
    const QString found = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!found.isEmpty()) return found;
    return QDir::homePath() + QStringLiteral("/Documents");
}

QString KXFileUtils::applicationSupportDirectory() {
    const QString found = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return found.isEmpty() ? QDir::tempPath() : found;
}

QString KXFileUtils::resourceDirectory() { return platform::resourceDirectory(); }

QString KXFileUtils::pathInResourcesForFilename(const QString& fileName) { return platform::pathInResources(fileName); }

QString KXFileUtils::pathInDocumentsForFilename(const QString& fileName) {
    return documentsDirectory() + QLatin1Char('/') + fileName;
}

bool KXFileUtils::fileExistsAtPath(const QString& path) { return somethingAt(path); }

// --- Listing ---

std::optional<QStringList> KXFileUtils::filesInDirectory(const QString& folder, const QString& extension) {
    if (folder.isEmpty()) return std::nullopt;
    const QByteArray path = encoded(folder);
    std::vector<QByteArray> names;
    if (listNames(path, true, &names)) return std::nullopt;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QStringList files;
    for (const QByteArray& name : names) {
        struct stat st;
        // Following links: a link to a folder is a folder; a dangling one is not.
        if (::stat(joined(path, name).constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        const QString decodedName = decoded(name);
        if (!extension.isEmpty() && extensionOf(decodedName) != extension) continue;
        files.append(base + decodedName);
    }
    return files;
}

// --- Creating ---

bool KXFileUtils::createDirectory(const QString& path, Error* error) {
    return guarded(error, path, [&] { return makeFolders(path, error); });
}

void KXFileUtils::createDirectory(const QString& path) {
    Error error;
    if (!createDirectory(path, &error))
        throw KXException(QStringLiteral("KXFileUtils::createDirectory"),
                          QStringLiteral("Failed to create directory at path: '%1' with error message: %2")
                              .arg(path, error.localizedDescription()));
}

namespace {

// Writes the pieces into a staging file beside the path, flushes it to disk and
// renames it into place; a new file gets mode 0666 less the umask, a replaced
// one keeps its mode. The staging name does not grow with the path's name.
template <typename Writer>
bool writeWhole(const QString& path, Writer writePieces) {
    if (path.isEmpty()) return false;
    const QByteArray target = encoded(path);
    const QByteArray folder = parentOf(target);
    struct stat existing;
    const bool replacing = ::stat(target.constData(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) return false;
    QByteArray staging;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QByteArray suffix(6, '0');
        for (char& c : suffix) c = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        staging = joined(folder, KXFileUtils::kStagingPrefix.toLatin1() + suffix);
        fd = ::open(staging.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = writePieces([fd](const char* data, qsizetype size) { return writeAll(fd, data, size_t(size)); });
    if (ok && replacing) ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(staging.constData(), target.constData()) == 0) return true;
    ::unlink(staging.constData());
    return false;
}

}  // namespace

bool KXFileUtils::createFileAtPath(const QString& path, const QByteArray& dataContents) {
    try {
        return writeWhole(path, [&](auto write) { return write(dataContents.constData(), dataContents.size()); });
    } catch (...) {
        return false;
    }
}

bool KXFileUtils::createFileAtPath(const QString& path, const QString& contents) {
    // Encoded a piece at a time: a large text is not doubled in memory.
    try {
        return writeWhole(path, [&](auto write) {
            constexpr qsizetype kPiece = 1 << 20;
            QStringEncoder encoder(QStringEncoder::Utf8);
            QByteArray bytes;
            for (qsizetype at = 0; at < contents.size(); at += kPiece) {
                bytes = encoder.encode(QStringView(contents).mid(at, kPiece));
                if (!write(bytes.constData(), bytes.size())) return false;
            }
            return true;
        });
    } catch (...) {
        return false;
    }
}

bool KXFileUtils::createFileAtPath(const QString& path) { return createFileAtPath(path, QByteArray()); }

// --- Staging ---

QString KXFileUtils::createStagingFileInDirectory(const QString& folder, Error* error) {
    QByteArray pattern = joined(encoded(folder), kStagingPrefix.toLatin1() + "XXXXXX");
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = makeError(QStringLiteral("Could not create a file in \"%1\"").arg(folder), lastFailure(encoded(folder)));
        return QString();
    }
    ::close(fd);
    return decoded(pattern);
}

bool KXFileUtils::isStagingName(const QString& name) {
    if (!name.startsWith(QLatin1Char('.'))) return false;
    if (name.startsWith(kStagingPrefix)) return name.size() == kStagingPrefix.size() + 6;
    // ".<name>.XXXXXX" and ".<name>.kxtmp-XXXXXX": a hidden name ending in six
    // letters or digits after a dot or "kxtmp-".
    const qsizetype size = name.size();
    if (size < 9) return false;
    for (qsizetype i = size - 6; i < size; ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) return false;
    }
    const QStringView head = QStringView(name).left(size - 6);
    return head.size() > 2 && (head.endsWith(u'.') || head.endsWith(QLatin1String(".kxtmp-")));
}

int KXFileUtils::sweepStagingEntries(const QString& folder) {
    std::vector<QByteArray> names;
    if (folder.isEmpty() || listNames(encoded(folder), true, &names)) return 0;
    int swept = 0;
    for (const QByteArray& name : names) {
        if (!isStagingName(decoded(name))) continue;
        if (!removeTree(joined(encoded(folder), name))) ++swept;
    }
    return swept;
}

// --- Deleting ---

bool KXFileUtils::deleteFileAtPath(const QString& path, Error* error) {
    return guarded(error, path, [&] { return removeItem(path, error); });
}

void KXFileUtils::deleteFileAtPath(const QString& path) {
    Error error;
    if (!deleteFileAtPath(path, &error))
        throw KXException(
            QStringLiteral("KXFileUtils::deleteFileAtPath"),
            QStringLiteral("Failed to delete file at path '%1' with error message '%2'").arg(path, error.localizedDescription()));
}

bool KXFileUtils::deleteFileAtPathIfExists(const QString& path, Error* error) {
    return guarded(error, path, [&] { return !somethingAt(path) || removeItem(path, error); });
}

void KXFileUtils::deleteFileAtPathIfExists(const QString& path) {
    if (somethingAt(path)) deleteFileAtPath(path);
}

void KXFileUtils::deleteFilesFromDirectory(const QString& folder) {
    const std::optional<QStringList> files = filesInDirectory(folder);
    if (!files) return;
    for (const QString& file : *files) deleteFileAtPath(file);
}

// --- Copying, moving, unlocking ---

bool KXFileUtils::copyFileFromPath(const QString& source, const QString& target, Error* error) {
    return guarded(error, target, [&] { return copyItem(source, target, error); });
}

void KXFileUtils::copyFileFromPath(const QString& source, const QString& target) {
    Error error;
    if (!copyFileFromPath(source, target, &error))
        throw KXException(QStringLiteral("KXFileUtils::copyFileFromPath"),
                          QStringLiteral("Failed to copy file from path: '%1' to path: '%2' with error message: %3")
                              .arg(source, target, error.localizedDescription()));
}

bool KXFileUtils::moveFileFromPath(const QString& source, const QString& target, Error* error) {
    return guarded(error, target, [&] { return moveItem(source, target, error); });
}

void KXFileUtils::moveFileFromPath(const QString& source, const QString& target) {
    Error error;
    if (!moveFileFromPath(source, target, &error))
        throw KXException(QStringLiteral("KXFileUtils::moveFileFromPath"),
                          QStringLiteral("Failed to move file from path: '%1' to path: '%2' with error message: %3")
                              .arg(source, target, error.localizedDescription()));
}

void KXFileUtils::copyFilesFromDirectory(const QString& sourceFolder, const QString& targetFolder) {
    const std::optional<QStringList> files = filesInDirectory(sourceFolder);
    if (!files) return;
    const QString base = targetFolder.endsWith(QLatin1Char('/')) ? targetFolder : targetFolder + QLatin1Char('/');
    for (const QString& file : *files) copyFileFromPath(file, base + file.mid(file.lastIndexOf(QLatin1Char('/')) + 1));
}

bool KXFileUtils::copyToNewPath(const QString& source, const QString& target, bool syncEachFile, const StopCheck& stop,
                                Error* error) {
    return guarded(error, target, [&] {
        CopyWalk walk;
        walk.syncEachFile = syncEachFile;
        walk.stop = &stop;
        const Failure f = copyTree(cleaned(source), cleaned(target), walk);
        return f ? report(error, copyWhat(source, target), f) : true;
    });
}

bool KXFileUtils::deleteFileAtPath(const QString& path, const StopCheck& stop, Error* error) {
    return guarded(error, path, [&] { return removeItem(path, error, &stop); });
}

bool KXFileUtils::isStopped(const Error& error) { return error.domain() == kErrorDomain && error.code() == ECANCELED; }

void KXFileUtils::unlockFileAtPath(const QString& path) {
    if (path.isEmpty()) return;
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
}
