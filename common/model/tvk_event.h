#pragma once
// The TVKEvent entity class: a dated event of a product (a launch, a price change, a
// store feature…) that the product graphs mark with the icon of its type.

#include "common/model/entities/tvk_event_base.h"

#include <QImage>
#include <QList>

class TVKEvent : public TVKEventBase {
public:
    // The types 0 ("Misc.") to 12 ("What's Hot"), in order.
    static const QList<qint64>& eventTypes();
    // The type's name in the user's language (the English name without a
    // translation); null outside 0 to 12.
    static QString nameForEventType(qint64 type);
    // The bundle image name of the type's icon ("icon_event_launch"); null outside 0 to 12.
    static QString imageNameForEventType(qint64 type);

    // The stored type; an absent one is 0.
    qint64 eventType() const { return type().value_or(0); }
    // The icon of eventType from the bundle resources (a null image when missing).
    QImage eventImage() const;

protected:
    TVKEvent() = default;
    QStringList keyPathsForValuesAffectingKey(const QString& key) const override;
};
