// The parser of the predicate format language: tokens, then recursive descent with
// one backtracking point (a parenthesis may open a predicate or an expression).

#include "platform/store/predicate.h"

#include "platform/store/store_error.h"

#include <QRegularExpression>

namespace platform::store {

namespace {

// Kinds of token the parser tells apart. AtIdent is a name with a leading @ such as @count,
// ObjectArg and KeyArg are the placeholders %@ and %K, and Modifier is a bracketed comparison
// option such as [cd]. Keywords have no kind of their own: they arrive as Ident and the parser
// recognises them by text.
enum class Tok { End, Ident, AtIdent, Number, String, ObjectArg, KeyArg, Variable, Punct, Modifier };

// One lexical unit. Which field carries the content depends on the type: numbers fill only number,
// while End and the two placeholders leave both text and number empty, which is why describe()
// treats those kinds separately.
struct Token {
    Tok type = Tok::End;
    QString text;  // identifier, operator text, string content, modifier letters
    QVariant number;
    // Offset of the token's first character in the format, used in error messages. The End token
    // holds the length of the text.
    int position = 0;
};

// Splits the format into tokens and closes the list with an End token, which the parser needs
// because its lookahead stops at the last element. On failure it sets the message and returns
// false, and the list then has no End token, so it must not be parsed.
bool tokenize(const QString& s, std::vector<Token>& out, QString* message) {
    int i = 0;
    const int n = int(s.size());
    auto isIdentStart = [](QChar c) { return c.isLetter() || c == u'_'; };
    auto isIdentPart = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.position = i;
        if (isIdentStart(c)) {
            int j = i;
            while (j < n && isIdentPart(s[j])) ++j;
            t.type = Tok::Ident;
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == u'@' && i + 1 < n && isIdentStart(s[i + 1])) {
            int j = i + 1;
            while (j < n && isIdentPart(s[j])) ++j;
            t.type = Tok::AtIdent;
            // The @ stays in the text, so "products.@count" gives the tokens products, "." and
            // @count, and the operator remains distinguishable from an ordinary key in the
            // finished path.
            t.text = s.mid(i, j - i);
            i = j;
        } else if (c == u'$' && i + 1 < n && isIdentStart(s[i + 1])) {
            int j = i + 1;
            while (j < n && isIdentPart(s[j])) ++j;
            t.type = Tok::Variable;
            // Unlike the @ names, a variable loses its mark: $DATE is stored as DATE.
            t.text = s.mid(i + 1, j - i - 1);
            i = j;
        } else if (c == u'%' && i + 1 < n && (s[i + 1] == u'@' || s[i + 1] == u'K')) {
            // Placeholders are recognised only here, outside quotes. Inside a quoted text "%@" is
            // plain content and takes no argument.
            t.type = s[i + 1] == u'@' ? Tok::ObjectArg : Tok::KeyArg;
            i += 2;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())) {
            int j = i;
            bool real = false;
            while (j < n && s[j].isDigit()) ++j;
            // A point belongs to the number only when a digit follows, so "1.5" is one token while
            // "1." is the number 1 and a separate point. For ".5" the loop above consumes nothing
            // and this branch reads the fraction.
            if (j < n && s[j] == u'.' && j + 1 < n && s[j + 1].isDigit()) {
                real = true;
                ++j;
                while (j < n && s[j].isDigit()) ++j;
            }
            if (j < n && (s[j] == u'e' || s[j] == u'E')) {
                // The exponent is tried with a second index and accepted only if a digit follows.
                // "2e3" is one real number, while "2e" leaves j before the e and gives the number
                // 2 and the identifier e.
                int k = j + 1;
                if (k < n && (s[k] == u'+' || s[k] == u'-')) ++k;
                if (k < n && s[k].isDigit()) {
                    real = true;
                    j = k;
                    while (j < n && s[j].isDigit()) ++j;
                }
            }
            const QString text = s.mid(i, j - i);
            bool ok = false;
            // Text without fraction or exponent becomes a 64-bit integer. When it does not fit, ok
            // stays false and the conversion below reads the same digits as a double, so
            // 9223372036854775808 is accepted as a real number.
            if (!real) {
                const qint64 v = text.toLongLong(&ok);
                if (ok) t.number = QVariant(v);
            }
            if (!ok) t.number = QVariant(text.toDouble(&ok));
            if (!ok) {
                *message = QStringLiteral("bad number \"%1\"").arg(text);
                return false;
            }
            t.type = Tok::Number;
            i = j;
        } else if (c == u'\'' || c == u'"') {
            int j = i + 1;
            QString text;
            while (j < n && s[j] != c) {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the text. The letters n, t and r become control characters, and any other
                // character stands for itself, such as \' or \\.
                if (s[j] == u'\\' && j + 1 < n) {
                    const QChar e = s[j + 1];
                    text += e == u'n' ? QChar(u'\n') : e == u't' ? QChar(u'\t') : e == u'r' ? QChar(u'\r') : e;
                    j += 2;
                } else {
                    text += s[j++];
                }
            }
            if (j >= n) {
                *message = QStringLiteral("unterminated text at %1").arg(i);
                return false;
            }
            t.type = Tok::String;
            t.text = text;
            i = j + 1;
        } else if (c == u'[') {
            int j = i + 1;
            while (j < n && s[j].isLetter()) ++j;
            // Letters are lowered before the check, so [CD] and [cd] give the same token text and
            // the parser only has to look for small letters.
            const QString letters = s.mid(i + 1, j - i - 1).toLower();
            static const QRegularExpression ok(QStringLiteral("^(c|d|cd|dc)$"));
            if (j >= n || s[j] != u']' || !ok.match(letters).hasMatch()) {
                *message = QStringLiteral("unknown comparison option at %1").arg(i);
                return false;
            }
            t.type = Tok::Modifier;
            t.text = letters;
            i = j + 1;
        } else {
            // Two-character operators are tried before single characters. Otherwise "<=" would
            // split into "<" and "=", and the comparison would fail at the second one. Several
            // spellings of one operator are kept as written and merged in parseComparison().
            static const char* const two[] = {"==", "!=", "<>", "<=", "=<", ">=", "=>", "&&", "||"};
            t.type = Tok::Punct;
            const QStringView rest = QStringView(s).mid(i);
            for (const char* op : two) {
                if (rest.startsWith(QLatin1StringView(op))) {
                    t.text = QString::fromLatin1(op);
                    break;
                }
            }
            if (t.text.isEmpty()) {
                if (!QStringLiteral("=<>!(){},.+-*/").contains(c)) {
                    *message = QStringLiteral("unexpected character '%1' at %2").arg(c).arg(i);
                    return false;
                }
                t.text = QString(c);
            }
            // The length of the matched operator decides the step, so this one line serves both
            // one- and two-character tokens.
            i += int(t.text.size());
        }
        out.push_back(std::move(t));
    }
    Token end;
    end.position = n;
    out.push_back(end);
    return true;
}

