#pragma once
// Observation of single user-defaults keys by interface objects: the observer hears
// every change of the key's visible value, on the main thread, until it is removed
// or the observer is destroyed.

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace platform {
class UserDefaults;
}

void tvk_addObserver(QObject* observer, const QString& key, std::function<void(const QVariant& value)> changed);
void tvk_addObserver(QObject* observer, const QString& key, std::function<void(const QVariant& value)> changed,
                     platform::UserDefaults& defaults);
// Ends every observation of the key by the observer.
void tvk_removeObserver(QObject* observer, const QString& key);
