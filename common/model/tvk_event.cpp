/*
 * Maps the numeric event types to display names and icon names through one table whose row
 * position is the type. Both lookups check the range first, and eventImage builds on the icon name
 * to load the picture. The stored number indexes the table, so moving a row would change the
 * meaning of events already stored.
 */
#include "common/model/tvk_event.h"

#include "platform/foundation/bundle_images.h"

#include <QCoreApplication>

#include <array>

namespace {

struct EventTypeEntry {
    const char* name;
    const char* imageName;
};

// Indexed by type.
constexpr std::array<EventTypeEntry, 13> kEventTypes{{
    {"Misc.", "icon_event_misc"},
    {"Ad Campaign", "icon_event_adcampaign"},
    {"Apple Feature", "icon_event_applefeature"},
    {"Launch", "icon_event_launch"},
    {"Major Feature", "icon_event_majorfeature"},
    {"News Feature", "icon_event_newsfeature"},
    {"New Version", "icon_event_newversion"},
    {"New & Noteworthy", "icon_event_noteworthy"},
    {"Price Decrease", "icon_event_pricedecrease"},
    {"Price Increase", "icon_event_priceincrease"},
    {"Ranking", "icon_event_ranking"},
    {"Update", "icon_event_update"},
    {"What's Hot", "icon_event_whatshot"},
}};

// Must pass before a type is used as an index: with 13 rows, 12 is accepted while 13 and -1 are
// refused.
bool isKnownType(qint64 type) { return type >= 0 && type < qint64(kEventTypes.size()); }

}  // namespace

const QList<qint64>& TVKEvent::eventTypes() {
    static const QList<qint64> types = [] {
        QList<qint64> all;
        // Counts up to the table's size, so a row added at the end becomes a listed type without a
        // change here.
        for (qint64 t = 0; t < qint64(kEventTypes.size()); ++t) all << t;
        return all;
    }();
    return types;
}

QString TVKEvent::nameForEventType(qint64 type) {
    // Translated once, with the English name as the key.
    static const QStringList names = [] {
        QStringList all;
        for (const auto& entry : kEventTypes) all << QCoreApplication::translate("TVKEvent", entry.name);
        return all;
    }();
    return isKnownType(type) ? names[qsizetype(type)] : QString();
}

QString TVKEvent::imageNameForEventType(qint64 type) {
    return isKnownType(type) ? QString::fromLatin1(kEventTypes[size_t(type)].imageName) : QString();
}

QImage TVKEvent::eventImage() const {
    // An event without a stored type gets the icon of type 0; just a type outside the table leaves
    // the name null.
    const QString name = imageNameForEventType(eventType());
    if (name.isNull()) return QImage();
    return platform::bundleImage(name);
}

QStringList TVKEvent::keyPathsForValuesAffectingKey(const QString& key) const {
    // Both values are computed from the stored type, so a change of "type" has to count as a
    // change of them too.
    if (key == QLatin1String("eventType") || key == QLatin1String("eventImage")) return {QStringLiteral("type")};
    return TVKEventBase::keyPathsForValuesAffectingKey(key);
}
