#pragma once
// The framework's one place for the file system: the user's standard folders,
// resource and Documents paths, listing, and creating, deleting, copying and
// moving files and folders. Stateless; every operation may run on any thread.
//
// Most operations come in two forms. The form with a platform::Error* answers a
// success flag, fills the error (when one is given) and never throws. The form
// without it throws KXException on failure, with a text that begins "Failed to".
//
// Copy and move never leave a half-written target: the new item is built in a
// hidden sibling of the target and swapped into place in one step, so on any
// failure whatever stood at the target is still there, unchanged.

#include "common/framework/utilities/errors/kx_exception.h"
#include "platform/foundation/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class KXFileUtils {
public:
    KXFileUtils() = delete;

    // Errors carry errno as their code in this domain, the path concerned under
    // platform::Error::kFilePathKey, and a description for people.
    static inline const QString& kErrorDomain = platform::kPosixErrorDomain;

    // --- Folders and paths ---

    // The user's Documents folder (XDG "DOCUMENTS" user folder; ~/Documents when
    // the user has none configured).
    static QString documentsDirectory();
    // The base folder for application support data: the user's generic data
    // folder ($XDG_DATA_HOME, else ~/.local/share), not an application's own
    // folder inside it; callers add the application's name. The process's
    // temporary folder when no data folder can be determined.
    static QString applicationSupportDirectory();
    static QString resourceDirectory();
    static QString pathInResourcesForFilename(const QString& fileName);
    static QString pathInDocumentsForFilename(const QString& fileName);
    // Anything at the path, a dangling symbolic link included.
    static bool fileExistsAtPath(const QString& path);

    // --- Listing ---

    // Full paths of the entries directly in the folder that are not folders (an
    // entry that leads to a folder through a link counts as a folder), hidden
    // ones included, in the order the file system lists them. With a non-empty
    // extension, only names whose extension (the text after the last dot, when
    // that dot is not the name's first character) equals it exactly.
    // No value when the folder cannot be listed.
    static std::optional<QStringList> filesInDirectory(const QString& folder, const QString& extension = QString());

    // --- Creating ---

    // Creates the folder and any missing parents. Answers YES when a folder (or a
    // link to one) is already there, NO with an error when something else is.
    static bool createDirectory(const QString& path, platform::Error* error);
    static void createDirectory(const QString& path);
    // Writes the file whole or not at all (write to a sibling, then rename),
    // replacing any file there. NO when it cannot be written.
    static bool createFileAtPath(const QString& path, const QByteArray& dataContents);
    static bool createFileAtPath(const QString& path, const QString& contents);  // UTF-8
    static bool createFileAtPath(const QString& path);  // empty

    // --- Staging ---

    // A file is written under a hidden staging name in its folder and renamed into
    // place once complete. The staging name is short and of fixed length, whatever
    // the target is called, so a target named up to the file system's limit works.
    static inline const QString kStagingPrefix = QStringLiteral(".kxstage-");
    // Creates a fresh empty staging file (mode 0600) in the folder: its path, or a
    // null text with the error.
    static QString createStagingFileInDirectory(const QString& folder, platform::Error* error = nullptr);
    // A name of a staging entry, ours or one left by an earlier version: a
    // ".kxstage-" name, a hidden ".<name>.XXXXXX" file, a hidden ".<name>.kxtmp-XXXXXX"
    // folder of copy and move.
    static bool isStagingName(const QString& name);
    // Deletes the staging entries directly in the folder (left behind by a crash);
    // the number deleted. Run only while nothing writes into the folder.
    static int sweepStagingEntries(const QString& folder);

    // --- Deleting ---

    // Removes the file or folder with everything in it. A symbolic link is removed
    // itself; what it points to is left alone. A missing path is a failure.
    static bool deleteFileAtPath(const QString& path, platform::Error* error);
    static void deleteFileAtPath(const QString& path);
    static bool deleteFileAtPathIfExists(const QString& path, platform::Error* error);
    static void deleteFileAtPathIfExists(const QString& path);
    // Deletes (raising) every entry filesInDirectory() lists; subfolders stay.
    // Nothing happens when the folder does not exist.
    static void deleteFilesFromDirectory(const QString& folder);

    // --- Copying, moving, unlocking ---

    // Copies a file, a symbolic link (as a link) or a folder with its contents to
    // the target, replacing whatever is there once the copy is complete. The
    // target's folder must exist. Copying an item onto itself changes nothing;
    // copying a folder into itself is refused.
    static bool copyFileFromPath(const QString& source, const QString& target, platform::Error* error);
    static void copyFileFromPath(const QString& source, const QString& target);
    // Moves the item to the target, replacing whatever is there in one step. Across
    // file systems the item is copied beside the target first and the source
    // removed after the swap; should that removal fail, the answer is NO although
    // the target already holds the moved item.
    static bool moveFileFromPath(const QString& source, const QString& target, platform::Error* error);
    static void moveFileFromPath(const QString& source, const QString& target);
    // copyFileFromPath (raising) for every file filesInDirectory() lists in the
    // source into the target folder, which must exist; subfolders are skipped.
    static void copyFilesFromDirectory(const QString& sourceFolder, const QString& targetFolder);
    // Clears the file's immutable flag; every failure is ignored.
    static void unlockFileAtPath(const QString& path);

    // --- Long walks ---

    // Asked before each item of a walk that takes one: YES ends the walk there with
    // ECANCELED, what was done staying done. Called on the walk's thread.
    using StopCheck = std::function<bool()>;
    // Copies as copyFileFromPath does, but straight to a path where nothing is yet:
    // without staging, so a failure or a stop leaves part of the copy for the caller
    // to remove. With `syncEachFile` NO nothing is synced and the caller syncs once: a
    // sync per file makes a copy of many files take minutes.
    static bool copyToNewPath(const QString& source, const QString& target, bool syncEachFile, const StopCheck& stop,
                              platform::Error* error);
    // deleteFileAtPath, asking `stop` before each item.
    static bool deleteFileAtPath(const QString& path, const StopCheck& stop, platform::Error* error);
    // YES for the error of a walk that was stopped.
    static bool isStopped(const platform::Error& error);
};
