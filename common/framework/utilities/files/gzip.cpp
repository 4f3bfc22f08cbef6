/*
 * Inflates gzip or zlib data, in memory or from file to file, and compresses buffers into gzip.
 * Both inflating routes wrap their source and sink in a pair of callbacks and hand them to one
 * loop, inflateStream, which applies the size and ratio caps before a chunk reaches the sink.
 * Empty input is settled by the callers beforehand, because the loop would report it as truncated.
 * Failures travel as errors built by archiveError, and the file route publishes its target only by
 * a final commit.
 */
#include "common/framework/utilities/files/gzip.h"

#include "platform/foundation/file_writer.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <functional>

namespace {

// Size of the input and output buffers, both on the stack. A cap is therefore noticed at most one
// chunk late, and that chunk is never written.
constexpr qint64 kChunk = 16384;

// Reads the next input chunk into buffer; answers the byte count, 0 at the
// end of input and -1 on a read error.
using ReadChunk = std::function<qint64(char* buffer, qint64 capacity)>;
using WriteChunk = std::function<bool(const char* bytes, qint64 count)>;

// The size limit is inclusive: with maxSize 100, a stream of exactly 100 bytes passes and one of
// 101 fails.
struct InflateCaps {
    qint64 maxSize;
    qint64 maxRatio;
    qint64 ratioFloor;
};

// Streams one gzip or zlib stream from read to write. Window bits 15 + 32 make
// zlib read either header.
bool inflateStream(const ReadChunk& read, const WriteChunk& write, const InflateCaps& caps, const QString& path,
                   platform::Error* error, qint64* produced) {
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 32) != Z_OK) {
        platform::setError(error,
                           archiveError(ArchiveErrorUnsupported, QStringLiteral("The decompressor could not be set up."), path));
        return false;
    }
    char in[kChunk];
    char out[kChunk];
    qint64 total = 0;
    bool inputEnded = false;
    bool ok = false;
    // Kept locally so that each exit from the loop passes the single inflateEnd below before the
    // caller's error is set.
    platform::Error failure;
    for (;;) {
        // Refill only once zlib has used up the buffer, since next_in points into it and a new
        // read would overwrite unread bytes.
        if (zs.avail_in == 0 && !inputEnded) {
            const qint64 n = read(in, kChunk);
            if (n < 0) {
                failure = archiveError(ArchiveErrorFileSystem, QStringLiteral("The compressed file could not be read."), path);
                break;
            }
            // The end of input does not end the loop: inflate may still hold output that did not
            // fit the last chunk.
            if (n == 0) inputEnded = true;
            zs.next_in = reinterpret_cast<Bytef*>(in);
            zs.avail_in = uInt(n);
        }
        zs.next_out = reinterpret_cast<Bytef*>(out);
        zs.avail_out = uInt(kChunk);
        const int ret = inflate(&zs, Z_NO_FLUSH);
        const qint64 have = kChunk - qint64(zs.avail_out);
        // Z_BUF_ERROR only means that no progress was possible, so it is tolerated while more
        // input may come; after the end of input it means truncation. Other codes, a request for a
        // preset dictionary included, count as corrupt.
        if (ret != Z_OK && ret != Z_STREAM_END && !(ret == Z_BUF_ERROR && have == 0 && !inputEnded)) {
            failure = archiveError(ArchiveErrorCorrupt,
                                   ret == Z_BUF_ERROR ? QStringLiteral("The compressed data is truncated.")
                                                      : QStringLiteral("The compressed data is corrupt."),
                                   path);
            break;
        }
        total += have;
        if (total > caps.maxSize) {
            failure =
                archiveError(ArchiveErrorTooLarge,
                             QStringLiteral("The compressed data inflates past the limit of %1 bytes.").arg(caps.maxSize), path);
            break;
        }
        // Integer division, measured against the compressed bytes consumed so far. With the
        // default limits, 1,064,960 bytes out of 1,000 in gives 1064, which is over 1000 and
        // fails; 1,048,576 bytes out is not yet past the floor and is not checked.
        if (total > caps.ratioFloor && total / std::max<qint64>(qint64(zs.total_in), 1) > caps.maxRatio) {
            failure = archiveError(ArchiveErrorTooLarge,
                                   QStringLiteral("The compressed data expands more than %1 times.").arg(caps.maxRatio), path);
            break;
        }
        if (have > 0 && !write(out, have)) {
            failure = archiveError(ArchiveErrorFileSystem, QStringLiteral("The inflated data could not be written."), path);
            break;
        }
        if (ret == Z_STREAM_END) {  // input after the first stream is ignored
            ok = true;
            break;
        }
        if (inputEnded && zs.avail_in == 0 && have == 0) {
            failure = archiveError(ArchiveErrorCorrupt, QStringLiteral("The compressed data is truncated."), path);
            break;
        }
    }
    inflateEnd(&zs);
    if (produced) *produced = total;
    if (!ok) platform::setError(error, failure);
    return ok;
}

}  // namespace

