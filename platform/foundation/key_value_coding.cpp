/*
 * Reads properties by key or dotted path from objects and maps held in QVariants, and turns such
 * values into text. A path is walked one key at a time through the free valueForKey, which reads
 * maps directly and hands objects the question through their virtual valueForKey. Objects travel
 * as shared pointers to the base class, and they are recognised by that exact type.
 */
#include "platform/foundation/key_value_coding.h"

#include "platform/foundation/decimal.h"

#include "platform/foundation/date.h"
#include "platform/foundation/variant_number.h"

#include <QDateTime>
#include <QLocale>
#include <QVariantHash>
#include <QVariantMap>

#include <cmath>

namespace platform {

KeyValueCoding::~KeyValueCoding() = default;

QVariant KeyValueCoding::valueForKeyPath(const QString& path) const {
    const qsizetype dot = path.indexOf(QLatin1Char('.'));
    if (dot < 0) return valueForKey(path);
    // The qualifier is needed: inside the class the plain name finds the one-argument member,
    // which hides the free function.
    return platform::valueForKeyPath(valueForKey(path.left(dot)), path.mid(dot + 1));
}

QString KeyValueCoding::description() const { return QStringLiteral("<object 0x%1>").arg(quintptr(this), 0, 16); }

KeyValueObservable::~KeyValueObservable() = default;
void KeyValueObservable::willChangeValueForKey(const QString&) {}
void KeyValueObservable::didChangeValueForKey(const QString&) {}

// This variant is valid, so isValid() alone does not tell it from an ordinary value.
QVariant nullValue() { return QVariant::fromValue(nullptr); }

bool isNullPlaceholder(const QVariant& value) { return value.metaType() == QMetaType::fromType<std::nullptr_t>(); }

QVariant objectVariant(const KeyValueCodingPtr& object) {
    // Registered by name too, so the type survives queued signals and lookups.
    static const int registered = qRegisterMetaType<KeyValueCodingPtr>("platform::KeyValueCodingPtr");
    Q_UNUSED(registered);
    if (!object) return QVariant();
    return QVariant::fromValue(object);
}

// A variant holding a shared pointer to a derived class does not match, hence the cast to the base
// in the objectVariant template.
bool isObjectValue(const QVariant& value) { return value.metaType() == QMetaType::fromType<KeyValueCodingPtr>(); }

KeyValueCodingPtr objectFromVariant(const QVariant& value) {
    if (!isObjectValue(value)) return nullptr;
    // The cast relies on the type check above. The returned copy shares ownership and keeps the
    // object alive.
    return *static_cast<const KeyValueCodingPtr*>(value.constData());
}

QVariant valueForKey(const QVariant& value, const QString& key) {
    switch (value.metaType().id()) {
        case QMetaType::QVariantMap:
            return static_cast<const QVariantMap*>(value.constData())->value(key);
        case QMetaType::QVariantHash:
            return static_cast<const QVariantHash*>(value.constData())->value(key);
        default:
            break;
    }
    if (const KeyValueCodingPtr object = objectFromVariant(value)) return object->valueForKey(key);
    return QVariant();
}

QVariant valueForKeyPath(const QVariant& value, const QString& path) {
    QVariant current = value;
    qsizetype start = 0;
    while (true) {
        const qsizetype dot = path.indexOf(QLatin1Char('.'), start);
        const QString key = path.mid(start, dot < 0 ? -1 : dot - start);
        current = valueForKey(current, key);
        // A null placeholder ending the path is returned itself; earlier in the path, the next
        // lookup makes it missing.
        if (dot < 0 || !current.isValid()) return current;
        start = dot + 1;
    }
}

namespace {

QString describeDouble(double d) {
    // Whole numbers without a fraction or exponent, so 1.0 describes as 1 does.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15) return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

QString describeValue(const QVariant& value) {
    if (!value.isValid()) return QString(QLatin1String(""));
    if (isNullPlaceholder(value)) return QStringLiteral("<null>");
    if (isObjectValue(value)) {
        const KeyValueCodingPtr object = objectFromVariant(value);
        return object ? object->description() : QStringLiteral("<null>");
    }
    if (value.metaType() == QMetaType::fromType<Decimal>()) return value.value<Decimal>().toString();
    if (value.metaType() == QMetaType::fromType<Date>()) {
        const Date date = value.value<Date>();
        if (date.isNull()) return QString(QLatin1String(""));
        // Rounding down keeps times before 1970 in their own second: -0.5 becomes -1, so 23:59:59,
        // where a cast would give 0. The text's fixed "+0000" holds because the time is in UTC.
        return QDateTime::fromSecsSinceEpoch(qint64(std::floor(date.unixSeconds())), Qt::UTC)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    }
    switch (numberKind(value)) {
        case NumberKind::Boolean:
            return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case NumberKind::Integer:
            // Values above the qint64 maximum need the unsigned conversion to keep their digits.
            return isUnsignedInteger(value) ? QString::number(value.toULongLong()) : QString::number(value.toLongLong());
        case NumberKind::Floating:
            return describeDouble(value.toDouble());
        default:
            return value.toString();
    }
}

}  // namespace platform
