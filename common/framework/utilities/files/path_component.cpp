/*
 * Turns outside text into a usable file name by two separate transformations. One swaps
 * path-breaking characters for a harmless one, trims, then masks leading dots. The other leaves a
 * short name alone and rebuilds a long one as head, digest marker and tail, measuring UTF-8 bytes
 * and not characters. Neither calls the other.
 */
#include "common/framework/utilities/files/path_component.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

bool unsafe(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0 || c.category() == QChar::Other_Control ||
           c.category() == QChar::Other_Format;
}

qsizetype utf8Size(QStringView text) { return text.toUtf8().size(); }

// The longest start of the text whose UTF-8 form fits the budget, on a character boundary.
QString headWithin(const QString& text, qsizetype budget) {
    qsizetype bytes = 0, end = 0;
    while (end < text.size()) {
        // A surrogate pair is measured and taken as one unit of two, so a cut cannot fall inside
        // it.
        const qsizetype width = QChar::isHighSurrogate(text.at(end).unicode()) && end + 1 < text.size() ? 2 : 1;
        const qsizetype size = utf8Size(QStringView(text).mid(end, width));
        if (bytes + size > budget) break;
        bytes += size;
        end += width;
    }
    return text.left(end);
}

// The longest end of the text whose UTF-8 form fits the budget, on a character boundary.
QString tailWithin(const QString& text, qsizetype budget) {
    qsizetype bytes = 0, start = text.size();
    while (start > 0) {
        const qsizetype width = QChar::isLowSurrogate(text.at(start - 1).unicode()) && start > 1 ? 2 : 1;
        const qsizetype size = utf8Size(QStringView(text).mid(start - width, width));
        if (bytes + size > budget) break;
        bytes += size;
        start -= width;
    }
    return text.mid(start);
}

}  // namespace

QString kxf_safePathComponent(const QString& name, QChar replacement) {
    // A replacement that is itself unsafe would undo the rule.
    if (unsafe(replacement) || replacement == QLatin1Char('.') || replacement.isSpace()) replacement = QLatin1Char('_');
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) out.append(unsafe(c) ? replacement : c);
    out = out.trimmed();
    // Runs after the trim, since trimming can bring dots to the front: " ..a" becomes "..a" and
    // then "__a".
    for (qsizetype i = 0; i < out.size() && out.at(i) == QLatin1Char('.'); ++i) out[i] = replacement;
    return out.isEmpty() ? QString(replacement) : out;
}

QString kxf_fittingFileName(const QString& name, qsizetype maxBytes) {
    maxBytes = std::max<qsizetype>(maxBytes, 32);
    if (utf8Size(name) <= maxBytes) return name;
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(10));
    const QString marker = QLatin1Char('~') + digest + QLatin1Char('~');
    const qsizetype budget = maxBytes - marker.size();
    // With 255 bytes the marker takes 12, leaving 243: at most 97 for the tail and at least 146
    // for the head, which also gets what the tail left unused.
    const qsizetype tailBudget = budget * 2 / 5;
    const QString tail = tailWithin(name, tailBudget);
    const QString head = headWithin(name, budget - utf8Size(tail));
    return head + marker + tail;
}
