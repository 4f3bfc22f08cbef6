/*
 * Writes object rows to the store's tables through prepared INSERT and UPDATE statements that are
 * kept for reuse. The first write of an entity works out which of its properties have a column and
 * how each is bound; inserts and updates then both walk that list. A value goes first to a fast
 * bind that reads the QVariant in place, and what that declines goes through a checked conversion,
 * which yields an SQL value or sets the error. Inserts also remember what each parameter holds, so
 * that record and SQLite's own bindings must change together. Transactions are left to the caller.
 */
#include "platform/store/row_writer.h"

#include "platform/foundation/date.h"
#include "platform/foundation/variant_in_place.h"

#include "platform/store/decimal_text.h"
#include "platform/store/object_id.h"
#include "platform/store/store_error.h"
#include "platform/store/value_codec.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>

namespace platform::store::internal {

namespace {

// Binds a value that already is of its column's kind (or a stored object's id)
// without building the SQL value first; false leaves it to the checked path. With
// `bound` (an insert's parameter as last bound) a value bound already is left as it
// is, and a decimal's text goes to `textSlot`, where it stays while bound.
bool bindFast(Statement& s, int param, const WriteColumn& column, const QVariant& v, BoundValue* bound = nullptr,
              char* textSlot = nullptr) {
    using Kind = WriteColumn::Kind;
    using Bound = BoundValue::Kind;
    // Each of these helpers skips the bind when the record shows the same value already in place,
    // and otherwise updates the record along with the binding. Without a record, as for updates,
    // they bind every time.
    auto bindNull = [&] {
        if (bound) {
            if (bound->kind == Bound::Null) return;
            bound->kind = Bound::Null;
        }
        s.bindNull(param);
    };
    auto bindInteger = [&](qint64 value) {
        if (bound) {
            if (bound->kind == Bound::Integer && bound->integer == value) return;
            bound->kind = Bound::Integer;
            bound->integer = value;
        }
        s.bindInt64(param, value);
    };
    auto bindReal = [&](double value) {
        if (bound) {
            // Compared as bits and not as doubles: 0.0 == -0.0 would keep the wrong sign bound,
            // and a NaN, unequal to itself, would be bound anew for each row.
            const auto bits = std::bit_cast<qint64>(value);
            if (bound->kind == Bound::Real && bound->integer == bits) return;
            bound->kind = Bound::Real;
            bound->integer = bits;
        }
        s.bindDouble(param, value);
    };
    // Types read without a call into Qt: a bulk insert reads millions.
    if (!variantType(v)) {
        // A variant without a type is an absent value and becomes NULL whatever the column's kind.
        bindNull();
        return true;
    }
    const void* data = v.constData();
    switch (column.kind) {
        case Kind::ToOne: {
            if (!variantHolds<ObjectId>(v)) return false;
            const ObjectId& id = *static_cast<const ObjectId*>(data);
            // A null id is declined here and not refused: the checked path turns it into NULL, and
            // it reports a temporary id or one from another hierarchy as an error.
            if (id.isNull() || id.isTemporary() || id.entity()->root() != column.destinationRoot) return false;
            bindInteger(id.primaryKey());
            return true;
        }
        case Kind::Integer:
            // Only the exact type is read in place. A variant holding a plain int, for example, is
            // declined and converted on the checked path.
            if (!variantHolds<qlonglong>(v)) return false;
            bindInteger(*static_cast<const qint64*>(data));
            return true;
        case Kind::Double:
            if (!variantHolds<double>(v)) return false;
            bindReal(*static_cast<const double*>(data));
            return true;
        case Kind::Decimal: {
            if (!variantHolds<Decimal>(v)) return false;
            const Decimal& d = *static_cast<const Decimal*>(data);
            // The text is written to the parameter's own slot, which outlives this call, so the
            // binding can stay for later rows. The slot must not be rewritten or moved without
            // binding the parameter again.
            if (bound && textSlot) {
                // The text depends on these alone.
                if (bound->kind == Bound::Decimal && !d.isNaN() && bound->negative == d.isNegative() &&
                    bound->exponent == d.exponent() && bound->coefficient == d.coefficient())
                    return true;
                s.bindUtf8(param, textSlot, writeDecimalText(d, textSlot), false);
                // A NaN is recorded as Unknown, so the next row's decimal is bound whatever it is.
                // Other decimals match on sign, exponent and coefficient: coefficient 10 with
                // exponent -1 and coefficient 100 with exponent -2 are equal in value but count as
                // different, since their texts may differ.
                bound->kind = d.isNaN() ? Bound::Unknown : Bound::Decimal;
                bound->negative = d.isNegative();
                bound->exponent = d.exponent();
                bound->coefficient = d.coefficient();
            } else {
                char text[kDecimalTextCapacity];
                s.bindUtf8(param, text, writeDecimalText(d, text));
                if (bound) bound->kind = Bound::Unknown;
            }
            return true;
        }
        case Kind::Date: {
            if (!variantHolds<Date>(v)) return false;
            const Date& d = *static_cast<const Date*>(data);
            if (d.isNull()) bindNull();
            else bindReal(d.referenceSeconds());
            return true;
        }
        case Kind::String:
            if (!variantHolds<QString>(v)) return false;
            // A null string is stored as NULL, while an empty one that is not null is bound as
            // text. Strings are recorded as Unknown, so each row binds its own without a
            // comparison.
            if (static_cast<const QString*>(data)->isNull()) {
                bindNull();
            } else {
                s.bindText(param, *static_cast<const QString*>(data));
                if (bound) bound->kind = Bound::Unknown;
            }
            return true;
        case Kind::Other:
            return false;
    }
    return false;
}

// The rows were made on another thread and are cold here: the next one's values
// are fetched while this one is bound.
void prefetchValues(const RowValues& values) {
    // Steps through the array of variants in strides of 64 bytes. It fetches the variants
    // themselves, not data they point to elsewhere, such as a string's characters. An empty list
    // gives no steps.
    const char* begin = reinterpret_cast<const char*>(values.data());
    const char* end = reinterpret_cast<const char*>(values.data() + values.size());
    for (const char* p = begin; p < end; p += 64) __builtin_prefetch(p);
}

}  // namespace

// The layouts and the update map hold raw statements that are owned here, so each one that was
// prepared is finalized exactly once. The connection is only referenced and has to outlive the
// writer.
RowWriter::~RowWriter() {
    for (const Layout& layout : std::as_const(m_layouts))
        for (const Insert* insert : {&layout.one, &layout.many})
            if (insert->statement) sqlite3_finalize(insert->statement);
    for (sqlite3_stmt* update : std::as_const(m_updates)) sqlite3_finalize(update);
}

// Answers a reference into the hash, which a later insertion may move. Callers therefore must not
// ask for another entity's layout while they still use this one. The layout is stored before
// either of its INSERT statements is prepared.
RowWriter::Layout& RowWriter::layout(const EntityDescription* entity) {
    auto it = m_layouts.find(entity);
    if (it != m_layouts.end()) return *it;
    Layout layout;
    layout.table = Schema::quote(m_schema.tableName(entity));
    // The key and the entity code come first in the column list but not in `columns`. That is why
    // the parameter count is the number of columns plus 2 and a row's properties start at its
    // third parameter.
    QStringList columns{Schema::quote(Schema::pkColumn()), Schema::quote(Schema::entityColumn())};
    const auto& properties = entity->properties();
    for (int i = 0; i < int(properties.size()); ++i) {
        const PropertyDescription* p = properties[size_t(i)];
        QString column;
        if (!p->isRelationship()) {
            column = m_schema.column(static_cast<const AttributeDescription*>(p));
        } else {
            const RelationshipMapping& m = m_schema.mapping(static_cast<const RelationshipDescription*>(p));
            // To-many ends, and to-one ends whose column lies in the other table, have nothing to
            // write here. Positions in `columns` can therefore differ from property indexes: with
            // properties name, items (to-many) and count, the columns carry indexes 0 and 2.
            if (m.storage != RelationshipStorage::Column) continue;
            column = m.column;
        }
        using Kind = WriteColumn::Kind;
        WriteColumn bound{i, Kind::Other, nullptr};
        if (p->isRelationship()) {
            bound.kind = Kind::ToOne;
            bound.destinationRoot = static_cast<const RelationshipDescription*>(p)->destination()->root();
        } else {
            switch (static_cast<const AttributeDescription*>(p)->type()) {
                case AttributeType::Integer:
                    bound.kind = Kind::Integer;
                    break;
                case AttributeType::Double:
                    bound.kind = Kind::Double;
                    break;
                case AttributeType::Decimal:
                    bound.kind = Kind::Decimal;
                    break;
                case AttributeType::Date:
                    bound.kind = Kind::Date;
                    break;
                case AttributeType::String:
                    bound.kind = Kind::String;
                    break;
                // Boolean, Bytes and Undefined stay Other, so their values always take the checked
                // path.
                default:
                    break;
            }
        }
        layout.columns.push_back(bound);
        columns << Schema::quote(column);
    }
    layout.columnList = QLatin1Char('(') + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
    return *m_layouts.insert(entity, std::move(layout));
}

// Prepares the statement on first use and answers the kept one after that, so `rows` matters only
// the first time. A failed prepare leaves the statement null, and the next call tries again.
RowWriter::Insert* RowWriter::prepared(Layout& layout, Insert& insert, int rows, Error* error) {
    if (insert.statement) return &insert;
    const int parameters = int(layout.columns.size()) + 2;
    QString values;
    for (int r = 0; r < rows; ++r) {
        values += r == 0 ? QLatin1String("(") : QLatin1String(", (");
        for (int c = 0; c < parameters; ++c) {
            if (c > 0) values += QLatin1String(", ");
            // Numbers run on from row to row. With 5 parameters a row, the second row (r = 1)
            // takes ?6 to ?10, which matches the first parameter 1 + r * parameters that insert()
            // hands to bindRow().
            values += QLatin1Char('?') + QString::number(r * parameters + c + 1);
        }
        values += QLatin1Char(')');
    }
    // Many rows to a statement: OR FAIL, so that SQLite keeps no journal to take back
    // the statement's earlier rows when a later one fails. The caller's transaction
    // is rolled back then instead.
    const QByteArray sql = QStringLiteral("INSERT %1INTO %2 %3 VALUES %4")
                               .arg(rows > 1 ? QStringLiteral("OR FAIL ") : QString(), layout.table, layout.columnList, values)
                               .toUtf8();
    if (sqlite3_prepare_v3(m_connection.handle(), sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &insert.statement,
                           nullptr) != SQLITE_OK) {
        setError(error, m_connection.lastError(QStringLiteral("The object could not be stored.")));
        insert.statement = nullptr;
        return nullptr;
    }
    insert.rows = rows;
    // One extra entry lets SQLite's 1-based parameter number index `bound` directly; entry 0 is
    // unused. The text slots are 0-based, so parameter p has its slot at (p - 1) *
    // kDecimalTextCapacity. Both are sized once, as growing `texts` later could move text that is
    // still bound.
    insert.bound.assign(size_t(rows * parameters) + 1, {});
    insert.texts.assign(size_t(rows * parameters) * size_t(kDecimalTextCapacity), 0);
    return &insert;
}

bool RowWriter::bindRow(const EntityDescription* entity, const Layout& layout, Insert& insert, int first, const NewRow& row,
                        Error* error) {
    Statement s(insert.statement);
    if (row.primaryKey > 0) s.bindInt64(first, row.primaryKey);
    else s.bindNull(first);  // SQLite picks the key
    insert.bound[size_t(first)].kind = BoundValue::Kind::Unknown;
    BoundValue& entityCode = insert.bound[size_t(first) + 1];
    // The statement belongs to one concrete entity, so its code is the same in each row. It is
    // bound once and again only after a failed row has cleared the bindings.
    if (entityCode.kind != BoundValue::Kind::Integer) {
        s.bindInt64(first + 1, m_schema.entityCode(entity));
        entityCode.kind = BoundValue::Kind::Integer;
    }
    int param = first + 2;
    static const QVariant absent;
    const RowValues& values = *row.values;
    const size_t given = values.size();
    for (const WriteColumn& column : layout.columns) {
        const int index = column.index;
        // A list shorter than the entity's properties is allowed: with 3 values given, a column of
        // index 3 or more gets NULL.
        const QVariant& value = size_t(index) < given ? values[size_t(index)] : absent;
        if (bindFast(s, param, column, value, &insert.bound[size_t(param)],
                     insert.texts.data() + size_t(param - 1) * size_t(kDecimalTextCapacity))) {
            ++param;
            continue;
        }
        auto v = sqlValueOfProperty(entity, index, value, error);
        if (!v) {
            s.reset();  // clears the bindings
            // The record has to be emptied together with the bindings. If it still said Integer 5
            // for a parameter now cleared, a later row with 5 would skip the bind and store NULL.
            // This covers every row of the statement, not just the failed one.
            std::fill(insert.bound.begin(), insert.bound.end(), BoundValue{});
            return false;
        }
        // The checked path does not record what it binds, so the old entry must go. Otherwise,
        // with 5 recorded and 7 bound here, a following 5 would be taken as already bound and 7
        // written in its place.
        insert.bound[size_t(param)] = {};
        s.bind(param++, *v);
    }
    return true;
}

bool RowWriter::step(Insert& insert, Error* error) {
    // A binding stays until bound anew: the next rows bind only what differs.
    Statement s(insert.statement);
    const int rc = s.step();
    const bool done = rc == SQLITE_DONE || rc == SQLITE_ROW;
    // The message is read before the rewind, while the failed step is still the latest thing the
    // connection did.
    if (!done) setError(error, m_connection.lastError(QStringLiteral("The object could not be stored.")));
    s.rewind();
    return done;
}

bool RowWriter::insert(const EntityDescription* entity, const NewRow* rows, size_t count, Error* error, qint64* lastKey) {
    Layout& layout = this->layout(entity);
    const int parameters = int(layout.columns.size()) + 2;
    const int limit = sqlite3_limit(m_connection.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    // Passing -1 reads SQLite's parameter limit without changing it. With a limit of 999 and 50
    // parameters a row this gives 19 rows, with 12 parameters 83, which is cut to 32. The lower
    // bound of 1 keeps the loop below moving.
    const int perStatement = std::clamp(limit / parameters, 1, kRowsPerStatement);
    size_t at = 0;
    while (at < count) {
        // The large statement runs only when it can be filled, and the remainder goes row by row:
        // 70 rows at 32 to a statement make two large inserts and six single ones.
        const bool many = perStatement > 1 && count - at >= size_t(perStatement);
        Insert* insert = many ? prepared(layout, layout.many, perStatement, error) : prepared(layout, layout.one, 1, error);
        if (!insert) return false;
        for (int r = 0; r < insert->rows; ++r, ++at) {
            if (at + 1 < count) prefetchValues(*rows[at + 1].values);
            if (!bindRow(entity, layout, *insert, 1 + r * parameters, rows[at], error)) return false;
        }
        if (!step(*insert, error)) return false;
    }
    // Read straight after the last step, as a later insert on the same connection would replace
    // it.
    if (lastKey) *lastKey = sqlite3_last_insert_rowid(m_connection.handle());
    return true;
}

std::optional<QVariant> RowWriter::sqlValueOfProperty(const EntityDescription* entity, int index, const QVariant& value,
                                                      Error* error) const {
    const PropertyDescription* p = entity->properties()[size_t(index)];
    if (!p->isRelationship()) {
        auto v = encodeAttributeValue(static_cast<const AttributeDescription*>(p)->type(), value);
        if (!v)
            setError(error,
                     storeError(InvalidValue,
                                QStringLiteral("The value for %1.%2 is of the wrong kind.").arg(entity->name(), p->name())));
        return v;
    }
    if (!value.isValid()) return QVariant();
    const auto* rel = static_cast<const RelationshipDescription*>(p);
    const ObjectId target = value.value<ObjectId>();
    if (target.isNull()) return QVariant();
    // Only the roots are compared, because a hierarchy shares its root's table: an object of any
    // entity in the destination's hierarchy is accepted.
    if (target.isTemporary() || target.entity()->root() != rel->destination()->root()) {
        setError(error, storeError(InvalidValue, QStringLiteral("The object for %1.%2 is not a stored %3.")
                                                     .arg(entity->name(), p->name(), rel->destination()->name())));
        return std::nullopt;
    }
    return QVariant(target.primaryKey());
}

RowWriter::Update RowWriter::update(const EntityDescription* entity, qint64 primaryKey, const RowValues& values,
                                    const std::vector<int>& changed, Error* error) {
    const Layout& layout = this->layout(entity);
    std::vector<int> written;  // positions in the layout's columns
    for (int at = 0; at < int(layout.columns.size()); ++at) {
        const int index = layout.columns[size_t(at)].index;
        // The positions come out in column order whatever the order of `changed`, so {4, 1} and
        // {1, 4} find the same statement. Indexes without a column in this table drop out.
        if (changed.empty() || std::find(changed.begin(), changed.end(), index) != changed.end()) written.push_back(at);
    }
    if (written.empty()) return Update::NothingToWrite;

    // The raw bytes of the positions serve as the map key, so each distinct set of columns has one
    // statement per entity.
    const QByteArray key(reinterpret_cast<const char*>(written.data()), qsizetype(written.size() * sizeof(int)));
    // Refers to the map's own entry, which is created as null when absent. The map must not change
    // while the reference is in use; on a failed prepare the entry is removed just before
    // returning.
    sqlite3_stmt*& statement = m_updates[qMakePair(entity, key)];
    if (!statement) {
        QString sets;
        for (size_t i = 0; i < written.size(); ++i) {
            const PropertyDescription* p = entity->properties()[size_t(layout.columns[size_t(written[i])].index)];
            const QString& column = p->isRelationship() ? m_schema.mapping(static_cast<const RelationshipDescription*>(p)).column
                                                        : m_schema.column(static_cast<const AttributeDescription*>(p));
            if (i > 0) sets += QLatin1String(", ");
            sets += Schema::quote(column) + QLatin1String(" = ?") + QString::number(i + 1);
        }
        // The row's key takes the number after the last column: with three columns set, they are
        // ?1 to ?3 and the key is ?4.
        const QByteArray sql =
            QStringLiteral("UPDATE %1 SET %2 WHERE \"_pk\" = ?%3").arg(layout.table, sets).arg(written.size() + 1).toUtf8();
        if (sqlite3_prepare_v3(m_connection.handle(), sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                               nullptr) != SQLITE_OK) {
            setError(error, m_connection.lastError(QStringLiteral("The object could not be updated.")));
            statement = nullptr;
            m_updates.remove(qMakePair(entity, key));
            return Update::Failed;
        }
    }
    Statement s(statement);
    int param = 1;
    for (int at : written) {
        static const QVariant absent;
        const WriteColumn& column = layout.columns[size_t(at)];
        const int index = column.index;
        const QVariant& value = size_t(index) < values.size() ? values[size_t(index)] : absent;
        // No record is passed, so every parameter is bound on each call, and the reset at the end
        // leaves no values behind for the next one.
        if (!bindFast(s, param, column, value)) {
            auto v = sqlValueOfProperty(entity, index, value, error);
            if (!v) {
                s.reset();
                return Update::Failed;
            }
            s.bind(param, *v);
        }
        ++param;
    }
    s.bindInt64(param, primaryKey);
    const int rc = s.step();
    const bool done = rc == SQLITE_DONE || rc == SQLITE_ROW;
    if (!done) setError(error, m_connection.lastError(QStringLiteral("The object could not be updated.")));
    s.reset();
    return done ? Update::Written : Update::Failed;
}

}  // namespace platform::store::internal
