#pragma once
// Writes a file whole or not at all, and tells why when it cannot. The bytes go
// into a hidden file beside the target (a short ".kxstage-" name), which is
// flushed to disk and renamed over the target only once every byte is there; a
// new file gets mode 0666 less the umask, a replaced one keeps its mode. A write
// the file system refuses (no room, over a quota or the process's file size
// limit) fails the writer with errno as its code; a failed or cancelled writer
// leaves the target as it was and its hidden file removed.
//
// QSaveFile is not used for this: it keeps the last piece written in its buffer
// and, when the disk refuses that piece at commit, still renames the short file
// into place and answers success.
//
// One writer belongs to one thread at a time.

#include "platform/foundation/error.h"

#include <QByteArray>
#include <QString>

namespace platform {

class FileWriter {
public:
    // Flushed: the file is on disk before it takes its place (what a crash must not
    // lose); not flushed: a scratch file, whose write errors are still all caught.
    enum class Sync { Flushed, NotFlushed };
    explicit FileWriter(QString path, Sync sync = Sync::Flushed);
    ~FileWriter();  // not committed: cancelled
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Makes the hidden file beside the target.
    bool open();
    // Every byte, or a failure; after a failure nothing more is written.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushes to disk and renames into place. An open writer with nothing written
    // makes an empty file.
    bool commit();
    // As commit(), but the file stays under its hidden name beside the target for
    // the caller to move into place later: that path, or a null text on failure.
    QString commitHidden();
    // Drops what was written; the target is left as it was.
    void cancel();

    const QString& path() const { return m_path; }
    // The first failure (kPosixErrorDomain, errno as its code, the target under
    // Error::kFilePathKey); null while none.
    const Error& error() const { return m_error; }

private:
    bool fail(int code);
    bool finish();  // mode, flush and close

    QString m_path;
    QByteArray m_target;
    QByteArray m_staging;
    int m_fd = -1;
    bool m_replacing = false;
    Sync m_sync;
    unsigned m_mode = 0;
    Error m_error;
};

// Makes a new, empty file at the path (never one that exists: EEXIST then) with the
// mode less the umask; false with why not, a folder without room as a full disk.
bool createNewFile(const QString& path, unsigned mode, Error* error);

// The failure to write the file at the path, errno `code`, in a person's words:
// "The disk is full: …" when its file system has no room left (or the quota is
// reached), else what the system says.
Error fileWriteError(int code, const QString& path);
// Whether the error, or one under Error::kUnderlyingErrorKey, is a disk without room.
bool isDiskFull(const Error& error);

// For tests: files that a FileWriter writes under the folder find only `bytes`
// of room there in all, what the folder's files already take counted, as if the
// folder were a file system of that size; a write past it fails as a full disk
// does, after the bytes that fit; with no room left at all a new file is refused
// too. A negative size lifts the limit.
void setFolderRoomForTesting(const QString& folder, qint64 bytes);

}  // namespace platform