// Keywords match in any letter case, so "and" equals "AND". The token must be an identifier: the
// quoted text 'and' is never a keyword.
bool isKeyword(const Token& t, const char* word) {
    return t.type == Tok::Ident && t.text.compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0;
}

// Words that cannot begin a key path when written bare. They are still accepted as keys after a
// point, as in "SELF.in", and through a %K argument, because neither of those routes consults this
// list.
bool isReservedWord(const Token& t) {
    static const char* const words[] = {"AND",  "OR",      "NOT",     "IN",      "NIL",           "NULL",           "YES",
                                        "NO",   "TRUE",    "FALSE",   "SELF",    "TRUEPREDICATE", "FALSEPREDICATE", "ANY",
                                        "ALL",  "SOME",    "NONE",    "BETWEEN", "CONTAINS",      "BEGINSWITH",     "ENDSWITH",
                                        "LIKE", "MATCHES", "SUBQUERY"};
    for (const char* w : words)
        if (isKeyword(t, w)) return true;
    return false;
}

// Splits the text of a %K argument into keys, or gives nullopt if it is not a dotted list of
// names, each with an optional @. Only ASCII letters, digits and underscores pass here, whereas
// tokenize() accepts any Unicode letter.
std::optional<QStringList> keyPathSegments(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^@?[A-Za-z_][A-Za-z0-9_]*(\\.@?[A-Za-z_][A-Za-z0-9_]*)*$"));
    if (!re.match(text).hasMatch()) return std::nullopt;
    return text.split(u'.');
}

