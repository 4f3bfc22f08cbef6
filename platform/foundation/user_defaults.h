#pragma once
// The user's preferences: a persistent store of values under text keys, with
// registered defaults underneath.
//
// value() answers the stored value, else the registered default, else nothing
// (an invalid QVariant). Registered defaults live in memory only and are never
// written. Stored values may be bool, integers, double, text, bytes, dates
// (platform::Date, kept to the millisecond), and lists and maps of those; they
// read back with their types. Keys are any text, slashes included.
//
// Change callbacks fire, on the thread that made the change and after it is
// made, whenever a change through this instance alters a key's visible value:
// setValue, remove (when the stored value hid a different default), and
// registerDefaults (only for keys without a stored value whose default changed).
// Writing an equal value fires nothing. Changes made by another instance or
// process are not seen until they are read.
//
// Thread-safe. The store is a QSettings file in a format of ours (exact types).
// A write rewrites and syncs the whole file, so changes are gathered: they reach
// the disk once none came for a moment (at most a few seconds after the first),
// on synchronize(), when the instance goes, and before the application object
// goes. An instance made over the same file, or one that synchronizes, first has
// the others of this process write what they hold back, so it reads every change
// made before; another process sees them once they are written.

#include "platform/foundation/date.h"
#include "platform/foundation/notification_center.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace platform {

class UserDefaults {
public:
    using ChangeCallback = std::function<void(const QString& key, const QVariant& newValue)>;

    // The user's own store, in the application's config folder (named after the
    // application and organisation names, so make it after they are set).
    static UserDefaults& standard();

    // A store over the given file (made when missing).
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString filePath() const;

    void registerDefaults(const QVariantMap& defaults);
    QVariant value(const QString& key) const;
    // An invalid value removes the key.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes what is held back and reads the file again. NO when either failed.
    bool synchronize();

    // Typed readings; a missing or unsuitable value answers false, 0, none.
    bool boolForKey(const QString& key) const;  // numbers: non-zero; text: "YES"/"true" or a non-zero number
    qint64 integerForKey(const QString& key) const;  // numbers truncated, text parsed
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;  // text, or a number's text; else null
    QVariantList listForKey(const QString& key) const;
    QVariantMap mapForKey(const QString& key) const;
    Date dateForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;

    // Hears changes of one key's visible value (a null key: of every key).
    [[nodiscard]] NotificationCenter::Token observe(const QString& key, ChangeCallback callback);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace platform
