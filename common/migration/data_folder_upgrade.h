#pragma once
// Makes sure the data folder exists before the document is created, and on the
// first start after an upgrade from the previous major version takes that
// version's data folder and preferences over.
//
// Locations on Linux (Locations::standard()):
//   application support folder   <applicationSupportDirectory>/Tarvek
//   data folder                  <application support folder>/Data.tarvek
//   previous version's data      <applicationSupportDirectory>/Tarvek 2/Tarvek 2.tarvek2data
//   previous version's prefs     <config>/Tarvek 2/Tarvek 2.plist
//   older versions' prefs        <config>/Tarvek 1/Tarvek 1.plist
// where <config> is $XDG_CONFIG_HOME (else ~/.config). The preference files are
// property lists holding one dictionary.
//
// The upgrade never leaves a half-made data folder: the previous folder is
// copied into a hidden folder beside the data folder, cleaned up there, synced
// once, and only then renamed into place (a rename that never replaces
// anything). Any failure answers NO with an error, leaves the previous folder as
// it was and removes the partial copy; the next start tries again. A stop (a quit)
// ends the copy at its next file and leaves the partial copy to the next start's
// sweep. The old preferences are taken over just before the folder is put in
// place, so a retry takes them again.
//
// The hidden folders beside the data folder (a copy being made, a folder being
// given back) carry their process's id and start time in their names; a start
// removes those whose process is gone (killed half way), never one of a process
// that still runs, nor one whose process cannot be told.

#include "platform/foundation/error.h"

#include <QString>

#include <atomic>

namespace platform {
class UserDefaults;
}

class DataFolderUpgrade {
public:
    struct Locations {
        QString applicationSupportFolder;  // the application's own support folder
        QString previousDataFolder;  // the previous major version's data folder
        QString previousPreferencesFile;  // the previous major version's preferences
        QString olderPreferencesFile;  // the preferences of the versions before it
        // The data folder's name inside the application support folder.
        QString dataFolderName = QStringLiteral("Data.tarvek");
        static Locations standard();
    };

    static inline const QString kDataFolderName = QStringLiteral("Data.tarvek");
    static inline const QString kDatabaseFileName = QStringLiteral("Tarvek.sqlite");
    static inline const QString kPreviousDatabaseFileName = QStringLiteral("Tarvek2.sqlite");
    // Written YES at every start that gets through the upgrade.
    static inline const QString kHasMigratedKey = QStringLiteral("hasMigrated");

    // The standard locations and the standard user defaults.
    DataFolderUpgrade();
    DataFolderUpgrade(Locations locations, platform::UserDefaults& defaults);

    const Locations& locations() const { return m_locations; }

    // The data folder's path. Asking for it creates the application support
    // folder when missing (a failure shows when the data folder is made).
    QString dataFolderPath() const;
    // YES when nothing (not even a dangling link) is at the data folder's path.
    bool needsFolderMigration() const;
    // The previous major version's data folder when a folder is there; else null.
    QString pathToUpgradeFrom() const;
    // YES for the files the new version must not find in the copied folder
    // (judged by the last path component only).
    static bool shouldDeleteFileOnUpgrade(const QString& path);
    // The previous version's preferences file when it exists, else the older
    // versions' file when it exists, else null.
    QString oldPreferencesPath() const;

    // Runs the upgrade when the data folder is missing and the previous folder
    // exists, records hasMigrated and makes sure the data folder exists.
    // Answers YES on success, with *previousVersionFound (when given) set to
    // whether the previous major version's data folder exists (the first-launch
    // window then offers to upgrade its data). Answers NO with *error on any
    // failure to copy, delete, move or create (*previousVersionFound is then
    // NO); the start must not go on.
    // First removes what killed starts left beside the data folder.
    bool migrateDataFolderIfNecessary(bool* previousVersionFound, platform::Error* error);
    // Removes the hidden folders beside the data folder that starts which are gone
    // left (a copy killed half way, a give-back killed before its end).
    void sweepAbandonedFolders() const;
    // YES once migrateDataFolderIfNecessary put the previous folder's copy in place as
    // the data folder; a folder that was there before (or that another start made
    // meanwhile) was not taken over.
    bool tookOverPreviousFolder() const { return m_tookOver; }

    // Asks a take-over running on another thread to stop at its next file (a quit):
    // it then answers NO with an error KXFileUtils::isStopped knows, no data folder
    // made and the previous folder as it was; what it had copied is removed by the
    // next start's sweep. A sweep stops likewise. Any thread.
    void stop() { m_stopAsked.store(true); }
    bool stopAsked() const { return m_stopAsked.load(); }

    // After the upgrade of the previous version's data failed: the data folder goes
    // whole (its copy of the previous database, the store made beside it), as it was
    // before the take-over, so that the next start takes the previous folder over
    // again. Only for a folder this start took over (tookOverPreviousFolder), and only
    // while the previous folder is there; the store must be closed.
    // The folder leaves its place in one rename, then is removed; what a kill leaves
    // of it is swept by the next start. NO with *error when the folder stays.
    static bool giveBackDataFolder(const Locations& locations, platform::Error* error);

    // While the previous version's data is not yet copied into the store, the data
    // folder's "Tarvek.sqlite" is only a stage: this replaces it (and its journal
    // files) with the previous folder's "Tarvek2.sqlite" as it is now, each file
    // written beside and renamed into place. YES with nothing done when the previous
    // folder holds no database.
    static bool copyPreviousDatabase(const QString& previousFolder, const QString& dataFolder, platform::Error* error);

    // The data folder as the user's alone: made with mode 0700 when missing (its
    // parents as usual); one that exists, made by an earlier version, loses every
    // right of group and others, and so do the files directly in it (the store and
    // its journals). What lies deeper is out of others' reach behind the folder.
    // NO with *error when the folder cannot be made or is not a folder.
    static bool makePrivateDataFolder(const QString& path, platform::Error* error);

private:
    bool upgradeFrom(const QString& previousFolder, platform::Error* error);
    // The copy made in the staging folder, cleaned up and put in place.
    bool takeOverInto(const QString& staging, const QString& previousFolder, platform::Error* error);
    void takeOverPreferences();

    Locations m_locations;
    platform::UserDefaults& m_defaults;
    bool m_tookOver = false;
    std::atomic<bool> m_stopAsked{false};
};