// Literals and %@ arguments both become constants through here, so they share one normalisation.
// parseUnary() depends on the resulting type when it folds a minus sign.
ExpressionPtr constantNode(const QVariant& v) {
    auto n = std::make_shared<ExpressionNode>();
    n->kind = ExpressionNode::Kind::Constant;
    n->constant = normalizedValue(v);
    return n;
}

// Recursive descent over the token list. Each level handles one precedence and calls the next
// tighter one: or, and, not, comparison, additive, multiplicative, unary, primary. A null result
// means failure, and the reason is then in message(). An instance reads one text once, since its
// position and argument index only advance, apart from the rewind in parsePrimary().
class Parser {
public:
    Parser(std::vector<Token> tokens, const QVariantList& args) : m_tokens(std::move(tokens)), m_args(args) {}

    PredicatePtr parsePredicateAll() {
        PredicatePtr p = parseOr();
        // A valid predicate followed by more tokens is an error. In "a == 1 b" the comparison
        // parses, and then "b" is reported as unexpected.
        if (p && peek().type != Tok::End) return failAt(QStringLiteral("unexpected \"%1\"").arg(describe(peek()))), nullptr;
        return p;
    }
    ExpressionPtr parseExpressionAll() {
        ExpressionPtr e = parseAdditive();
        if (e && peek().type != Tok::End) return failAt(QStringLiteral("unexpected \"%1\"").arg(describe(peek()))), nullptr;
        return e;
    }
    const QString& message() const { return m_message; }

private:
    // Lookahead beyond the end yields the End token again, so callers can ask for peek(1) without
    // checking the length. The reference stays valid after next(), because the token list does not
    // change during parsing.
    const Token& peek(int ahead = 0) const { return m_tokens[std::min(m_pos + ahead, m_tokens.size() - 1)]; }
    const Token& next() { return m_tokens[std::min(m_pos++, m_tokens.size() - 1)]; }
    bool isPunct(const char* text, int ahead = 0) const {
        return peek(ahead).type == Tok::Punct && peek(ahead).text == QLatin1StringView(text);
    }
    static QString describe(const Token& t) {
        switch (t.type) {
            case Tok::End:
                return QStringLiteral("end of text");
            case Tok::ObjectArg:
                return QStringLiteral("%@");
            case Tok::KeyArg:
                return QStringLiteral("%K");
            case Tok::Number:
                return t.number.toString();
            default:
                return t.text;
        }
    }
    // Keeps only the first message, so a caller that fails as a consequence cannot replace the
    // more exact cause. The position is that of the next unread token, which may lie just after
    // the one at fault.
    void failAt(const QString& what) {
        if (m_message.isEmpty()) m_message = QStringLiteral("%1 at position %2").arg(what).arg(peek().position);
    }

    PredicatePtr combine(PredicateNode::Kind kind, std::vector<PredicatePtr> children) {
        auto n = std::make_shared<PredicateNode>();
        n->kind = kind;
        n->children = std::move(children);
        return n;
    }

    // Chains are collected flat: "a == 1 OR b == 2 OR c == 3" gives one Or node with three
    // children, and a single part is returned without a wrapper. Since the parts come from
    // parseAnd(), AND binds tighter than OR.
    PredicatePtr parseOr() {
        PredicatePtr first = parseAnd();
        if (!first) return nullptr;
        std::vector<PredicatePtr> parts{first};
        while (isKeyword(peek(), "OR") || isPunct("||")) {
            next();
            PredicatePtr p = parseAnd();
            if (!p) return nullptr;
            parts.push_back(p);
        }
        return parts.size() == 1 ? first : combine(PredicateNode::Kind::Or, std::move(parts));
    }

