/*
 * Gives SQLite exact decimal comparison, aggregation and ordering, plus folded text ordering, by
 * turning SQL values into a Decimal or a UTF-16 view. registerStoreFunctions ties the callbacks to
 * one connection, after which SQLite calls them while statements run. The three aggregates share
 * one step template and one final function, which meet in a DecimalAggregate per group; the
 * comparison function and the collations keep no state.
 */
#include "platform/store/sql_functions.h"

#include "platform/store/decimal_text.h"
#include "platform/store/text_compare.h"

#include <sqlite3.h>

#include <optional>
#include <string_view>

namespace platform::store {

namespace {

// SQLite counts bytes where QString counts UTF-16 units, hence the doubling. It has to copy the
// text, because callers may pass a temporary that is gone when the callback returns.
void resultText(sqlite3_context* ctx, const QString& text) {
    sqlite3_result_text16(ctx, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
}

// A decimal argument: integers and reals exactly as SQLite holds them, texts parsed
// from SQLite's UTF-8 without a QString in between; nullopt for NULL.
std::optional<Decimal> decimalOfSqlValue(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return Decimal::fromInt64(sqlite3_value_int64(value));
        case SQLITE_FLOAT:
            return Decimal::fromDouble(sqlite3_value_double(value));
        case SQLITE_TEXT: {
            // The text is fetched before its size: this call may convert the value to UTF-8, and
            // the byte count must be that of the converted form.
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
            return Decimal::fromString(std::string_view(text, size_t(sqlite3_value_bytes(value))));
        }
        default:
            return std::nullopt;
    }
}

void decimalCompare(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto a = decimalOfSqlValue(argv[0]), b = decimalOfSqlValue(argv[1]);
    // A NULL result makes a surrounding SQL test such as "< 0" not true, so rows with an absent or
    // NaN side drop out instead of counting as equal.
    if (!a || !b || a->isNaN() || b->isNaN()) return sqlite3_result_null(ctx);
    sqlite3_result_int(ctx, a->compare(*b));
}

// Aggregate state lives in SQLite's aggregate context, constructed in place there.
struct DecimalAggregate {
    Decimal value;
    bool any = false;
};

// The first value becomes the state as it is; later ones are added or replace it. Minimum over 3,
// 1, 2: the state is 3, then 1, and 2 compares greater, so 1 stays. For min and max a NaN takes
// the state over and is then kept.
template <int Kind>  // 0 sum, -1 min, 1 max
void decimalStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto d = decimalOfSqlValue(argv[0]);
    if (!d) return;
    // SQLite hands back the same block for each step of a group. NULLs return before this, so a
    // group of NULLs alone allocates nothing.
    auto* state = static_cast<DecimalAggregate*>(sqlite3_aggregate_context(ctx, sizeof(DecimalAggregate)));
    if (!state) return sqlite3_result_error_nomem(ctx);
    if (!state->any) {  // SQLite zero-fills a new context: a zero Decimal, any = false
        state->value = *d;
        state->any = true;
    } else if (state->value.isNaN()) {
        return;
    } else if (Kind == 0 || d->isNaN()) {
        state->value = Kind == 0 ? state->value.plus(*d) : *d;
    } else {
        const int c = d->compare(state->value);
        if ((Kind < 0 && c < 0) || (Kind > 0 && c > 0)) state->value = *d;
    }
}

void decimalFinal(sqlite3_context* ctx) {
    // Size 0 asks for an existing context without making one, so a group without values gets a
    // null pointer here and yields NULL.
    auto* state = static_cast<DecimalAggregate*>(sqlite3_aggregate_context(ctx, 0));
    if (!state || !state->any) return sqlite3_result_null(ctx);
    resultText(ctx, state->value.toString());
}

QStringView view(const void* data, int bytes) { return QStringView(static_cast<const char16_t*>(data), bytes / 2); }

// A text compared with itself gives a result just when it is a number, which is how the two flags
// are found. Sorting and indexes need a consistent order for non-numbers too, hence the fallback
// to code points.
int collateDecimal(void*, int la, const void* a, int lb, const void* b) {
    const QStringView x = view(a, la), y = view(b, lb);
    if (const auto c = compareDecimalTexts(x, y)) return *c;
    // NaN (or a stray non-number) after every number, then by text.
    const bool nx = !compareDecimalTexts(x, x), ny = !compareDecimalTexts(y, y);
    if (nx != ny) return nx ? 1 : -1;
    return compareCodePoints(x, y);
}

// The switches are template arguments, so each combination is a plain function pointer and needs
// no user data.
template <bool C, bool D>
int collateFolded(void*, int la, const void* a, int lb, const void* b) {
    return compareFolded(view(a, la), view(b, lb), C, D);
}

}  // namespace

QString decimalTextOfSqlValue(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return decimalTextFromInteger(sqlite3_value_int64(value));
        case SQLITE_FLOAT:
            return decimalTextFromDouble(sqlite3_value_double(value));
        case SQLITE_TEXT: {
            const void* data = sqlite3_value_text16(value);
            return QString::fromUtf16(static_cast<const char16_t*>(data), sqlite3_value_bytes16(value) / 2);
        }
        // A blob ends here too and gives a null QString like NULL.
        default:
            return QString();
    }
}

// Has to run before a statement naming one of these functions or collations is prepared on the
// connection.
void registerStoreFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db, "tvk_decimal_cmp", 2, flags, nullptr, decimalCompare, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "tvk_decimal_sum", 1, flags, nullptr, nullptr, decimalStep<0>, decimalFinal, nullptr);
    sqlite3_create_function_v2(db, "tvk_decimal_min", 1, flags, nullptr, nullptr, decimalStep<-1>, decimalFinal, nullptr);
    sqlite3_create_function_v2(db, "tvk_decimal_max", 1, flags, nullptr, nullptr, decimalStep<1>, decimalFinal, nullptr);
    sqlite3_create_collation_v2(db, "tvk_decimal", SQLITE_UTF16, nullptr, collateDecimal, nullptr);
    sqlite3_create_collation_v2(db, "tvk_c", SQLITE_UTF16, nullptr, collateFolded<true, false>, nullptr);
    sqlite3_create_collation_v2(db, "tvk_d", SQLITE_UTF16, nullptr, collateFolded<false, true>, nullptr);
    sqlite3_create_collation_v2(db, "tvk_cd", SQLITE_UTF16, nullptr, collateFolded<true, true>, nullptr);
}

}  // namespace platform::store
