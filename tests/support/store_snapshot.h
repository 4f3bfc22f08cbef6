#pragma once
// Every object and value of a store as text, one line an object, sorted, so that two
// stores written in different orders compare equal when they hold the same: a to-one
// names its target by the target's own values, a to-many by its targets' sorted names.

#include "common/model/managed_object_extensions.h"

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/model.h"

#include <QCryptographicHash>
#include <QSet>
#include <QStringList>

namespace testing_support {

inline QString snapshotValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QStringLiteral("nil");
    if (value.userType() == qMetaTypeId<platform::Date>())
        return QStringLiteral("date ") + QString::number(value.value<platform::Date>().unixSeconds(), 'f', 3);
    if (value.userType() == qMetaTypeId<platform::Decimal>()) return value.value<platform::Decimal>().toString();
    if (value.userType() == QMetaType::Double) return QString::number(value.toDouble(), 'g', 17);
    if (value.userType() == QMetaType::QByteArray)
        return QStringLiteral("bytes ") +
               QString::fromLatin1(QCryptographicHash::hash(value.toByteArray(), QCryptographicHash::Sha1).toHex());
    return value.toString();
}

// "Entity.key" leaves one value out, "Entity" every value of the entity but its
// objects' number: what one side makes on its own (a sign-in, a clock).
class StoreSnapshot {
public:
    explicit StoreSnapshot(QSet<QString> skipped = {}) : m_skipped(std::move(skipped)) {}

    // Runs on the context's queue.
    QStringList take(const ManagedObjectContextPtr& context) const {
        QStringList lines;
        context->performAndWait([&] {
            for (const auto* entity : context->model().entities()) {
                if (entity->isAbstract()) continue;
                const ManagedObjectList all =
                    tvk_findInContext(entity->name(), context, QString(), {}).value_or(ManagedObjectList());
                for (const auto& object : all) {
                    if (object->entity() != entity) continue;
                    QStringList parts{name(object)};
                    for (const auto* relationship : entity->relationships()) {
                        if (skips(entity->name(), relationship->name())) continue;
                        QStringList targets;
                        if (relationship->isToMany()) {
                            for (const auto& target : object->objectsForKey(relationship->name())) targets << name(target);
                            targets.sort();
                        } else if (const auto target = object->objectForKey(relationship->name())) {
                            targets << name(target);
                        }
                        parts << relationship->name() + QStringLiteral(" -> [") + targets.join(QStringLiteral("; ")) +
                                     QLatin1Char(']');
                    }
                    lines << parts.join(QStringLiteral(" | "));
                }
            }
        });
        lines.sort();
        return lines;
    }

private:
    bool skips(const QString& entity, const QString& key) const {
        return m_skipped.contains(entity) || m_skipped.contains(entity + QLatin1Char('.') + key);
    }
    // The entity and its own values.
    QString name(const platform::store::ManagedObjectPtr& object) const {
        const auto* entity = object->entity();
        QStringList values;
        for (const auto* attribute : entity->attributes()) {
            if (skips(entity->name(), attribute->name())) continue;
            values << attribute->name() + QLatin1Char('=') + snapshotValue(object->valueForKey(attribute->name()));
        }
        return entity->name() + QLatin1Char('{') + values.join(QStringLiteral(", ")) + QLatin1Char('}');
    }

    QSet<QString> m_skipped;
};

// The lines only one side holds, each once per object too many, marked by side.
inline QStringList snapshotDifference(QStringList left, QStringList right) {
    QStringList out;
    for (const QString& line : std::as_const(left)) {
        const qsizetype at = right.indexOf(line);
        if (at >= 0) right.removeAt(at);
        else out << QStringLiteral("< ") + line;
    }
    for (const QString& line : std::as_const(right)) out << QStringLiteral("> ") + line;
    return out;
}

}  // namespace testing_support