    PredicatePtr parseAnd() {
        PredicatePtr first = parseNot();
        if (!first) return nullptr;
        std::vector<PredicatePtr> parts{first};
        while (isKeyword(peek(), "AND") || isPunct("&&")) {
            next();
            PredicatePtr p = parseNot();
            if (!p) return nullptr;
            parts.push_back(p);
        }
        return parts.size() == 1 ? first : combine(PredicateNode::Kind::And, std::move(parts));
    }

    // Recursion allows repeated negation. NOT covers one whole comparison but no more: "NOT a == 1
    // AND b == 2" means (NOT a == 1) AND b == 2.
    PredicatePtr parseNot() {
        if (isKeyword(peek(), "NOT") || isPunct("!")) {
            next();
            PredicatePtr p = parseNot();
            if (!p) return nullptr;
            return combine(PredicateNode::Kind::Not, {p});
        }
        return parsePrimary();
    }

    PredicatePtr parsePrimary() {
        if (isPunct("(")) {
            // Either a parenthesised predicate or an expression that starts with "(".
            const size_t savedPos = m_pos;
            // The argument index must be saved with the position. In "(%@ + 1) > 2" the first
            // attempt already takes the argument, and the second attempt has to take the same one
            // again.
            const int savedArg = m_argIndex;
            // Because failAt() keeps the first message, the error of the abandoned attempt would
            // otherwise hide the real one from the second attempt.
            const QString savedMessage = m_message;
            next();
            PredicatePtr inner = parseOr();
            // "(a == 1)" succeeds here. "(a + 1) > 2" does not, since parseOr() finds ")" where it
            // needs a comparison operator, so the state is rewound and parseComparison() reads the
            // parenthesis as part of an expression.
            if (inner && isPunct(")")) {
                next();
                return inner;
            }
            m_pos = savedPos;
            m_argIndex = savedArg;
            m_message = savedMessage;
        }
        if (isKeyword(peek(), "TRUEPREDICATE") || isKeyword(peek(), "FALSEPREDICATE")) {
            const bool value = isKeyword(next(), "TRUEPREDICATE");
            auto n = std::make_shared<PredicateNode>();
            n->kind = value ? PredicateNode::Kind::True : PredicateNode::Kind::False;
            return n;
        }
        // These words are refused by name for a clearer message than the general one for an
        // unexpected word.
        for (const char* unsupported : {"ANY", "ALL", "SOME", "NONE", "SUBQUERY"}) {
            if (isKeyword(peek(), unsupported)) return failAt(QStringLiteral("%1 is not supported").arg(peek().text)), nullptr;
        }
        return parseComparison();
    }

    // Reads exactly one operator between two expressions. A bare expression such as "YES" is
    // therefore no predicate, and in "a < b < c" the second "<" is left over for the caller to
    // reject.
    PredicatePtr parseComparison() {
        ExpressionPtr left = parseAdditive();
        if (!left) return nullptr;
        auto n = std::make_shared<PredicateNode>();
        n->kind = PredicateNode::Kind::Comparison;
        const Token& t = peek();
        if (t.type == Tok::Punct && (t.text == "==" || t.text == "=")) n->op = ComparisonOperator::Equal;
        else if (t.type == Tok::Punct && (t.text == "!=" || t.text == "<>")) n->op = ComparisonOperator::NotEqual;
        else if (t.type == Tok::Punct && t.text == "<") n->op = ComparisonOperator::Less;
        else if (t.type == Tok::Punct && (t.text == "<=" || t.text == "=<")) n->op = ComparisonOperator::LessOrEqual;
        else if (t.type == Tok::Punct && t.text == ">") n->op = ComparisonOperator::Greater;
        else if (t.type == Tok::Punct && (t.text == ">=" || t.text == "=>")) n->op = ComparisonOperator::GreaterOrEqual;
        else if (isKeyword(t, "IN")) n->op = ComparisonOperator::In;
        else {
            for (const char* unsupported : {"BETWEEN", "CONTAINS", "BEGINSWITH", "ENDSWITH", "LIKE", "MATCHES"})
                if (isKeyword(t, unsupported)) return failAt(QStringLiteral("%1 is not supported").arg(t.text)), nullptr;
            return failAt(QStringLiteral("expected a comparison operator, found \"%1\"").arg(describe(t))), nullptr;
        }
        next();
        // Options are accepted only directly after the operator, as in "name ==[c] 'x'". Anywhere
        // else the token is unexpected.
        if (peek().type == Tok::Modifier) {
            const QString m = next().text;
            n->caseInsensitive = m.contains(u'c');
            n->diacriticInsensitive = m.contains(u'd');
        }
        ExpressionPtr right = parseAdditive();
        if (!right) return nullptr;
        n->left = left;
        n->right = right;
        return n;
    }

