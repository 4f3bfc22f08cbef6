/*
 * Three of the four public fetches share one path. fetchMerged picks the predicate's to-one
 * prefixes, and fetchLayer climbs parent by parent to the root, gathering pending ids on the way
 * up and running the store query at the top. As the calls return, each context with pending
 * changes lays them over the rows, so the context nearest the caller has the last word. The
 * overlaid flag tells fetchMerged whether it must still test, sort and cut the rows. The
 * dictionary fetch climbs the same chain but lays nothing over the result.
 */
#include "platform/store/context/fetch_overlay.h"

#include "platform/store/context/context_parts.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/predicate_evaluator.h"
#include "platform/store/store_error.h"

#include <algorithm>
#include <functional>

namespace platform::store::internal {

namespace {

// Without subentities only the exact entity passes, so a pending object of a subentity stays out
// of such a fetch.
bool entityMatches(const EntityDescription* e, const EntityDescription* wanted, bool withSubentities) {
    return withSubentities ? e->isKindOf(wanted) : e == wanted;
}

// The keys a predicate reads of the object it tests (the first step of each key path).
void addOverlayExpressionKeys(const ExpressionNode* e, QSet<QString>* keys) {
    // For the path "owner.name" only "owner" is kept, because the keys are compared with the
    // object's own changed properties, and a change to the owner's name is not among those.
    // Operands are walked too, so paths inside nested expressions count.
    if (!e) return;
    if (e->kind == ExpressionNode::Kind::KeyPath && !e->keyPath.isEmpty()) keys->insert(e->keyPath.first());
    for (const ExpressionPtr& operand : e->operands) addOverlayExpressionKeys(operand.get(), keys);
}

// Children and both sides may be null, and the null checks here and in the expression walk end the
// recursion.
void addOverlayPredicateKeys(const PredicateNode* p, QSet<QString>* keys) {
    if (!p) return;
    for (const PredicatePtr& child : p->children) addOverlayPredicateKeys(child.get(), keys);
    addOverlayExpressionKeys(p->left.get(), keys);
    addOverlayExpressionKeys(p->right.get(), keys);
}

}  // namespace

// hasValues, not an empty value list, tells a row read by id alone; for such a row null is handed
// on in place of values.
ManagedObjectPtr FetchOverlay::objectFromRow(Row& row) {
    return m.pending.objectWithValues(row.id, row.entity, row.hasValues ? &row.values : nullptr);
}

// Returns this context's view of the matching rows, or nothing after an error. pendingBelow says
// that a descendant has pending changes in the entity's hierarchy, which the root must know before
// it queries. related is null when the predicate has no to-one prefix to follow.
std::optional<FetchOverlay::LayerResult> FetchOverlay::fetchLayer(const FetchRequest& request, bool pendingBelow, bool needValues,
                                                                  RelatedPending* related, Error* error) {
    const EntityDescription* entity = m.front.model().entity(request.entityName);
    if (!entity) {
        setError(error, storeError(InvalidFetchRequest,
                                   QStringLiteral("The fetch names the unknown entity \"%1\".").arg(request.entityName)));
        return std::nullopt;
    }
    // Asked of the root entity, so pending changes anywhere in the hierarchy count, not just those
    // of the fetched entity. Related ids are compared by root entity as well, since a pending
    // object may belong to a subentity of the relationship's destination.
    const bool mine = m.pending.hasPendingIn(entity->root());
    if (related) {
        // Changed and deleted objects on a predicate's path; an inserted one can only
        // be reached from objects that changed to point at it.
        for (const auto* set : {&m.pending.updated(), &m.pending.deleted()})
            for (auto it = set->keyBegin(); it != set->keyEnd(); ++it)
                for (const auto& prefix : related->prefixes)
                    if (it->entity()->root() == prefix.second) related->ids[prefix.second].insert(*it);
    }
    // The related ids must be complete before this point: the root reads them at once to decide
    // how to query, and a parent adds its own before going further up.
    std::optional<LayerResult> result;
    if (m.writer) {
        FetchRequest sent = request;
        LayerResult r;
        r.overlaid = pendingBelow || mine || (related && !related->ids.isEmpty());
        if (r.overlaid) {
            // Pending changes decide order and limits later; the store gives every match.
            sent.fetchLimit = 0;
            // With saved rows A to D, an offset of 2 and A deleted in a context, the right answer
            // is D alone. Had the store skipped first, C and D would come back.
            sent.fetchOffset = 0;
            sent.sortDescriptors.clear();
            // A count request becomes a row request here too, since a number from the store could
            // not be corrected for pending inserts, changes and deletes.
            sent.resultType = needValues ? FetchResultType::Objects : FetchResultType::ObjectIds;
            sent.includesPropertyValues = true;
        } else if (sent.resultType == FetchResultType::Objects && !needValues) {
            // No caller needs the values, so reading ids is enough.
            sent.resultType = FetchResultType::ObjectIds;
        }
        // A null store has already been given the error to fill in, so both failures end in the
        // same empty result below.
        SqliteStore* const store = m.writer->store(error);
        auto fetched = store ? store->execute(sent, error) : std::nullopt;
        if (!fetched) return std::nullopt;
        if (fetched->type == FetchResultType::Count) {
            r.count = fetched->count;
            r.counted = true;
        } else if (fetched->type == FetchResultType::ObjectIds) {
            r.rows.reserve(size_t(fetched->objectIds.size()));
            // The two flags say that the row has no values and does not need testing again, as the
            // store has applied the predicate to saved data.
            for (const ObjectId& id : std::as_const(fetched->objectIds)) r.rows.push_back(Row{id, id.entity(), {}, false, false});
        } else {
            r.rows.reserve(fetched->objects.size());
            for (StoredRow& s : fetched->objects) r.rows.push_back(Row{s.id, s.entity, std::move(s.values), true, false});
        }
        // Only reached with ids when the rows are overlaid, so the request passed on carries no
        // limit, offset or sorting.
        if (related && !related->ids.isEmpty() && !addRelatedRows(sent, *related, &r, error)) return std::nullopt;
        result = std::move(r);
    } else {
        ContextParts* parent = m.parent;
        // The parent's pending sets may only be read on its own queue. The lambda can capture
        // locals by reference because this call waits for it to finish.
        parent->front.performAndWait(
            [&] { result = parent->fetch.fetchLayer(request, pendingBelow || mine, needValues, related, error); });
        if (!result) return std::nullopt;
    }
    if (!result->overlaid || !mine) return result;

    // This context's pending changes over what the ancestors gave.
    std::vector<Row>& rows = result->rows;
    // Positions by id stay right through the overlay because rows are only replaced or appended
    // there, never erased. Deleted ones are just marked until the end.
    QHash<ObjectId, size_t> at;
    at.reserve(qsizetype(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) at.insert(rows[i].id, i);
    std::vector<bool> dropped(rows.size(), false);
    for (auto it = m.pending.deleted().keyBegin(); it != m.pending.deleted().keyEnd(); ++it)
        if (auto f = at.constFind(*it); f != at.constEnd()) dropped[*f] = true;
    std::optional<QSet<QString>> predicateKeys;
    for (const auto* set : {&m.pending.inserted(), &m.pending.updated()}) {
        for (const ManagedObjectPtr& o : *set) {
            if (!entityMatches(o->m_entity, entity, request.includesSubentities)) continue;
            const auto f = at.constFind(o->m_id);
            Row row{o->m_id, o->m_entity, {}, true, true};
            if (!o->m_fault) {
                row.values = o->m_values;
            } else {
                // Changed as a fault: its changes over the row the ancestors gave, or
                // over one read for this fetch alone. Left out by them, it stays out
                // unless it changed what the predicate reads.
                if (f == at.constEnd()) {
                    // Gathered once, and only when a changed fault is missing from the rows. With
                    // a predicate on "name" and only "age" changed, the object is skipped without
                    // a read of its saved values. A fetch without a predicate yields no keys, so
                    // such an object is skipped there as well.
                    if (!predicateKeys) {
                        predicateKeys.emplace();
                        addOverlayPredicateKeys(request.predicate.node(), &*predicateKeys);
                    }
                    const auto& properties = o->m_entity->properties();
                    if (std::none_of(o->m_changed.cbegin(), o->m_changed.cend(),
                                     [&](int index) { return predicateKeys->contains(properties[size_t(index)]->name()); }))
                        continue;
                }
                // Moving the values out of the old row is fine, as that row is overwritten below.
                // A row read by id alone, or under another entity, cannot serve as the base, so
                // the parent's snapshot is read instead.
                if (f != at.constEnd() && rows[*f].hasValues && rows[*f].entity == o->m_entity) {
                    row.values = std::move(rows[*f].values);
                } else {
                    auto saved = m.pending.parentSnapshot(o->m_id, error);
                    if (!saved) return std::nullopt;
                    row.values = std::move(saved->values);
                }
                // A base of another length cannot be indexed by this object's properties, so the
                // object itself is loaded and its full values are used.
                if (row.values.size() != o->m_values.size()) {
                    o->ensureLoaded();
                    row.values = o->m_values;
                } else {
                    // Only the changed positions of a fault hold meaningful values. Saved values
                    // (a, b, c) with position 1 changed to x give (a, x, c).
                    for (int index : o->m_changed) row.values[size_t(index)] = o->m_values[size_t(index)];
                }
            }
            if (f != at.constEnd()) {
                rows[*f] = std::move(row);
            } else {
                // Both vectors must grow together, since the pass below reads a mark for each row.
                rows.push_back(std::move(row));
                dropped.push_back(false);
            }
        }
    }
    // Closes the gaps in place and keeps the order. With three rows and the middle one dropped,
    // the third moves to position 1 and two are kept. The test against i avoids moving a row onto
    // itself.
    size_t kept = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (dropped[i]) continue;
        if (kept != i) rows[kept] = std::move(rows[i]);
        ++kept;
    }
    rows.resize(kept);
    return result;
}

// The rows whose path to a pending related object passes a predicate's to-one prefix
// (one indexed query per prefix), marked for testing again in memory.
bool FetchOverlay::addRelatedRows(const FetchRequest& sent, const RelatedPending& related, LayerResult* result, Error* error) {
    // Suppose a predicate asks for "owner.name" equal to B, and a pending change renames an owner
    // from A to B. The store still sees A and leaves out the objects of that owner, so they are
    // looked up by the owner's id. The reverse case, a saved match that no longer holds, is caught
    // by marking rows already present.
    QHash<ObjectId, size_t> at;
    at.reserve(qsizetype(result->rows.size()));
    for (size_t i = 0; i < result->rows.size(); ++i) at.insert(result->rows[i].id, i);
    for (const auto& [prefix, root] : related.prefixes) {
        const auto ids = related.ids.constFind(root);
        if (ids == related.ids.constEnd() || ids->isEmpty()) continue;
        QVariantList list;
        list.reserve(ids->size());
        for (const ObjectId& id : *ids) list << QVariant::fromValue(id);
        auto predicate = Predicate::parse(QStringLiteral("%K IN %@"), {prefix, list}, error);
        if (!predicate) return false;
        FetchRequest candidates = sent;
        // This replaces the request's own predicate, so the candidates may well fail it; the
        // pending mark has them tested later.
        candidates.predicate = *predicate;
        SqliteStore* const store = m.writer->store(error);
        auto fetched = store ? store->execute(candidates, error) : std::nullopt;
        if (!fetched) return false;
        auto take = [&](Row row) {
            if (auto f = at.constFind(row.id); f != at.constEnd()) {
                // The row keeps its values and place, and only the mark changes.
                result->rows[*f].pending = true;
                return;
            }
            // Recorded so that an object reached through two prefixes gets one row.
            at.insert(row.id, result->rows.size());
            result->rows.push_back(std::move(row));
        };
        if (fetched->type == FetchResultType::ObjectIds) {
            for (const ObjectId& id : std::as_const(fetched->objectIds)) take(Row{id, id.entity(), {}, false, true});
        } else {
            for (StoredRow& s : fetched->objects) take(Row{s.id, s.entity, std::move(s.values), true, true});
        }
    }
    return true;
}

// countOnly, when given, receives the number of matches, and the returned list may then be empty.
// An empty optional means an error, not an empty result.
std::optional<std::vector<FetchOverlay::Match>> FetchOverlay::fetchMerged(const FetchRequest& request, bool wantObjects,
                                                                          Error* error, qint64* countOnly) {
    const bool sorted = !request.sortDescriptors.isEmpty();
    // Sorting in memory reads values even when the caller wants only ids or a count.
    const bool needValues = (wantObjects && request.includesPropertyValues) || sorted;
    FetchRequest sent = request;
    if (countOnly) sent.resultType = FetchResultType::Count;
    else sent.resultType = wantObjects ? FetchResultType::Objects : FetchResultType::ObjectIds;
    // Objects whose related objects on a predicate's key path have pending changes are
    // tested again here too, as the pending objects are.
    RelatedPending related;
    if (!request.predicate.isNull()) {
        if (const EntityDescription* entity = m.front.model().entity(request.entityName)) {
            QSet<QString> seen;
            // The path "owner.address.city" gives the prefixes "owner" and "owner.address"; the
            // last step is left out, being what is read rather than passed through. The walk ends
            // at the first to-many or unknown step.
            std::function<void(const ExpressionNode*)> expression = [&](const ExpressionNode* e) {
                if (!e) return;
                for (const ExpressionPtr& operand : e->operands) expression(operand.get());
                if (e->kind != ExpressionNode::Kind::KeyPath) return;
                const EntityDescription* at = entity;
                for (qsizetype i = 0; i + 1 < e->keyPath.size(); ++i) {
                    const RelationshipDescription* rel = at->relationship(e->keyPath[i]);
                    if (!rel || rel->isToMany()) break;
                    const QString prefix = e->keyPath.mid(0, i + 1).join(u'.');
                    // A prefix used in several comparisons is kept once, which saves a query for
                    // each repeat.
                    if (!seen.contains(prefix)) {
                        seen.insert(prefix);
                        related.prefixes.emplace_back(prefix, rel->destination()->root());
                    }
                    at = rel->destination();
                }
            };
            std::function<void(const PredicateNode*)> predicate = [&](const PredicateNode* p) {
                if (!p) return;
                for (const PredicatePtr& child : p->children) predicate(child.get());
                expression(p->left.get());
                expression(p->right.get());
            };
            predicate(request.predicate.node());
        }
    }
    // This context is where the fetch starts, so nothing is pending below it.
    auto layer = fetchLayer(sent, false, needValues, related.prefixes.empty() ? nullptr : &related, error);
    if (!layer) return std::nullopt;
    std::vector<Match> matches;
    // Nothing pending touched the fetch, so the store's filtering, order and limits stand as they
    // are.
    if (!layer->overlaid) {
        if (layer->counted) {
            *countOnly = layer->count;
            return matches;
        }
        matches.reserve(layer->rows.size());
        for (Row& row : layer->rows) matches.push_back(Match{row.id, wantObjects ? objectFromRow(row) : nullptr});
        return matches;
    }
    // Merged: test the pending objects again here, then order and limit in memory.
    matches.reserve(layer->rows.size());
    for (Row& row : layer->rows) {
        // The store's verdict holds for this row and its id is all that is asked for, so no object
        // is made.
        if (!row.pending && !wantObjects && !sorted) {
            matches.push_back(Match{row.id, nullptr});
            continue;
        }
        ManagedObjectPtr o = objectFromRow(row);
        if (row.pending && !request.predicate.isNull()) {
            // An evaluation error fails the whole fetch, while a plain mismatch only leaves out
            // the row.
            auto matched = evaluatePredicate(request.predicate, QVariant::fromValue(ObjectRef(o)), error);
            if (!matched) return std::nullopt;
            if (!*matched) continue;
        }
        // Braced values are evaluated from left to right, so the id is read before the pointer is
        // moved away.
        matches.push_back(Match{o->m_id, std::move(o)});
    }
    if (sorted) {
        // Keys are read once per object before sorting, because reading one can fail and a
        // comparison has no way to report that.
        std::vector<std::pair<QVariantList, Match>> keyed;
        keyed.reserve(matches.size());
        // Within this loop m is the match and hides the member of the same name.
        for (Match& m : matches) {
            QVariantList keys;
            const QVariant self = QVariant::fromValue(ObjectRef(m.object));
            for (const SortDescriptor& d : request.sortDescriptors) {
                auto v = valueForKeyPath(self, d.keyPath.split(u'.'), error);
                if (!v) return std::nullopt;
                keys << *v;
            }
            keyed.emplace_back(std::move(keys), std::move(m));
        }
        // Later descriptors decide only when the earlier ones tie, and full ties keep the order
        // the rows arrived in.
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            for (int i = 0; i < request.sortDescriptors.size(); ++i) {
                const SortDescriptor& d = request.sortDescriptors[i];
                const int c = compareForSort(a.first[i], b.first[i], d.caseInsensitive);
                if (c) return d.ascending ? c < 0 : c > 0;
            }
            return false;
        });
        matches.clear();
        for (auto& k : keyed) matches.push_back(std::move(k.second));
    }
    // The offset is applied before the limit and capped at the size. Ten matches with offset 4 and
    // limit 3 leave positions 4 to 6; offset 12 leaves none. A limit of 0 means no limit.
    const size_t offset = std::min(matches.size(), size_t(request.fetchOffset));
    matches.erase(matches.begin(), matches.begin() + qptrdiff(offset));
    if (request.fetchLimit > 0 && matches.size() > size_t(request.fetchLimit)) matches.resize(size_t(request.fetchLimit));
    // Counted after the cut, so the example above gives 3, not 10.
    if (countOnly) *countOnly = qint64(matches.size());
    return matches;
}

