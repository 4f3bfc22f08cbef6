/*
 * Reads go straight to the user defaults, while writes and removals are wrapped in a pair of
 * announcements. Both change hooks lead to announce, which posts to a notification center private
 * to the object, with the key as the notification's name. The function that observe registers
 * unpacks key, phase and value from that notification for the caller's observer.
 */
#include "common/document/document_settings.h"

#include "platform/foundation/user_defaults.h"

namespace {
const QString kPhaseKey = QStringLiteral("phase");
}

TVKDocumentSettings::TVKDocumentSettings() : TVKDocumentSettings(platform::UserDefaults::standard()) {}

TVKDocumentSettings::TVKDocumentSettings(platform::UserDefaults& defaults) : m_defaults(defaults) {}

TVKDocumentSettings::~TVKDocumentSettings() = default;

QVariant TVKDocumentSettings::objectForKeyedSubscript(const QString& key) const { return m_defaults.value(key); }

QVariant TVKDocumentSettings::objectForKey(const QString& key) const { return objectForKeyedSubscript(key); }

QVariant TVKDocumentSettings::valueForKey(const QString& key) const { return objectForKeyedSubscript(key); }

void TVKDocumentSettings::setObject(const QVariant& value, const QString& key) {
    willChangeValueForKey(key);
    if (platform::isMissingOrNull(value)) m_defaults.remove(key);
    else m_defaults.setValue(key, value);
    didChangeValueForKey(key);
}

void TVKDocumentSettings::setValue(const QVariant& value, const QString& key) { setObject(value, key); }

void TVKDocumentSettings::removeObjectForKey(const QString& key) {
    willChangeValueForKey(key);
    m_defaults.remove(key);
    didChangeValueForKey(key);
}

// A registered default counts as an answer too, so for such a key nothing is stored and nothing is
// announced.
void TVKDocumentSettings::setDefault(const QVariant& value, const QString& key) {
    if (!objectForKeyedSubscript(key).isValid()) setObject(value, key);
}

bool TVKDocumentSettings::boolForKey(const QString& key) const { return m_defaults.boolForKey(key); }

QByteArray TVKDocumentSettings::dataForKey(const QString& key) const { return m_defaults.dataForKey(key); }

QString TVKDocumentSettings::stringForKey(const QString& key) const { return m_defaults.stringForKey(key); }

platform::NotificationCenter::Token TVKDocumentSettings::observe(const QString& key, Observer observer) {
    return m_observers.addObserver(key, [observer = std::move(observer)](const platform::Notification& n) {
        observer(n.name, ChangePhase(n.userInfo.value(kPhaseKey).toInt()), n.object);
    });
}

void TVKDocumentSettings::willChangeValueForKey(const QString& key) { announce(key, ChangePhase::Will); }

void TVKDocumentSettings::didChangeValueForKey(const QString& key) { announce(key, ChangePhase::Did); }

void TVKDocumentSettings::announce(const QString& key, ChangePhase phase) {
    // The value is looked up at the moment of posting, so the hooks must stand on either side of
    // the write: called after it, Will would already carry the new value.
    m_observers.post(key, this, objectForKeyedSubscript(key), {{kPhaseKey, int(phase)}});
}