    ExpressionPtr binary(char op, ExpressionPtr a, ExpressionPtr b) {
        auto n = std::make_shared<ExpressionNode>();
        n->kind = ExpressionNode::Kind::Arithmetic;
        n->op = op;
        n->operands = {std::move(a), std::move(b)};
        return n;
    }

    // The loop makes operators of equal rank group to the left: "10 - 3 - 2" becomes (10 - 3) - 2,
    // which is 5 and not 9.
    ExpressionPtr parseAdditive() {
        ExpressionPtr e = parseMultiplicative();
        while (e && (isPunct("+") || isPunct("-"))) {
            const char op = next().text[0].toLatin1();
            ExpressionPtr r = parseMultiplicative();
            if (!r) return nullptr;
            e = binary(op, e, r);
        }
        return e;
    }

    // Operands come from parseUnary(), so "2 + 3 * 4" multiplies first and "-a * b" negates only
    // a.
    ExpressionPtr parseMultiplicative() {
        ExpressionPtr e = parseUnary();
        while (e && (isPunct("*") || isPunct("/"))) {
            const char op = next().text[0].toLatin1();
            ExpressionPtr r = parseUnary();
            if (!r) return nullptr;
            e = binary(op, e, r);
        }
        return e;
    }

    // The tokenizer gives no number a sign, so negative literals are formed here. A minus before
    // an integer or double constant is folded into the constant: "-5" is the constant -5 and "--5"
    // is 5. Anything else, such as "-a", gets a Negate node to be evaluated later.
    ExpressionPtr parseUnary() {
        if (isPunct("-")) {
            next();
            ExpressionPtr inner = parseUnary();
            if (!inner) return nullptr;
            if (inner->kind == ExpressionNode::Kind::Constant && inner->constant.typeId() == QMetaType::LongLong)
                return constantNode(QVariant(-inner->constant.toLongLong()));
            if (inner->kind == ExpressionNode::Kind::Constant && inner->constant.typeId() == QMetaType::Double)
                return constantNode(QVariant(-inner->constant.toDouble()));
            auto n = std::make_shared<ExpressionNode>();
            n->kind = ExpressionNode::Kind::Negate;
            n->operands = {inner};
            return n;
        }
        return parsePrimaryExpression();
    }

    // Hands out arguments strictly in the order of their placeholders, with %@ and %K drawing from
    // the same list. Running out is an error.
    bool takeArgument(QVariant* out) {
        if (m_argIndex >= m_args.size()) {
            failAt(QStringLiteral("the format has more placeholders than arguments"));
            return false;
        }
        *out = m_args[m_argIndex++];
        return true;
    }

    // Appends ".segment" parts to a key path.
    bool continueKeyPath(QStringList& path) {
        while (isPunct(".")) {
            // Only the token after the point is examined here. Any identifier will do, reserved or
            // not, but a digit will not: in "a.5" the tokenizer has already made ".5" a number, so
            // this loop does not even start.
            const Token& after = peek(1);
            if (after.type == Tok::Ident || after.type == Tok::AtIdent) {
                next();
                path << next().text;
            } else if (after.type == Tok::KeyArg) {
                next();
                next();
                if (!appendKeyArgument(path)) return false;
            } else {
                next();
                failAt(QStringLiteral("expected a key after \".\""));
                return false;
            }
        }
        return true;
    }

