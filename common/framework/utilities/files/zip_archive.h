#pragma once
// Writing and reading zip archives (minizip).
//
// Written archives mark their entries as made on Unix, carry each file's mode
// and modification time, store symbolic links as links, and follow each file
// with an AppleDouble entry "__MACOSX/<folder>/._<name>" holding the file's
// extended attributes (the "user." namespace here). Access-control lists are
// not carried.
//
// Extraction treats the archive as outside input: it refuses symbolic-link
// entries and names that are absolute or climb with "..", masks modes to the
// permission bits, caps inflated sizes (ArchiveLimits), checks every entry's
// checksum, and unpacks into a private sibling folder that is moved into place
// only when every entry succeeded, so a refused archive leaves nothing behind.

#include <QString>
#include <QStringList>

#include "common/framework/utilities/files/gzip.h"
#include "platform/foundation/error.h"

// Makes a new archive at archivePath (replacing any file there only once the
// new one is complete) holding the source: a regular file or symbolic link as
// one entry, a folder as the tree of its files (empty folders leave no entry).
// skipAttributes leaves the extended-attribute entries out; includeFolderName
// starts a folder's entry names with the folder's own name.
bool zip_archive_path(const QString& sourcePath, const QString& archivePath, bool skipAttributes, bool includeFolderName,
                      platform::Error* error = nullptr);

// Extracts every entry into targetFolder (made with its parents when missing;
// files already there are replaced by entries of the same name). An archive
// without entries, a corrupt one and a refused entry give false and leave the
// target folder as it was.
bool unzip_archive_to_directory(const QString& archivePath, const QString& targetFolder, platform::Error* error = nullptr);
// The same under the given caps; *written (when given) receives the number of
// bytes the entries inflated to. With corruptEntries, an entry whose data is
// damaged (it does not inflate, or its checksum fails) is left out and its name
// appended there, and the other entries are extracted; a damaged directory, an
// unsafe entry or a cap still refuse the whole archive.
bool unzip_archive_to_directory(const QString& archivePath, const QString& targetFolder, const ArchiveLimits& limits,
                                platform::Error* error, qint64* written = nullptr, QStringList* corruptEntries = nullptr);

// "/" followed by the parts joined with exactly one "/" between them. A result
// longer than 1,023 UTF-8 bytes gives a null string (and a line on stderr).
QString combine_paths(const QStringList& parts);

// Moves everything below `from` into `to` (made when missing), merging folders
// and replacing files; a link or file where a folder must go, or a folder where
// a file must go, fails before anything moves. `from` is left empty. Used to
// put a staged extraction in place.
bool merge_folder_into(const QString& from, const QString& to, platform::Error* error = nullptr);
