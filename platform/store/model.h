#pragma once
// The object model: entities with attributes, relationships and parent entities,
// loaded from a JSON model file (format in docs/object-store.md). A loaded model is
// immutable and shared; descriptions are addressed by pointer for its lifetime.

#include "platform/foundation/error.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace platform::store {

class EntityDescription;
class ManagedObjectModel;

enum class AttributeType { Undefined, String, Integer, Boolean, Decimal, Double, Date, Bytes };

QString attributeTypeName(AttributeType type);
// Undefined for an unknown name.
AttributeType attributeTypeFromName(const QString& name);

enum class DeleteRule { Nullify, Cascade, Deny, NoAction };

class PropertyDescription {
public:
    virtual ~PropertyDescription() = default;
    const QString& name() const { return m_name; }
    // The entity that declares the property (sub-entities inherit it).
    const EntityDescription* entity() const { return m_entity; }
    virtual bool isRelationship() const = 0;
    // The name the property had in the previous model version, when it was renamed
    // (migration carries its values over); empty otherwise.
    const QString& renamedFrom() const { return m_renamedFrom; }

protected:
    QString m_name, m_renamedFrom;
    const EntityDescription* m_entity = nullptr;
    friend class ManagedObjectModel;
};

class AttributeDescription final : public PropertyDescription {
public:
    bool isRelationship() const override { return false; }
    AttributeType type() const { return m_type; }
    // The value new objects start with; invalid when none.
    const QVariant& defaultValue() const { return m_default; }

private:
    AttributeType m_type = AttributeType::Undefined;
    QVariant m_default;
    friend class ManagedObjectModel;
};

class RelationshipDescription final : public PropertyDescription {
public:
    bool isRelationship() const override { return true; }
    const EntityDescription* destination() const { return m_destination; }
    bool isToMany() const { return m_toMany; }
    // The declared inverse, or for a to-one without a declared inverse, none. A to-one
    // of an abstract parent may serve as inverse of several to-many relationships.
    const RelationshipDescription* inverse() const { return m_inverse; }
    DeleteRule deleteRule() const { return m_deleteRule; }

private:
    const EntityDescription* m_destination = nullptr;
    const RelationshipDescription* m_inverse = nullptr;
    bool m_toMany = false;
    DeleteRule m_deleteRule = DeleteRule::Nullify;
    QString m_destinationName, m_inverseName;
    friend class ManagedObjectModel;
};

class EntityDescription {
public:
    const QString& name() const { return m_name; }
    // The entity's name in the previous model version, when it was renamed; empty otherwise.
    const QString& renamedFrom() const { return m_renamedFrom; }
    bool isAbstract() const { return m_abstract; }
    const EntityDescription* parent() const { return m_parent; }
    const EntityDescription* root() const;
    const std::vector<const EntityDescription*>& subentities() const { return m_subentities; }
    // This entity and every entity below it, this one first.
    // The entity first, then its sub-entities level by level (made with the model).
    const std::vector<const EntityDescription*>& selfAndDescendants() const { return m_selfAndDescendants; }
    // True when this entity is `other` or one of its sub-entities.
    bool isKindOf(const EntityDescription* other) const;
    const ManagedObjectModel* model() const { return m_model; }

    // Every property, inherited ones first: attributes, then relationships. The order
    // is the layout of the store's row values.
    const std::vector<const PropertyDescription*>& properties() const { return m_properties; }
    const std::vector<const AttributeDescription*>& attributes() const { return m_attributes; }
    const std::vector<const RelationshipDescription*>& relationships() const { return m_relationships; }
    const PropertyDescription* property(const QString& name) const;
    const AttributeDescription* attribute(const QString& name) const;
    const RelationshipDescription* relationship(const QString& name) const;
    // The kind of the named attribute; Undefined when the entity has no such attribute.
    AttributeType attributeType(const QString& name) const {
        const AttributeDescription* a = attribute(name);
        return a ? a->type() : AttributeType::Undefined;
    }
    // Index into properties(), or -1. Read for every value set or read by key, so
    // entities of up to 96 properties (all of ours) are searched by length and text,
    // which beats hashing the key several times over; a key text met again (keys
    // are mostly literals) finds its index at once.
    int propertyIndex(const QString& name) const;

private:
    void collectSelfAndDescendants();

    QString m_name, m_parentName, m_renamedFrom;
    bool m_abstract = false;
    const EntityDescription* m_parent = nullptr;
    const ManagedObjectModel* m_model = nullptr;
    std::vector<const EntityDescription*> m_subentities;
    std::vector<const EntityDescription*> m_selfAndDescendants;
    std::vector<std::unique_ptr<PropertyDescription>> m_declared;
    std::vector<const PropertyDescription*> m_properties;
    std::vector<const AttributeDescription*> m_attributes;
    std::vector<const RelationshipDescription*> m_relationships;
    QHash<QString, int> m_propertyIndex;
    friend class ManagedObjectModel;
};

class ManagedObjectModel {
public:
    // The model file "<versionName>.json" in the resource folder's "model" folder.
    static std::shared_ptr<const ManagedObjectModel> loadVersion(const QString& versionName, Error* error);
    static std::shared_ptr<const ManagedObjectModel> loadFile(const QString& path, Error* error);
    // `origin` names the source in error texts.
    static std::shared_ptr<const ManagedObjectModel> fromJson(const QByteArray& json, const QString& origin, Error* error);

    const QString& name() const { return m_name; }
    const QString& versionName() const { return m_version; }
    // Entities in file order.
    const std::vector<const EntityDescription*>& entities() const { return m_entityList; }
    const EntityDescription* entity(const QString& name) const;

private:
    QString m_name, m_version;
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
    std::vector<const EntityDescription*> m_entityList;
    QHash<QString, const EntityDescription*> m_byName;
    const quint64 m_serial = nextSerial();  // never 0, unique in the process
    static quint64 nextSerial();
};

}  // namespace platform::store
