#pragma once
// Whole-buffer gzip and zlib compression, and the limits every archive reader
// here obeys. Report files, the exchange-rate seed and imported archives come
// from outside, so inflation is always bounded: a stream that would grow past
// its cap, or that expands suspiciously far for its size, ends with an error
// rather than filling memory or the disk.

#include <QByteArray>
#include <QString>

#include "platform/foundation/error.h"

// Errors of the gzip and zip functions and of archive expansion.
inline const QString kArchiveErrorDomain = QStringLiteral("ArchiveErrorDomain");
enum ArchiveErrorCode : int {
    ArchiveErrorCorrupt = 1,  // not a complete gzip, zlib or zip stream
    ArchiveErrorTooLarge = 2,  // a size or compression-ratio cap was reached
    ArchiveErrorUnsafeEntry = 3,  // an entry that would leave its folder, a link
    ArchiveErrorTooDeep = 4,  // archives nested deeper than allowed
    ArchiveErrorFileSystem = 5,  // a file or folder could not be read or written
    ArchiveErrorUnsupported = 6,  // an encrypted entry, an unusable source
};

// Caps for inflating outside input. Reports are at most a few hundred
// megabytes, so the defaults leave room while stopping bombs.
struct ArchiveLimits {
    qint64 maxEntrySize = qint64(1) << 30;  // one inflated file: 1 GiB
    qint64 maxTotalSize = qint64(4) << 30;  // everything one expansion writes: 4 GiB
    qint64 maxRatio = 1000;  // inflated : compressed ...
    qint64 ratioFloor = qint64(1) << 20;  // ... checked once an entry passes 1 MiB
    int maxNestingDepth = 4;  // archives inside archives
};

// The data inflated from a gzip- or zlib-framed buffer (the framing is read
// from the header). Empty data comes back unchanged. Decoding stops at the end
// of the first stream. A corrupt, truncated or foreign stream, or one that
// would pass the default caps, gives a null array.
QByteArray gzipInflate(const QByteArray& data);
// The same, with the reason for a failure and a cap on the inflated size (the
// compression-ratio cap of ArchiveLimits applies as well).
QByteArray gzipInflate(const QByteArray& data, platform::Error* error, qint64 maxSize = ArchiveLimits().maxEntrySize);

// The data compressed as one gzip stream (default level). Empty data comes back
// unchanged; a null array when the compressor cannot be set up.
QByteArray gzipDeflate(const QByteArray& data);

// Inflates the gzip or zlib file at sourcePath into targetPath, streaming, so
// the file is never held in memory. The target appears whole or not at all
// (an existing file there is replaced only on success). The output is capped by
// limits.maxEntrySize, limits.maxTotalSize and the ratio cap; *written (when
// given) receives the number of bytes written. An empty source gives an empty file.
bool gzipInflateFile(const QString& sourcePath, const QString& targetPath, const ArchiveLimits& limits, platform::Error* error,
                     qint64* written = nullptr);

// Builds an error of kArchiveErrorDomain; shared by the archive code.
platform::Error archiveError(ArchiveErrorCode code, const QString& description, const QString& path = QString());