    // One argument may add several keys: "%K" with "report.type" appends report and type. An
    // argument that is not a string is refused, not converted.
    bool appendKeyArgument(QStringList& path) {
        QVariant arg;
        if (!takeArgument(&arg)) return false;
        const auto segments = arg.typeId() == QMetaType::QString ? keyPathSegments(arg.toString()) : std::nullopt;
        if (!segments) {
            failAt(QStringLiteral("the %K argument \"%1\" is not a key path").arg(arg.toString()));
            return false;
        }
        path << *segments;
        return true;
    }

    ExpressionPtr keyPathNode(QStringList path) {
        auto n = std::make_shared<ExpressionNode>();
        // A leading self names the evaluated object and adds nothing to the path, so "SELF.type"
        // and "type" give the same node. If no key remains, the node stands for the object itself.
        // The empty path that parsePrimaryExpression() passes for a bare SELF ends up the same
        // way.
        if (!path.isEmpty() && path.first().compare(QLatin1String("self"), Qt::CaseInsensitive) == 0) path.removeFirst();
        n->kind = path.isEmpty() ? ExpressionNode::Kind::Self : ExpressionNode::Kind::KeyPath;
        n->keyPath = std::move(path);
        return n;
    }

    // Comma-separated expressions up to and including the closing mark, into the node.
    bool parseOperands(ExpressionNode* n, const char* closing) {
        // An immediate closing mark gives an empty list, so "{}" is valid. After a comma another
        // expression is required, which makes "{1,}" an error.
        if (!isPunct(closing)) {
            for (;;) {
                ExpressionPtr e = parseAdditive();
                if (!e) return false;
                n->operands.push_back(e);
                if (!isPunct(",")) break;
                next();
            }
        }
        if (!isPunct(closing)) return failAt(QStringLiteral("expected \"%1\"").arg(QLatin1String(closing))), false;
        next();
        return true;
    }

    // name(argument, ...): a call of one of the known functions.
    ExpressionPtr parseFunction() {
        const QString name = peek().text;
        if (!functionNames().contains(name)) return failAt(QStringLiteral("unknown function \"%1\"").arg(name)), nullptr;
        // Skips the name and the opening parenthesis. The caller has already checked that the
        // parenthesis is there.
        next();
        next();
        auto n = std::make_shared<ExpressionNode>();
        n->kind = ExpressionNode::Kind::Function;
        n->function = name;
        if (!parseOperands(n.get(), ")")) return nullptr;
        // Three rules for the argument count: now() takes none, the list functions take one or
        // more, and every other function takes exactly one.
        const bool wantsNone = name == QLatin1String("now");
        const bool wantsOne = !wantsNone && !listFunctionNames().contains(name);
        if ((wantsNone && !n->operands.empty()) || (wantsOne && n->operands.size() != 1) || (!wantsNone && n->operands.empty()))
            return failAt(QStringLiteral("wrong number of arguments for %1()").arg(name)), nullptr;
        return n;
    }

