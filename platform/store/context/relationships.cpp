/*
 * Keeps both sides of a relationship in step when one is changed, and works out which objects a
 * to-many holds. A to-one is an id among the object's values. A to-many whose inverse is a to-one
 * is derived from its members' to-ones, so its entry in m_lists is only a copy to be mended; other
 * to-many lists are changes in their own right. The setters write the source first and then its
 * partners, calling markChanged and keepOriginal before a value is replaced and noteChange after
 * it. Deletion follows the delete rules, and list reads climb the parents, each level correcting
 * the answer with its own pending changes.
 */
#include "platform/store/context/relationships.h"

#include "platform/foundation/variant_in_place.h"
#include "platform/store/context/context_parts.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/store_error.h"

#include <QSet>

#include <algorithm>

namespace platform::store::internal {

namespace {

// A property index of -1 turns into the largest size_t and fails the range check, so an unknown
// property reads as a null id, just like an empty value.
ObjectId idAt(const RowValues& values, int index) {
    return size_t(index) < values.size() ? values[size_t(index)].value<ObjectId>() : ObjectId();
}

}  // namespace

// A declared inverse wins. Otherwise, if the destination has one list for sub-entity A and one for
// sub-entity B, both naming `rel` as their inverse, a source of kind B gets the B list. The first
// match is taken; null means there is no other side to keep in step.
const RelationshipDescription* Relationships::inverseFor(const RelationshipDescription* rel,
                                                         const EntityDescription* sourceEntity) const {
    if (rel->inverse()) return rel->inverse();
    if (rel->isToMany()) return nullptr;
    // A to-one without a declared inverse may still be the inverse of to-many
    // relationships of its destination, one per sub-entity of the source.
    for (const EntityDescription* e : rel->destination()->selfAndDescendants())
        for (const RelationshipDescription* r : e->relationships())
            if (r->inverse() == rel && sourceEntity->isKindOf(r->destination())) return r;
    return nullptr;
}

// Edits only the owner's side and never the member's to-one, so the setters can call it without
// looping back. A derived list is mended without marking the owner changed, because the member's
// to-one carries the change; any other list makes the owner an updated object.
void Relationships::addToList(const ObjectId& owner, const RelationshipDescription* rel, const ObjectId& member, bool add) {
    const bool derived = rel->inverse() && !rel->inverse()->isToMany();
    if (derived) {
        // Read from the members' to-one; only a list already read needs mending (a
        // row without an object is mended in place, not made into one for this).
        ManagedObjectPtr object = m.pending.registeredObject(owner);
        Snapshot* row = object ? nullptr : m.pending.rowWithoutObject(owner);
        if (object && object->m_state == ManagedObject::State::Deleted) return;
        // An owner that is still a plain row keeps its lists in the snapshot, and the same code
        // mends either place.
        QHash<int, QList<ObjectId>>* lists = object ? &object->m_lists : row ? &row->lists : nullptr;
        if (!lists || lists->isEmpty()) return;
        const int index = (object ? object->m_entity : row->entity)->propertyIndex(rel->name());
        auto it = lists->find(index);
        if (index < 0 || it == lists->end()) return;
        if (add && !it->contains(member)) it->append(member);
        if (!add) it->removeAll(member);
        return;
    }
    ManagedObjectPtr object = m.pending.objectFor(owner);
    if (!object || object->m_state == ManagedObject::State::Deleted) return;
    const int index = object->m_entity->propertyIndex(rel->name());
    if (index < 0) return;
    QList<ObjectId> list = object->listAt(index);
    // Covers both cases without work: adding a member already there and removing one that is
    // absent. The owner is then not marked changed for nothing.
    if (add == list.contains(member)) return;
    // Must come before the new list is stored, because markChanged copies m_lists as the state to
    // roll back to.
    m.pending.markChanged(object.get());
    if (add) list.append(member);
    else list.removeAll(member);
    object->m_lists.insert(index, list);
    object->noteChange(index);
}

// Sets the to-one and then repairs the other side: the lists of the old and new owner, or the
// partners of a one-to-one. Setting the id it already has changes nothing and marks nothing.
bool Relationships::setToOne(ManagedObject* source, const RelationshipDescription* rel, const ObjectId& target, Error*) {
    // Needed first, since the old target is read from the values and decides who must let go.
    source->ensureLoaded();
    const int index = source->m_entity->propertyIndex(rel->name());
    const ObjectId old = idAt(source->m_values, index);
    if (old == target) return true;
    m.pending.markChanged(source);
    source->keepOriginal(size_t(index));
    // A null target is stored as an empty value, so "no object" has one form in the values.
    source->m_values[size_t(index)] = target.isNull() ? QVariant() : QVariant::fromValue(target);
    source->noteChange(index);
    const RelationshipDescription* inverse = inverseFor(rel, source->m_entity);
    if (!inverse) return true;
    // Moving the source from owner A to owner B takes it out of A's list and adds it to B's; a
    // null id on either side skips that step.
    if (inverse->isToMany()) {
        if (!old.isNull()) addToList(old, inverse, source->m_id, false);
        if (!target.isNull()) addToList(target, inverse, source->m_id, true);
        return true;
    }
    // One-to-one: the old partner lets go, the new one leaves its previous partner.
    auto clear = [&](const ObjectId& id, const RelationshipDescription* r, const ObjectId& expected) {
        ManagedObjectPtr o = m.pending.objectFor(id);
        if (!o || o->m_state == ManagedObject::State::Deleted) return;
        o->ensureLoaded();
        const int i = o->m_entity->propertyIndex(r->name());
        if (i < 0 || idAt(o->m_values, i) != expected) return;
        m.pending.markChanged(o.get());
        o->keepOriginal(size_t(i));
        o->m_values[size_t(i)] = QVariant();
        o->noteChange(i);
    };
    if (!old.isNull()) clear(old, inverse, source->m_id);
    if (!target.isNull()) {
        ManagedObjectPtr n = m.pending.objectFor(target);
        n->ensureLoaded();
        const int i = n->m_entity->propertyIndex(inverse->name());
        const ObjectId previous = idAt(n->m_values, i);
        // The previous partner is on the source's side, so it is cleared through `rel`, while the
        // old target above is cleared through `inverse`. This runs before t2's own value is
        // replaced, from which the previous partner is read.
        if (!previous.isNull() && previous != source->m_id) clear(previous, rel, target);
        if (i >= 0 && previous != source->m_id) {
            m.pending.markChanged(n.get());
            n->keepOriginal(size_t(i));
            n->m_values[size_t(i)] = QVariant::fromValue(source->m_id);
            n->noteChange(i);
        }
    }
    return true;
}

// Lists an entity's to-ones as pairs of property index and inverse, the inverse being null if
// there is none. The result is kept for each entity, so the search in inverseFor runs once. The
// returned reference points into the hash and holds only until another entity is added.
const std::vector<std::pair<size_t, const RelationshipDescription*>>& Relationships::rowInverses(
    const EntityDescription* entity) const {
    // Rows come entity by entity: the last one asked is kept at hand.
    if (entity == m_lastRowEntity) return *m_lastRowInverses;
    auto it = m_rowInverses.find(entity);
    if (it != m_rowInverses.end()) {
        m_lastRowEntity = entity;
        m_lastRowInverses = &*it;
        return *it;
    }
    std::vector<std::pair<size_t, const RelationshipDescription*>> toOnes;
    const auto& properties = entity->properties();
    // Attributes come first among the properties, which makes both the start index and the cast
    // right. With 5 attributes and 8 properties it visits 5, 6 and 7; if 6 is a to-many, the
    // result holds 5 and 7.
    for (size_t i = entity->attributes().size(); i < properties.size(); ++i) {
        const auto* rel = static_cast<const RelationshipDescription*>(properties[i]);
        if (!rel->isToMany()) toOnes.emplace_back(i, inverseFor(rel, entity));
    }
    // Inserting may move the entries kept: the one at hand is this one now.
    const auto inserted = m_rowInverses.insert(entity, std::move(toOnes));
    m_lastRowEntity = entity;
    m_lastRowInverses = &*inserted;
    return *inserted;
}

// Checks a new row's relationship values before it is taken in, and changes nothing. `values`
// needs an entry for every property, since it is indexed without a range check. Empty values and
// null ids pass as not set.
bool Relationships::checkRowRelationships(const EntityDescription* entity, const RowValues& values, Error* error) const {
    const auto& properties = entity->properties();
    for (size_t i = entity->attributes().size(); i < properties.size(); ++i) {
        const auto* rel = static_cast<const RelationshipDescription*>(properties[i]);
        if (!values[i].isValid()) continue;
        if (rel->isToMany()) {
            setError(error,
                     storeError(InvalidValue,
                                QStringLiteral("A new row takes no to-many values (%1.%2).").arg(entity->name(), rel->name())));
            return false;
        }
    }
    for (const auto& [i, inverse] : rowInverses(entity)) {
        const auto* rel = static_cast<const RelationshipDescription*>(properties[i]);
        const QVariant& v = values[i];
        if (!v.isValid()) continue;
        if (!variantHolds<ObjectId>(v) && v.metaType() != QMetaType::fromType<ObjectId>()) {
            setError(error, storeError(InvalidValue,
                                       QStringLiteral("The value for %1.%2 is no object id.").arg(entity->name(), rel->name())));
            return false;
        }
        // Read in place without a copy, which is allowed only because the type was checked just
        // above.
        const auto* id = static_cast<const ObjectId*>(v.constData());
        if (id->isNull()) continue;
        // An id may name a base entity of the object's real one, so only the roots of the two
        // entity trees are compared.
        if (id->entity()->root() != rel->destination()->root()) {
            setError(error, storeError(InvalidValue, QStringLiteral("The object for %1.%2 is no %3.")
                                                         .arg(entity->name(), rel->name(), rel->destination()->name())));
            return false;
        }
        // A one-to-one would have to release the target's previous partner, and rowInserted only
        // adds to lists.
        if (inverse && !inverse->isToMany()) {
            setError(error,
                     storeError(
                         InvalidValue,
                         QStringLiteral("A new row cannot take part in the one-to-one %1.%2.").arg(entity->name(), rel->name())));
            return false;
        }
    }
    return true;
}

// Adds the new id to the lists of the objects its to-ones point at. It does no checks of its own
// and treats each inverse as a list, so it counts on checkRowRelationships having turned
// one-to-one values away.
void Relationships::rowInserted(const ObjectId& id, const RowValues& values) {
    for (const auto& [i, inverse] : rowInverses(id.entity())) {
        if (!inverse) continue;
        const ObjectId target = idAt(values, int(i));
        if (!target.isNull()) addToList(target, inverse, id, true);
    }
}

// Works from the difference between the two lists, so members that stay are not touched. From [a,
// b] to [b, c], a is removed and c is added.
bool Relationships::setToMany(ManagedObject* source, const RelationshipDescription* rel, const QList<ObjectId>& targets, Error*) {
    const int index = source->m_entity->propertyIndex(rel->name());
    const QList<ObjectId> current = source->listAt(index);
    // The comparison includes the order: going from [a, b] to [b, a] is a change of the source,
    // though no member is added or removed.
    if (current == targets) return true;
    QList<ObjectId> removed, added;
    for (const ObjectId& id : current)
        if (!targets.contains(id)) removed << id;
    for (const ObjectId& id : targets)
        if (!current.contains(id)) added << id;
    m.pending.markChanged(source);
    source->m_lists.insert(index, targets);
    source->noteChange(index);
    const RelationshipDescription* inverse = rel->inverse();
    if (!inverse) return true;
    // With lists on both sides, each partner's own list gains or loses the source, and each
    // partner whose list changes becomes an updated object.
    if (inverse->isToMany()) {
        for (const ObjectId& id : removed) addToList(id, inverse, source->m_id, false);
        for (const ObjectId& id : added) addToList(id, inverse, source->m_id, true);
        return true;
    }
    for (const ObjectId& id : removed) {
        ManagedObjectPtr o = m.pending.objectFor(id);
        if (!o || o->m_state == ManagedObject::State::Deleted) continue;
        o->ensureLoaded();
        const int i = o->m_entity->propertyIndex(inverse->name());
        // A member whose to-one no longer points at the source belongs to another owner by now and
        // must not be cleared.
        if (i < 0 || idAt(o->m_values, i) != source->m_id) continue;
        m.pending.markChanged(o.get());
        o->keepOriginal(size_t(i));
        o->m_values[size_t(i)] = QVariant();
        o->noteChange(i);
    }
    for (const ObjectId& id : added) {
        ManagedObjectPtr o = m.pending.objectFor(id);
        if (!o || o->m_state == ManagedObject::State::Deleted) continue;
        o->ensureLoaded();
        const int i = o->m_entity->propertyIndex(inverse->name());
        if (i < 0) continue;
        // Read before the to-one is overwritten below, because it names the owner whose list the
        // member has to leave.
        const ObjectId previous = idAt(o->m_values, i);
        if (previous == source->m_id) continue;
        if (!previous.isNull())
            if (const RelationshipDescription* back = inverseFor(inverse, o->m_entity)) addToList(previous, back, o->m_id, false);
        m.pending.markChanged(o.get());
        o->keepOriginal(size_t(i));
        o->m_values[size_t(i)] = QVariant::fromValue(source->m_id);
        o->noteChange(i);
    }
    return true;
}

// Works in passes: collect what cascades, check Deny, detach the objects that stay, then mark. A
// Deny therefore refuses before any pass has changed a relationship. Deleting an object that is
// already deleted succeeds without further work.
bool Relationships::deleteObject(const ManagedObjectPtr& object, Error* error) {
    if (!object || object->m_context != &m.front) {
        setError(error, storeError(InvalidValue, QStringLiteral("The object is not in this context.")));
        return false;
    }
    if (object->m_state == ManagedObject::State::Deleted) return true;

    // The object and everything its cascade rules take along.
    std::vector<ManagedObjectPtr> doomed;
    QSet<ObjectId> seen;
    auto targetsOf = [](ManagedObject* o, const RelationshipDescription* r) {
        const int i = o->m_entity->propertyIndex(r->name());
        if (r->isToMany()) return o->listAt(i);
        const ObjectId id = idAt(o->m_values, i);
        return id.isNull() ? QList<ObjectId>() : QList<ObjectId>{id};
    };
    // An explicit stack with `seen` ends on cycles: if a cascades to b and b back to a, the second
    // visit to a is skipped. Null targets and objects already deleted are dropped at the same
    // place.
    std::vector<ManagedObjectPtr> stack{object};
    while (!stack.empty()) {
        ManagedObjectPtr o = stack.back();
        stack.pop_back();
        if (!o || seen.contains(o->m_id) || o->m_state == ManagedObject::State::Deleted) continue;
        seen.insert(o->m_id);
        // targetsOf reads to-ones straight from the values, so they must be loaded before this
        // pass and the later ones use them.
        o->ensureLoaded();
        doomed.push_back(o);
        for (const RelationshipDescription* r : o->m_entity->relationships())
            if (r->deleteRule() == DeleteRule::Cascade)
                for (const ObjectId& id : targetsOf(o.get(), r)) stack.push_back(m.pending.objectFor(id));
    }
    for (const ManagedObjectPtr& o : doomed) {
        for (const RelationshipDescription* r : o->m_entity->relationships()) {
            if (r->deleteRule() != DeleteRule::Deny) continue;
            for (const ObjectId& id : targetsOf(o.get(), r)) {
                // A target that is deleted in the same call does not block; only one that would
                // stay behind does.
                if (seen.contains(id)) continue;
                setError(error, storeError(InvalidValue, QStringLiteral("The %1 cannot be deleted while its %2 has objects.")
                                                             .arg(o->m_entity->name(), r->name())));
                return false;
            }
        }
    }
    for (const ManagedObjectPtr& o : doomed) {
        for (const RelationshipDescription* r : o->m_entity->relationships()) {
            if (r->deleteRule() != DeleteRule::Nullify) continue;
            const RelationshipDescription* inverse = inverseFor(r, o->m_entity);
            if (!inverse) continue;
            for (const ObjectId& id : targetsOf(o.get(), r)) {
                // Objects going away together keep their links to each other; only those that stay
                // need their side cleared.
                if (seen.contains(id)) continue;
                if (inverse->isToMany()) {
                    addToList(id, inverse, o->m_id, false);
                    continue;
                }
                ManagedObjectPtr t = m.pending.objectFor(id);
                if (!t) continue;
                t->ensureLoaded();
                const int i = t->m_entity->propertyIndex(inverse->name());
                // The target may point at another object by now, and that link must stay.
                if (i < 0 || idAt(t->m_values, i) != o->m_id) continue;
                m.pending.markChanged(t.get());
                t->keepOriginal(size_t(i));
                t->m_values[size_t(i)] = QVariant();
                t->noteChange(i);
            }
        }
    }
    // Marked only at the end, because the passes above still read the doomed objects'
    // relationships. Marking forgets an inserted object and makes relatedIdsInChain leave out a
    // deleted one.
    for (const ManagedObjectPtr& o : doomed) m.pending.markDeleted(o);
    return true;
}

// Gives the members as this context sees them. A list that is not derived is replaced as a whole
// by a pending one; a derived list starts from the parent's answer and is corrected below. No
// value means that the read failed, which differs from an empty list.
std::optional<QList<ObjectId>> Relationships::relatedIdsInChain(const ObjectId& source, const RelationshipDescription* rel,
                                                                Error* error) {
    const ManagedObjectPtr pending = [&] {
        ManagedObjectPtr o = m.pending.registered(source);
        return o && o->m_state != ManagedObject::State::Unchanged ? o : nullptr;
    }();
    const bool insertedHere = pending && pending->m_state == ManagedObject::State::Inserted;
    const RelationshipDescription* inverse = rel->inverse();
    const bool derived = inverse && !inverse->isToMany();
    if (!derived && pending) {
        const int index = pending->m_entity->propertyIndex(rel->name());
        // An inserted object has nothing further up to ask, so without a list of its own the
        // answer is an empty one.
        if (pending->m_lists.contains(index) || insertedHere) return pending->m_lists.value(index);
    }
    std::optional<QList<ObjectId>> base;
    if (insertedHere) base = QList<ObjectId>();
    else if (m.writer && source.isTemporary()) base = QList<ObjectId>();
    else if (m.writer) {
        if (SqliteStore* store = m.writer->store(error)) base = store->relatedIds(source, rel, error);
    } else m.parent->front.performAndWait([&] { base = m.parent->relationships.relatedIdsInChain(source, rel, error); });
    if (!base) return std::nullopt;
    QList<ObjectId> ids = std::move(*base);
    // The level above does not know of deletions pending here, so those members are taken out at
    // this level.
    ids.removeIf([&](const ObjectId& id) { return m.pending.isDeletedHere(id); });
    if (!derived) return ids;
    // Membership follows the members' to-one as this context has it.
    for (const auto* set : {&m.pending.inserted(), &m.pending.updated()}) {
        for (const ManagedObjectPtr& o : *set) {
            if (!o->m_entity->isKindOf(rel->destination())) continue;
            const int i = o->m_entity->propertyIndex(inverse->name());
            if (i < 0) continue;
            // Changed as a fault, not in this to-one: as the parent has it.
            if (o->m_fault && std::find(o->m_changed.begin(), o->m_changed.end(), i) == o->m_changed.end()) continue;
            // Suppose the parent gave [a, b], and here a now points elsewhere while c points at
            // the source. Then a is removed and c is appended, which gives [b, c].
            if (idAt(o->m_values, i) == source) {
                if (!ids.contains(o->m_id)) ids << o->m_id;
            } else {
                ids.removeAll(o->m_id);
            }
        }
    }
    return ids;
}

}  // namespace platform::store::internal