platform::Error archiveError(ArchiveErrorCode code, const QString& description, const QString& path) {
    platform::Error e = platform::Error::make(kArchiveErrorDomain, code, description);
    // In-memory callers have no path, so the key is left out rather than stored empty.
    if (!path.isEmpty()) e.userInfo().insert(platform::Error::kFilePathKey, path);
    return e;
}

QByteArray gzipInflate(const QByteArray& data) { return gzipInflate(data, nullptr); }

QByteArray gzipInflate(const QByteArray& data, platform::Error* error, qint64 maxSize) {
    if (data.isEmpty()) return data;
    const ArchiveLimits defaults;
    qint64 offset = 0;
    const ReadChunk read = [&](char* buffer, qint64 capacity) {
        const qint64 n = std::min(capacity, qint64(data.size()) - offset);
        std::copy_n(data.constData() + offset, n, buffer);
        offset += n;
        return n;
    };
    QByteArray result;
    // Only a starting guess, 1,500 bytes for 1,000 of input; append grows the buffer when the data
    // needs more.
    result.reserve(int(std::min<qint64>(qint64(data.size()) * 3 / 2, maxSize)));
    const WriteChunk write = [&](const char* bytes, qint64 count) {
        result.append(bytes, count);
        return true;
    };
    if (!inflateStream(read, write, {maxSize, defaults.maxRatio, defaults.ratioFloor}, QString(), error, nullptr))
        return QByteArray();
    if (result.isNull()) result = QByteArray("", 0);  // an empty stream is data, not failure
    return result;
}

QByteArray gzipDeflate(const QByteArray& data) {
    if (data.isEmpty()) return data;
    z_stream zs{};
    // Window bits 15 + 16: a gzip header and trailer.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return QByteArray();
    QByteArray result;
    char out[kChunk];
    qint64 offset = 0;
    int ret = Z_OK;
    do {
        if (zs.avail_in == 0 && offset < data.size()) {
            // zlib counts input in a 32-bit field, so large buffers go in by pieces of at most 1
            // GiB: 2.5 GiB becomes 1, 1 and 0.5.
            const qint64 n = std::min<qint64>(qint64(data.size()) - offset, qint64(1) << 30);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + offset));
            zs.avail_in = uInt(n);
            offset += n;
        }
        zs.next_out = reinterpret_cast<Bytef*>(out);
        zs.avail_out = uInt(kChunk);
        // Z_FINISH starts with the call that receives the last piece and stays in force, as zlib
        // requires, until Z_STREAM_END shows that the trailer is out.
        ret = deflate(&zs, offset < data.size() ? Z_NO_FLUSH : Z_FINISH);
        if (ret == Z_STREAM_ERROR) {
            deflateEnd(&zs);
            return QByteArray();
        }
        result.append(out, kChunk - qint64(zs.avail_out));
    } while (ret != Z_STREAM_END);
    deflateEnd(&zs);
    return result;
}

bool gzipInflateFile(const QString& sourcePath, const QString& targetPath, const ArchiveLimits& limits, platform::Error* error,
                     qint64* written) {
    if (written) *written = 0;
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        platform::setError(
            error, archiveError(ArchiveErrorFileSystem, QStringLiteral("The compressed file could not be opened."), sourcePath));
        return false;
    }
    // Written whole or not at all: a disk that fills half-way leaves no short file.
    platform::FileWriter target(targetPath);
    // Answers false so that failing steps can return it directly; the writer's own error is kept
    // as the underlying one.
    const auto cannotWrite = [&] {
        platform::Error e = archiveError(ArchiveErrorFileSystem, target.error().localizedDescription(), targetPath);
        e.userInfo().insert(platform::Error::kUnderlyingErrorKey, QVariant::fromValue(target.error()));
        platform::setError(error, e);
        return false;
    };
    if (!target.open()) return cannotWrite();
    if (source.size() == 0) return target.commit() || cannotWrite();  // as gzipInflate: empty stays empty

    const ReadChunk read = [&](char* buffer, qint64 capacity) { return source.read(buffer, capacity); };
    const WriteChunk write = [&](const char* bytes, qint64 count) { return target.write(bytes, count); };
    // A single file is subject to both size limits, so the smaller one governs.
    const InflateCaps caps{std::min(limits.maxEntrySize, limits.maxTotalSize), limits.maxRatio, limits.ratioFloor};
    qint64 produced = 0;
    if (!inflateStream(read, write, caps, sourcePath, error, &produced)) {
        // A failed write reaches inflateStream only as false, so its general error, which names
        // the source, is replaced by the writer's specific one, which names the target.
        if (!target.error().isNull()) cannotWrite();
        target.cancel();
        return false;
    }
    if (!target.commit()) return cannotWrite();
    // Set only after the commit; on failure, and for an empty source, the count stays 0.
    if (written) *written = produced;
    return true;
}