std::optional<QList<ManagedObjectPtr>> FetchOverlay::fetchObjects(const FetchRequest& request, Error* error) {
    auto merged = fetchMerged(request, true, error, nullptr);
    if (!merged) return std::nullopt;
    QList<ManagedObjectPtr> objects;
    objects.reserve(qsizetype(merged->size()));
    for (Match& m : *merged) objects << std::move(m.object);
    return objects;
}

std::optional<QList<ObjectId>> FetchOverlay::fetchObjectIds(const FetchRequest& request, Error* error) {
    auto merged = fetchMerged(request, false, error, nullptr);
    if (!merged) return std::nullopt;
    QList<ObjectId> ids;
    ids.reserve(qsizetype(merged->size()));
    for (const Match& m : *merged) ids << m.id;
    return ids;
}

// The number comes through n; the returned matches serve only to tell success from failure.
std::optional<qint64> FetchOverlay::count(const FetchRequest& request, Error* error) {
    qint64 n = 0;
    if (!fetchMerged(request, false, error, &n)) return std::nullopt;
    return n;
}

// Pending changes of the contexts passed on the way are not reflected in the result. Each step
// waits for its parent's queue, so the locals captured by reference outlive the whole climb, and
// out stays empty if the store cannot be had or the query fails.
std::optional<QList<QVariantMap>> FetchOverlay::fetchDictionaries(const FetchRequest& request, Error* error) {
    FetchRequest sent = request;
    sent.resultType = FetchResultType::Dictionaries;
    std::optional<QList<QVariantMap>> out;
    std::function<void(ContextParts*)> ask = [&](ContextParts* c) {
        if (c->writer) {
            SqliteStore* const store = c->writer->store(error);
            if (auto r = store ? store->execute(sent, error) : std::nullopt) out = r->dictionaries;
            return;
        }
        ContextParts* parent = c->parent;
        parent->front.performAndWait([&] { ask(parent); });
    };
    ask(&m);
    return out;
}

}  // namespace platform::store::internal