    // Reads the smallest operand. For identifiers the order of the tests matters: constants and
    // SELF are themselves reserved words, so they must be handled before the general refusal, and
    // a name counts as a function only if "(" follows directly, otherwise as the start of a key
    // path.
    ExpressionPtr parsePrimaryExpression() {
        const Token& t = peek();
        switch (t.type) {
            case Tok::Number:
                return constantNode(next().number);
            case Tok::String:
                return constantNode(QVariant(next().text));
            case Tok::ObjectArg: {
                next();
                QVariant v;
                if (!takeArgument(&v)) return nullptr;
                return constantNode(v);
            }
            case Tok::KeyArg: {
                next();
                QStringList path;
                if (!appendKeyArgument(path) || !continueKeyPath(path)) return nullptr;
                return keyPathNode(path);
            }
            case Tok::Variable: {
                auto n = std::make_shared<ExpressionNode>();
                n->kind = ExpressionNode::Kind::Variable;
                n->variable = next().text;
                return n;
            }
            case Tok::AtIdent: {
                QStringList path{next().text};
                if (!continueKeyPath(path)) return nullptr;
                return keyPathNode(path);
            }
            case Tok::Ident: {
                if (isKeyword(t, "NIL") || isKeyword(t, "NULL")) return next(), constantNode(QVariant());
                if (isKeyword(t, "YES") || isKeyword(t, "TRUE")) return next(), constantNode(QVariant(true));
                if (isKeyword(t, "NO") || isKeyword(t, "FALSE")) return next(), constantNode(QVariant(false));
                if (isKeyword(t, "SELF")) {
                    next();
                    QStringList path;
                    if (!continueKeyPath(path)) return nullptr;
                    return keyPathNode(path);
                }
                if (isReservedWord(t)) return failAt(QStringLiteral("unexpected \"%1\"").arg(t.text)), nullptr;
                if (isPunct("(", 1)) return parseFunction();
                QStringList path{next().text};
                if (!continueKeyPath(path)) return nullptr;
                return keyPathNode(path);
            }
            case Tok::Punct:
                // Here a parenthesis only groups an expression and leaves no node behind. A
                // parenthesised predicate has already been tried in parsePrimary().
                if (t.text == "(") {
                    next();
                    ExpressionPtr inner = parseAdditive();
                    if (!inner) return nullptr;
                    if (!isPunct(")")) return failAt(QStringLiteral("expected \")\"")), nullptr;
                    next();
                    return inner;
                }
                if (t.text == "{") {
                    next();
                    auto n = std::make_shared<ExpressionNode>();
                    n->kind = ExpressionNode::Kind::List;
                    if (!parseOperands(n.get(), "}")) return nullptr;
                    return n;
                }
                break;
            default:
                break;
        }
        failAt(QStringLiteral("unexpected \"%1\"").arg(describe(t)));
        return nullptr;
    }

    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    // A reference, not a copy: the argument list must outlive the parser. Both parse() functions
    // below meet this by keeping the parser local.
    const QVariantList& m_args;
    int m_argIndex = 0;
    QString m_message;
};

Error syntaxError(const QString& format, const QString& message) {
    return storeError(PredicateSyntax, QStringLiteral("The predicate \"%1\" cannot be read.").arg(format), message);
}

}  // namespace

// Tokenizing and parsing fail with the same kind of error, which quotes the whole format and
// carries the specific message as its detail.
std::optional<Predicate> Predicate::parse(const QString& format, const QVariantList& arguments, Error* error) {
    std::vector<Token> tokens;
    QString message;
    if (!tokenize(format, tokens, &message)) return setError(error, syntaxError(format, message)), std::nullopt;
    Parser parser(std::move(tokens), arguments);
    PredicatePtr p = parser.parsePredicateAll();
    if (!p) return setError(error, syntaxError(format, parser.message())), std::nullopt;
    return Predicate(p);
}

// Same course as for predicates, but the text must be a single expression: "a + 1" is accepted,
// while "a == 1" is rejected at the operator.
std::optional<Expression> Expression::parse(const QString& format, const QVariantList& arguments, Error* error) {
    std::vector<Token> tokens;
    QString message;
    if (!tokenize(format, tokens, &message)) return setError(error, syntaxError(format, message)), std::nullopt;
    Parser parser(std::move(tokens), arguments);
    ExpressionPtr e = parser.parseExpressionAll();
    if (!e) return setError(error, syntaxError(format, parser.message())), std::nullopt;
    return Expression(e);
}

// Builds the path directly without the parser, so there is no check, no placeholder and no
// failure. Reserved words are ordinary keys here, and "products.@count" simply splits at the
// point. A leading self is dropped as in the parser, so "self" alone gives the object itself.
Expression Expression::keyPath(const QString& path) {
    auto n = std::make_shared<ExpressionNode>();
    QStringList segments = path.split(u'.');
    if (!segments.isEmpty() && segments.first().compare(QLatin1String("self"), Qt::CaseInsensitive) == 0) segments.removeFirst();
    n->kind = segments.isEmpty() ? ExpressionNode::Kind::Self : ExpressionNode::Kind::KeyPath;
    n->keyPath = segments;
    return Expression(n);
}

}  // namespace platform::store
