/*
 * Turns the character references in a text into the characters they stand for, in one pass from
 * left to right. unescapeHtmlEntities copies the stretches between ampersands and, at each "&",
 * asks parseReference for the length and code point of a reference starting there. Names are
 * looked up in a hash that entityTable builds from the two name lists; numbers are computed from
 * their digits. Both kinds end in appendCodePoint, which settles the code points that cannot be
 * used as they are. A length of 0 means no reference, and the "&" then stays as plain text.
 */
#include "platform/foundation/html_entities.h"

#include <QHash>
#include <QStringView>

#include <algorithm>

namespace platform {

namespace {

// A named reference, its name written without the "&" and the ";". Case counts ("dagger" is 8224,
// "Dagger" 8225), and several names may share one code.
struct Entity {
    const char* name;
    char32_t code;
};

// HTML 4 beyond Latin-1, in the order of the HTML 4 lists.
// The tables are laid out by hand.
// clang-format off
constexpr Entity kEntities[] = {
    // markup-significant and special
    {"quot", 34}, {"amp", 38}, {"apos", 39}, {"lt", 60}, {"gt", 62},
    {"OElig", 338}, {"oelig", 339}, {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376},
    {"circ", 710}, {"tilde", 732}, {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201},
    {"zwnj", 8204}, {"zwj", 8205}, {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211},
    {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220},
    {"rdquo", 8221}, {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225}, {"permil", 8240},
    {"lsaquo", 8249}, {"rsaquo", 8250}, {"euro", 8364},
    // symbols and Greek
    {"fnof", 402},
    {"Alpha", 913}, {"Beta", 914}, {"Gamma", 915}, {"Delta", 916}, {"Epsilon", 917},
    {"Zeta", 918}, {"Eta", 919}, {"Theta", 920}, {"Iota", 921}, {"Kappa", 922},
    {"Lambda", 923}, {"Mu", 924}, {"Nu", 925}, {"Xi", 926}, {"Omicron", 927},
    {"Pi", 928}, {"Rho", 929}, {"Sigma", 931}, {"Tau", 932}, {"Upsilon", 933},
    {"Phi", 934}, {"Chi", 935}, {"Psi", 936}, {"Omega", 937},
    {"alpha", 945}, {"beta", 946}, {"gamma", 947}, {"delta", 948}, {"epsilon", 949},
    {"zeta", 950}, {"eta", 951}, {"theta", 952}, {"iota", 953}, {"kappa", 954},
    {"lambda", 955}, {"mu", 956}, {"nu", 957}, {"xi", 958}, {"omicron", 959},
    {"pi", 960}, {"rho", 961}, {"sigmaf", 962}, {"sigma", 963}, {"tau", 964},
    {"upsilon", 965}, {"phi", 966}, {"chi", 967}, {"psi", 968}, {"omega", 969},
    {"thetasym", 977}, {"upsih", 978}, {"piv", 982},
    {"bull", 8226}, {"hellip", 8230}, {"prime", 8242}, {"Prime", 8243}, {"oline", 8254},
    {"frasl", 8260}, {"weierp", 8472}, {"image", 8465}, {"real", 8476}, {"trade", 8482},
    {"alefsym", 8501}, {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595},
    {"harr", 8596}, {"crarr", 8629}, {"lArr", 8656}, {"uArr", 8657}, {"rArr", 8658},
    {"dArr", 8659}, {"hArr", 8660}, {"forall", 8704}, {"part", 8706}, {"exist", 8707},
    {"empty", 8709}, {"nabla", 8711}, {"isin", 8712}, {"notin", 8713}, {"ni", 8715},
    {"prod", 8719}, {"sum", 8721}, {"minus", 8722}, {"lowast", 8727}, {"radic", 8730},
    {"prop", 8733}, {"infin", 8734}, {"ang", 8736}, {"and", 8743}, {"or", 8744},
    {"cap", 8745}, {"cup", 8746}, {"int", 8747}, {"there4", 8756}, {"sim", 8764},
    {"cong", 8773}, {"asymp", 8776}, {"ne", 8800}, {"equiv", 8801}, {"le", 8804},
    {"ge", 8805}, {"sub", 8834}, {"sup", 8835}, {"nsub", 8836}, {"sube", 8838},
    {"supe", 8839}, {"oplus", 8853}, {"otimes", 8855}, {"perp", 8869}, {"sdot", 8901},
    {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970}, {"rfloor", 8971},
    // HTML 5 gives the angle brackets the mathematical code points.
    {"lang", 0x27E8}, {"rang", 0x27E9},
    {"loz", 9674}, {"spades", 9824}, {"clubs", 9827}, {"hearts", 9829}, {"diams", 9830},

    // Common HTML 5 additions.
    {"AMP", 38}, {"LT", 60}, {"GT", 62}, {"QUOT", 34}, {"COPY", 169}, {"REG", 174},
    {"TRADE", 8482}, {"Tab", 9}, {"NewLine", 10}, {"excl", 33}, {"num", 35},
    {"dollar", 36}, {"percnt", 37}, {"lpar", 40}, {"rpar", 41}, {"ast", 42},
    {"midast", 42}, {"plus", 43}, {"comma", 44}, {"period", 46}, {"sol", 47},
    {"colon", 58}, {"semi", 59}, {"equals", 61}, {"quest", 63}, {"commat", 64},
    {"lsqb", 91}, {"lbrack", 91}, {"bsol", 92}, {"rsqb", 93}, {"rbrack", 93},
    {"Hat", 94}, {"lowbar", 95}, {"UnderBar", 95}, {"grave", 96}, {"lcub", 123},
    {"lbrace", 123}, {"verbar", 124}, {"vert", 124}, {"VerticalLine", 124}, {"rcub", 125},
    {"rbrace", 125}, {"NonBreakingSpace", 160}, {"half", 189}, {"centerdot", 183},
    {"die", 168}, {"Dot", 168}, {"angst", 197}, {"div", 247},
    {"hyphen", 8208}, {"dash", 8208}, {"horbar", 8213}, {"Vert", 8214}, {"numsp", 8199},
    {"puncsp", 8200}, {"hairsp", 8202}, {"ZeroWidthSpace", 8203}, {"emsp13", 8196},
    {"emsp14", 8197}, {"lsquor", 8218}, {"rsquor", 8217}, {"ldquor", 8222},
    {"rdquor", 8221}, {"OpenCurlyQuote", 8216}, {"CloseCurlyQuote", 8217},
    {"OpenCurlyDoubleQuote", 8220}, {"CloseCurlyDoubleQuote", 8221}, {"bullet", 8226},
    {"nldr", 8229}, {"mldr", 8230}, {"caret", 8257}, {"hybull", 8259}, {"ddagger", 8225},
    {"pertenk", 8241}, {"bprime", 8245}, {"copysr", 8471}, {"incare", 8453},
    {"numero", 8470}, {"ohm", 937},
    {"leftarrow", 8592}, {"uparrow", 8593}, {"rightarrow", 8594}, {"downarrow", 8595},
    {"LeftArrow", 8592}, {"UpArrow", 8593}, {"RightArrow", 8594}, {"DownArrow", 8595},
    {"frac13", 8531}, {"frac23", 8532}, {"frac15", 8533}, {"frac25", 8534},
    {"frac35", 8535}, {"frac45", 8536}, {"frac16", 8537}, {"frac56", 8538},
    {"frac18", 8539}, {"frac38", 8540}, {"frac58", 8541}, {"frac78", 8542},
    {"smile", 8995}, {"frown", 8994}, {"starf", 9733}, {"bigstar", 9733}, {"star", 9734},
    {"phone", 9742}, {"female", 9792}, {"male", 9794}, {"spadesuit", 9824},
    {"clubsuit", 9827}, {"heartsuit", 9829}, {"diamondsuit", 9830}, {"sung", 9834},
    {"flat", 9837}, {"natural", 9838}, {"natur", 9838}, {"sharp", 9839},
    {"check", 10003}, {"checkmark", 10003}, {"cross", 10007},
};

// HTML 4's Latin-1 names stand for U+00A0 to U+00FF in order.
constexpr const char* kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "uml",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",
    "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",  "para",   "middot",
    "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// Numeric references to 0x80-0x9F mean the windows-1252 characters; the five
// code points that code page leaves open stay as they are.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

constexpr qsizetype kLongestName = 32;

// Built by the lambda on the first call and shared from then on; the language makes the
// initialisation of a local static thread-safe, and the table is const afterwards, so concurrent
// readers need no lock. insert() replaces an earlier entry, so a name put in both lists would take
// its code from kEntities.
const QHash<QString, char32_t>& entityTable() {
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t;
        // The position in the list is the code: "eacute" has index 73 (0x49), giving 0xA0 + 0x49 =
        // 0xE9. An entry added, dropped or moved in kLatin1Names would shift the names after it.
        for (int i = 0; i < 96; ++i) t.insert(QString::fromLatin1(kLatin1Names[i]), char32_t(0xA0 + i));
        for (const Entity& e : kEntities) t.insert(QString::fromLatin1(e.name), e.code);
        return t;
    }();
    return table;
}

// Digits count because names such as "frac12" and "there4" contain them. QChar's own letter test
// would also accept letters outside ASCII, which no name in the tables has.
bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// The digit's value, or -1 for a character that is no hex digit, which ends the number in
// parseReference.
int hexValue(char16_t u) {
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

void appendCodePoint(QString& out, char32_t c) {
    // Zero, surrogates and values past Unicode become the replacement character. For 0x80-0x9F the
    // offset picks the table entry: "&#146;" is 0x92, index 18, so U+2019.
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    else if (c >= 0x80 && c <= 0x9F) c = kWindows1252[c - 0x80];
    // QString holds UTF-16, so a code point above U+FFFF takes two units, the high surrogate
    // first: 0x1F600 becomes D83D DE00.
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

// At text[i] == '&': the length of a whole reference and its code point, or 0.
qsizetype parseReference(QStringView text, qsizetype i, char32_t& code) {
    // j runs ahead of i through the reference and is checked against the end before each read,
    // since the text may stop anywhere. code is set only on success; the returned length, not the
    // code, tells whether a reference was found, as "&#0;" is well formed with code 0.
    qsizetype j = i + 1;
    if (j < text.size() && text[j] == u'#') {
        ++j;
        int base = 10;
        if (j < text.size() && (text[j] == u'x' || text[j] == u'X')) {
            base = 16;
            ++j;
        }
        const qsizetype digitsStart = j;
        // "&#xE9;" gives 14, then 14 * 16 + 9 = 233, and a length of 6. The cap keeps a long run
        // of digits from overflowing: once at 0x110000 the value stays there, and appendCodePoint
        // turns it into U+FFFD.
        quint64 value = 0;
        for (; j < text.size(); ++j) {
            const int d = base == 16 ? hexValue(text[j].unicode())
                                     : (text[j].unicode() >= '0' && text[j].unicode() <= '9' ? text[j].unicode() - '0' : -1);
            if (d < 0) break;
            // Past the end of Unicode the exact value no longer matters.
            value = std::min<quint64>(value * quint64(base) + quint64(d), 0x110000);
        }
        // At least one digit and the closing ";" are required, so "&#;", "&#x;" and "&#12a;" are
        // all refused.
        if (j == digitsStart || j >= text.size() || text[j] != u';') return 0;
        code = char32_t(value);
        return j + 1 - i;
    }
    // Stops shortly after kLongestName characters, so a stray "&" before a long run of letters
    // costs only a short scan. A name added to the tables must not be longer than that limit.
    for (; j < text.size() && j - i - 1 <= kLongestName && isAsciiAlnum(text[j]); ++j) {}
    if (j == i + 1 || j >= text.size() || text[j] != u';') return 0;
    const auto& table = entityTable();
    // The slice leaves out the "&" and the ";"; for "&amp;" at i = 0, j is 5 and the four
    // characters from 1 hold the name.
    const auto it = table.constFind(text.mid(i + 1, j - i - 1).toString());
    if (it == table.cend()) return 0;
    code = it.value();
    return j + 1 - i;
}

}  // namespace

// What has been replaced is not read again: "&amp;lt;" becomes "&lt;" and not "<". Calling this
// twice on the same text may therefore decode more than calling it once.
QString unescapeHtmlEntities(const QString& text) {
    if (text.isNull()) return QString();
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0) return text;
    QString out;
    // The result is never longer than the text, as the shortest references take four units and a
    // character at most two, so this one reservation is enough.
    out.reserve(text.size());
    out.append(QStringView(text).left(amp));
    const QStringView view(text);
    qsizetype i = amp;
    while (i < view.size()) {
        if (view[i] != u'&') {
            // Copies up to the next "&", or to the end when there is none. As the character at i
            // is not "&", end lies past i and the loop always advances.
            const qsizetype next = text.indexOf(u'&', i);
            const qsizetype end = next < 0 ? view.size() : next;
            out.append(view.mid(i, end - i));
            i = end;
            continue;
        }
        char32_t code = 0;
        const qsizetype length = parseReference(view, i, code);
        if (length == 0) {
            // Only the "&" is passed over, not what follows it, because a real reference may begin
            // right behind: "&&amp;" gives "&&".
            out.append(u'&');
            ++i;
        } else {
            appendCodePoint(out, code);
            i += length;
        }
    }
    return out;
}

}  // namespace platform
