/*
 * Shows a competitor's value dictionary as text by its "name" or "url" entry and wraps typed text
 * back into a dictionary, keeping no state between calls.
 */
#include "desktop/modules/analysis/tvk_competitive_product_url_formatter.h"

#include <QVariantMap>

namespace {
bool isDictionary(const QVariant& value) {
    return value.metaType().id() == QMetaType::QVariantMap || value.metaType().id() == QMetaType::QVariantHash;
}
QVariant entry(const QVariant& value, const QString& key) {
    // A value that is not a QVariantMap is read as a hash, so both callers test isDictionary
    // first. An absent key gives an invalid variant, whose toString() is empty; that is how an
    // entry without a name falls through to its "url".
    return value.metaType().id() == QMetaType::QVariantMap ? value.toMap().value(key) : value.toHash().value(key);
}
}  // namespace

QString TVKCompetitiveProductUrlFormatter::stringForObjectValue(const QVariant& value) const {
    if (!isDictionary(value)) return QString();
    const QString name = entry(value, QStringLiteral("name")).toString();
    return !name.isEmpty() ? name : entry(value, QStringLiteral("url")).toString();
}

QString TVKCompetitiveProductUrlFormatter::editingStringForObjectValue(const QVariant& value) const {
    return isDictionary(value) ? entry(value, QStringLiteral("url")).toString() : QString();
}

bool TVKCompetitiveProductUrlFormatter::getObjectValue(QVariant* objectValue, const QString& text,
                                                       QString* errorDescription) const {
    if (objectValue) *objectValue = QVariantMap{{QStringLiteral("url"), QString(text)}};
    if (errorDescription) errorDescription->clear();
    return true;
}
