/*
 * Turns the JSON text of a model file into a linked graph of entity and property descriptions, and
 * answers look-ups by name on it. Loading by version goes through loading by path to fromJson,
 * which makes the descriptions first and then links parents, property lists, destinations and
 * inverses in passes, each relying on the ones before. The first broken rule ends the load with an
 * error and a null model, so callers get either a fully linked graph or none. Look-ups share one
 * small cache per thread, so they need no lock, and each hit is verified before use.
 */
#include "platform/store/model.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/date.h"
#include "platform/store/decimal_text.h"
#include "platform/store/store_error.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <functional>

namespace platform::store {

namespace {

// Serves both directions, type to name and name to type. Undefined has no row, so a model file
// that spells out "undefined" as a type is refused like any unknown name.
const QList<QPair<QString, AttributeType>>& typeNames() {
    static const QList<QPair<QString, AttributeType>> names = {
        {"string", AttributeType::String},   {"integer", AttributeType::Integer}, {"boolean", AttributeType::Boolean},
        {"decimal", AttributeType::Decimal}, {"double", AttributeType::Double},   {"date", AttributeType::Date},
        {"bytes", AttributeType::Bytes},
    };
    return names;
}

// The leading letter is required, so an empty name fails too. That is how fromJson catches an
// entity or property whose "name" key is missing, because toString then gives an empty string.
bool isIdentifier(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

bool isReserved(const QString& name) {
    // Only "self" is compared without regard to case: "Self" and "SELF" are reserved, while
    // "Entity" is a usable property name.
    return name == QLatin1String("entity") || name == QLatin1String("objectID") ||
           name.compare(QLatin1String("self"), Qt::CaseInsensitive) == 0;
}

// Reads a JSON default into the value kind of the attribute; invalid when it does not fit.
std::optional<QVariant> defaultFromJson(AttributeType type, const QJsonValue& v) {
    // No default is a success holding an invalid QVariant. The empty optional is kept for a
    // default of the wrong kind, and the caller refuses the model on it.
    if (v.isUndefined() || v.isNull()) return QVariant();
    switch (type) {
        case AttributeType::String:
            if (v.isString()) return QVariant(v.toString());
            break;
        case AttributeType::Integer:
            // JSON numbers are read as doubles, so a whole number is recognised by surviving the
            // trip through qint64: 3.0 gives 3 and is taken, 2.5 gives 2, differs, and falls
            // through to the refusal.
            if (v.isDouble() && v.toDouble() == double(qint64(v.toDouble()))) return QVariant(qint64(v.toDouble()));
            break;
        case AttributeType::Boolean:
            if (v.isBool()) return QVariant(v.toBool());
            break;
        case AttributeType::Decimal: {
            const Decimal d = v.isString() ? Decimal::fromString(v.toString()) : Decimal::fromDouble(v.toDouble());
            if ((v.isString() || v.isDouble()) && !d.isNaN()) return QVariant::fromValue(d);
            break;
        }
        case AttributeType::Double:
            if (v.isDouble()) return QVariant(v.toDouble());
            break;
        case AttributeType::Date:
            if (v.isDouble()) return QVariant::fromValue(Date::fromReferenceSeconds(v.toDouble()));
            break;
        // Bytes attributes end here: no JSON value is accepted as their default, so only a missing
        // or null one passes.
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace

QString attributeTypeName(AttributeType type) {
    for (const auto& [name, t] : typeNames())
        if (t == type) return name;
    return QStringLiteral("undefined");
}

AttributeType attributeTypeFromName(const QString& name) {
    for (const auto& [n, t] : typeNames())
        if (n == name) return t;
    return AttributeType::Undefined;
}

const EntityDescription* EntityDescription::root() const {
    // The climb ends because loading refuses parent cycles. An entity without a parent is its own
    // root.
    const EntityDescription* e = this;
    while (e->m_parent) e = e->m_parent;
    return e;
}

void EntityDescription::collectSelfAndDescendants() {
    m_selfAndDescendants = {this};
    // The list serves as its own queue: entities appended here are visited later by the same loop,
    // which yields level order. With A over B and C, and B over D, it grows from A to A, B, C and
    // then A, B, C, D. The size is read anew on each turn and access is by index, since push_back
    // may move the elements.
    for (size_t i = 0; i < m_selfAndDescendants.size(); ++i)
        for (const EntityDescription* sub : m_selfAndDescendants[i]->m_subentities) m_selfAndDescendants.push_back(sub);
}

bool EntityDescription::isKindOf(const EntityDescription* other) const {
    for (const EntityDescription* e = this; e; e = e->m_parent)
        if (e == other) return true;
    return false;
}

namespace {

// The last look-ups of this thread by the address of the key's text: an import sets
// the same few literal keys millions of times. A hit is checked against the found
// name, so a text at a reused address is never taken for another.
struct RecentLookup {
    const void* owner = nullptr;
    quint64 serial = 0;  // the model's for an entity, none for a property
    // Compared as an address and not read through, since the string it belonged to may be gone.
    const QChar* text = nullptr;
    qsizetype size = -1;
    // For an entity look-up the EntityDescription; for a property look-up the index in
    // properties() stored as a pointer value, so index 0 is a null pointer and null does not mean
    // a miss.
    const void* found = nullptr;
};

RecentLookup& recentLookup(const void* owner, const QString& name) {
    constexpr size_t kSlots = 256;
    thread_local RecentLookup recent[kSlots];
    // Each key has exactly one slot, and a later key that lands there overwrites it. Text at
    // 0x1010 gives 0x202 and an owner at 0x2000 gives 0x100; their XOR is 0x302, or 770, which is
    // slot 2. Callers must compare all stored fields before they use the result.
    const size_t slot = ((quintptr(name.constData()) >> 3) ^ (quintptr(owner) >> 5)) % kSlots;
    return recent[slot];
}

}  // namespace

int EntityDescription::propertyIndex(const QString& name) const {
    RecentLookup& recent = recentLookup(this, name);
    if (recent.owner == this && recent.serial == 0 && recent.text == name.constData() && recent.size == name.size()) {
        const size_t i = size_t(quintptr(recent.found));
        // The owner's address may have belonged to an earlier entity with more properties, so the
        // stored index is checked against the range before the name is compared. Storing an index
        // and not a pointer means a stale entry is never followed into freed memory.
        if (i < m_properties.size() && QStringView(m_properties[i]->name()) == QStringView(name)) return int(i);
    }
    int index = -1;
    if (m_properties.size() > 96) {
        index = m_propertyIndex.value(name, -1);
    } else {
        const qsizetype n = name.size();
        for (size_t i = 0; i < m_properties.size(); ++i) {
            const QString& candidate = m_properties[i]->name();
            if (candidate.size() == n && QStringView(candidate) == QStringView(name)) {
                index = int(i);
                break;
            }
        }
    }
    // Only names that were found are remembered. An unknown name is searched for in full each
    // time.
    if (index >= 0) recent = {this, 0, name.constData(), name.size(), reinterpret_cast<const void*>(quintptr(index))};
    return index;
}

const EntityDescription* ManagedObjectModel::entity(const QString& name) const {
    RecentLookup& recent = recentLookup(this, name);
    // The serial tells this model from an earlier one at the same address, whose
    // entities are gone.
    if (recent.owner == this && recent.serial == m_serial && recent.text == name.constData() && recent.size == name.size()) {
        const auto* found = static_cast<const EntityDescription*>(recent.found);
        // The matching serial shows that the entity belongs to this living model, so it may be
        // read. The name still has to be compared: a freed "Order" and a new "Store" can share
        // both address and length.
        if (found->name() == name) return found;
    }
    const EntityDescription* found = m_byName.value(name);
    if (found) recent = {this, m_serial, name.constData(), name.size(), found};
    return found;
}

quint64 ManagedObjectModel::nextSerial() {
    static std::atomic<quint64> next{1};
    // Relaxed order is enough, because only the uniqueness of the number matters and no other data
    // is published through it.
    return next.fetch_add(1, std::memory_order_relaxed);
}

const PropertyDescription* EntityDescription::property(const QString& name) const {
    const int i = propertyIndex(name);
    return i < 0 ? nullptr : m_properties[size_t(i)];
}

const AttributeDescription* EntityDescription::attribute(const QString& name) const {
    const PropertyDescription* p = property(name);
    // isRelationship() tells the two final subclasses apart, which is what makes the static_cast
    // here and in relationship() valid. A name of the other kind answers null, just like an
    // unknown name.
    return p && !p->isRelationship() ? static_cast<const AttributeDescription*>(p) : nullptr;
}

const RelationshipDescription* EntityDescription::relationship(const QString& name) const {
    const PropertyDescription* p = property(name);
    return p && p->isRelationship() ? static_cast<const RelationshipDescription*>(p) : nullptr;
}

std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::loadVersion(const QString& versionName, Error* error) {
    return loadFile(pathInResources(QStringLiteral("model/") + versionName + QStringLiteral(".json")), error);
}

std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::loadFile(const QString& path, Error* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Error e = storeError(ModelFileUnreadable, QStringLiteral("The model file could not be read."), file.errorString());
        e.userInfo().insert(Error::kFilePathKey, path);
        setError(error, e);
        return nullptr;
    }
    return fromJson(file.readAll(), path, error);
}

std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::fromJson(const QByteArray& json, const QString& origin,
                                                                       Error* error) {
    // Returns a typed null so that each check can report and leave in one statement. The
    // half-built model is released with the local shared pointer.
    auto fail = [&](const QString& reason) {
        setError(error, storeError(ModelInvalid, QStringLiteral("The model %1 is not valid.").arg(origin), reason));
        return std::shared_ptr<const ManagedObjectModel>();
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) return fail(QStringLiteral("Not a JSON object: %1").arg(parseError.errorString()));
    const QJsonObject top = doc.object();

    auto model = std::make_shared<ManagedObjectModel>();
    model->m_name = top.value("name").toString();
    model->m_version = top.value("version").toString();
    if (model->m_version.isEmpty()) return fail(QStringLiteral("The model names no version."));
    if (!top.value("entities").isArray()) return fail(QStringLiteral("The model has no entity list."));

    // Pass 1: entities and their declared properties.
    for (const QJsonValue& ev : top.value("entities").toArray()) {
        const QJsonObject eo = ev.toObject();
        auto entity = std::make_unique<EntityDescription>();
        entity->m_name = eo.value("name").toString();
        entity->m_parentName = eo.value("parent").toString();
        entity->m_abstract = eo.value("abstract").toBool(false);
        entity->m_renamedFrom = eo.value("renamedFrom").toString();
        // A plain back pointer that does not keep the model alive: descriptions are valid only
        // while someone holds the model.
        entity->m_model = model.get();
        if (!isIdentifier(entity->m_name)) return fail(QStringLiteral("Bad entity name \"%1\".").arg(entity->m_name));
        if (!entity->m_renamedFrom.isEmpty() && !isIdentifier(entity->m_renamedFrom))
            return fail(
                QStringLiteral("Entity %1 was renamed from the bad name \"%2\".").arg(entity->m_name, entity->m_renamedFrom));
        if (model->m_byName.contains(entity->m_name))
            return fail(QStringLiteral("Entity %1 is declared twice.").arg(entity->m_name));
        for (const QJsonValue& av : eo.value("attributes").toArray()) {
            const QJsonObject ao = av.toObject();
            auto attr = std::make_unique<AttributeDescription>();
            attr->m_name = ao.value("name").toString();
            attr->m_renamedFrom = ao.value("renamedFrom").toString();
            attr->m_entity = entity.get();
            const QString typeName = ao.value("type").toString();
            attr->m_type = attributeTypeFromName(typeName);
            if (attr->m_type == AttributeType::Undefined)
                return fail(
                    QStringLiteral("Attribute %1.%2 has the unknown type \"%3\".").arg(entity->m_name, attr->m_name, typeName));
            const auto def = defaultFromJson(attr->m_type, ao.value("default"));
            if (!def)
                return fail(QStringLiteral("Attribute %1.%2 has a default of the wrong kind.").arg(entity->m_name, attr->m_name));
            attr->m_default = *def;
            entity->m_declared.push_back(std::move(attr));
        }
        for (const QJsonValue& rv : eo.value("relationships").toArray()) {
            const QJsonObject ro = rv.toObject();
            auto rel = std::make_unique<RelationshipDescription>();
            rel->m_name = ro.value("name").toString();
            rel->m_renamedFrom = ro.value("renamedFrom").toString();
            rel->m_entity = entity.get();
            rel->m_destinationName = ro.value("destination").toString();
            rel->m_inverseName = ro.value("inverse").toString();
            rel->m_toMany = ro.value("toMany").toBool(false);
            // A rule that is missing or not a string counts as nullify; only a string that matches
            // none of the four names is refused.
            const QString rule = ro.value("deleteRule").toString(QStringLiteral("nullify"));
            if (rule == "nullify") rel->m_deleteRule = DeleteRule::Nullify;
            else if (rule == "cascade") rel->m_deleteRule = DeleteRule::Cascade;
            else if (rule == "deny") rel->m_deleteRule = DeleteRule::Deny;
            else if (rule == "noAction") rel->m_deleteRule = DeleteRule::NoAction;
            else
                return fail(QStringLiteral("Relationship %1.%2 has the unknown delete rule \"%3\".")
                                .arg(entity->m_name, rel->m_name, rule));
            entity->m_declared.push_back(std::move(rel));
        }
        for (const auto& p : entity->m_declared) {
            if (!isIdentifier(p->m_name) || isReserved(p->m_name))
                return fail(QStringLiteral("Entity %1 has a property with the bad or reserved name \"%2\".")
                                .arg(entity->m_name, p->m_name));
            if (!p->m_renamedFrom.isEmpty() && !isIdentifier(p->m_renamedFrom))
                return fail(QStringLiteral("Property %1.%2 was renamed from the bad name \"%3\".")
                                .arg(entity->m_name, p->m_name, p->m_renamedFrom));
        }
        // The raw pointers stay valid after the move below, since the entity lives on the heap and
        // only its owner changes place.
        model->m_byName.insert(entity->m_name, entity.get());
        model->m_entityList.push_back(entity.get());
        model->m_entities.push_back(std::move(entity));
    }

    // Pass 2: parents, with cycle detection.
    for (auto& entity : model->m_entities) {
        // Parents are resolved after all entities are registered, so a child may stand before its
        // parent in the file.
        if (entity->m_parentName.isEmpty()) continue;
        const EntityDescription* parent = model->m_byName.value(entity->m_parentName);
        if (!parent)
            return fail(QStringLiteral("Entity %1 names the unknown parent %2.").arg(entity->m_name, entity->m_parentName));
        entity->m_parent = parent;
    }
    for (auto& entity : model->m_entities) {
        // Each climb to the root has its own set. If A names B and B names A, the climb from A
        // sees A, B and A again, and fails. This must come before pass 3, whose recursion into
        // parents would not end on a cycle.
        QSet<const EntityDescription*> seen;
        for (const EntityDescription* e = entity.get(); e; e = e->m_parent) {
            if (seen.contains(e)) return fail(QStringLiteral("The parents of entity %1 form a cycle.").arg(entity->m_name));
            seen.insert(e);
        }
        if (entity->m_parent) const_cast<EntityDescription*>(entity->m_parent)->m_subentities.push_back(entity.get());
    }

    // Pass 3: property lists, inherited first (attributes, then relationships).
    std::function<bool(EntityDescription*)> build = [&](EntityDescription* e) {
        // A filled list marks an entity as done. One without any properties stays empty and may be
        // built again, which gives the same empty result.
        if (!e->m_properties.empty()) return true;
        std::vector<const AttributeDescription*> attrs;
        std::vector<const RelationshipDescription*> rels;
        if (e->m_parent) {
            auto* parent = const_cast<EntityDescription*>(e->m_parent);
            if (parent->m_properties.empty() && !build(parent)) return false;
            // Copying the parent's two lists keeps attributes ahead of relationships at every
            // level. If a parent has attribute a and relationship r, and its child adds attribute
            // b, the parent's order is a, r and the child's is a, b, r. So r is at index 1 in one
            // and 2 in the other: an index holds only for the entity it was asked of.
            attrs = parent->m_attributes;
            rels = parent->m_relationships;
        }
        QSet<QString> names;
        for (auto* a : attrs) names.insert(a->name());
        for (auto* r : rels) names.insert(r->name());
        for (const auto& p : e->m_declared) {
            if (names.contains(p->m_name)) return false;
            names.insert(p->m_name);
            if (p->isRelationship()) rels.push_back(static_cast<const RelationshipDescription*>(p.get()));
            else attrs.push_back(static_cast<const AttributeDescription*>(p.get()));
        }
        e->m_attributes = attrs;
        e->m_relationships = rels;
        e->m_properties.clear();
        for (auto* a : attrs) e->m_properties.push_back(a);
        for (auto* r : rels) e->m_properties.push_back(r);
        e->m_propertyIndex.clear();
        for (size_t i = 0; i < e->m_properties.size(); ++i) e->m_propertyIndex.insert(e->m_properties[i]->name(), int(i));
        return true;
    };
    for (auto& entity : model->m_entities) {
        if (!entity->m_properties.empty()) continue;
        if (!build(entity.get()))
            return fail(
                QStringLiteral("Entity %1 declares a property twice or redeclares an inherited one.").arg(entity->m_name));
    }

    // Pass 4: destinations and inverses.
    for (auto& entity : model->m_entities) {
        for (auto& p : entity->m_declared) {
            if (!p->isRelationship()) continue;
            auto* rel = static_cast<RelationshipDescription*>(p.get());
            // All destinations are set in a loop of their own, because the inverse check below
            // reads the destination of relationships that may belong to later entities.
            rel->m_destination = model->m_byName.value(rel->m_destinationName);
            if (!rel->m_destination)
                return fail(QStringLiteral("Relationship %1.%2 names the unknown destination \"%3\".")
                                .arg(entity->m_name, rel->m_name, rel->m_destinationName));
        }
    }
    for (auto& entity : model->m_entities) {
        for (auto& p : entity->m_declared) {
            if (!p->isRelationship()) continue;
            auto* rel = static_cast<RelationshipDescription*>(p.get());
            if (rel->m_inverseName.isEmpty()) continue;
            const QString where = entity->m_name + "." + rel->m_name;
            // Searches the property lists from pass 3, so an inverse that the destination inherits
            // from a parent is found as well.
            const RelationshipDescription* inv = rel->m_destination->relationship(rel->m_inverseName);
            if (!inv)
                return fail(QStringLiteral("The inverse %1 of %2 is no relationship of %3.")
                                .arg(rel->m_inverseName, where, rel->m_destination->name()));
            // The inverse may lead to a parent of this entity. An Invoice under Document can have
            // lines whose inverse points to Document.
            if (!entity->isKindOf(inv->m_destination))
                return fail(QStringLiteral("The inverse %1 of %2 does not lead back to %3.")
                                .arg(rel->m_inverseName, where, entity->m_name));
            // An inverse that names nothing back is accepted only for a to-many answered by a
            // to-one, which lets several to-many relationships share that to-one. Its own
            // inverse() then stays null, so the link can be followed from the to-many side only.
            if (inv->m_inverseName.isEmpty()) {
                if (!rel->m_toMany || inv->m_toMany)
                    return fail(QStringLiteral("The inverse %1 of %2 does not name %2 back.").arg(rel->m_inverseName, where));
            } else if (inv->m_inverseName != rel->m_name) {
                return fail(
                    QStringLiteral("The inverses of %1 and %2.%3 disagree.").arg(where, rel->m_destination->name(), inv->m_name));
            }
            rel->m_inverse = inv;
        }
    }
    // Needs the sub-entity lists of the whole model, which pass 2 has completed by now.
    for (auto& entity : model->m_entities) entity->collectSelfAndDescendants();
    return model;
}

}  // namespace platform::store
