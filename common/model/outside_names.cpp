#include "common/model/outside_names.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>

namespace outside_names {

namespace {

// The cuts a line quotes, and how much of each name.
constexpr qsizetype kQuoted = 3;
constexpr qsizetype kQuotedStart = 40;

// Two fixed seeds: a cut's key is the same in every import and every process.
constexpr size_t kFirstSeed = 0x9e3779b97f4a7c15u;
constexpr size_t kSecondSeed = 0xc2b2ae3d27d4eb4fu;

}  // namespace

QString bounded(const QString& text) {
    if (text.size() <= kLongest) return text;
    return bounded(QStringView(text));
}

QString bounded(QStringView text) { return bounded(text, text.size()); }

QString bounded(QStringView start, qsizetype length) {
    if (length <= kLongest) return start.left(length).toString();
    // Made in one piece: the start is copied once, into the string that is kept.
    const QString mark = QStringLiteral("… (%1 characters)").arg(length);
    const qsizetype kept = std::min(keptLength(start), length);
    QString cut;
    cut.reserve(kept + mark.size());
    cut.append(start.first(kept)).append(mark);
    return cut;
}

qsizetype keptLength(QStringView text) {
    if (text.size() <= kLongest) return text.size();
    return text.at(kLongest - 1).isHighSurrogate() ? kLongest - 1 : kLongest;
}

Cuts::Key Cuts::keyOf(const QString& what, const QString& kept) {
    return {quint64(qHash(QStringView(kept), qHash(QStringView(what), kFirstSeed))),
            quint64(qHash(QStringView(kept), qHash(QStringView(what), kSecondSeed)))};
}

QString Cuts::bound(const QString& text, const QString& what) {
    if (text.size() <= kLongest) return text;
    QString kept = bounded(text);
    remember({what, kept, text.size(), keyOf(what, kept)});
    return kept;
}

QString Cuts::bound(const QString& text, const QString& what, qsizetype readLength) {
    if (readLength <= kLongest) return bound(text, what);
    remember({what, text, readLength, keyOf(what, text)});
    return text;
}

void Cuts::add(const Cuts& other) {
    // The other's quoted cuts first, in their order, to fill the quotes; the rest
    // are only counted.
    for (const Cut& cut : other.m_quoted) remember(cut);
    m_keys.insert(other.m_keys.cbegin(), other.m_keys.cend());
}

void Cuts::remember(const Cut& cut) {
    if (m_keys.insert(cut.key).second && m_quoted.size() < kQuoted) m_quoted.append(cut);
}

QString Cuts::line() const {
    if (m_keys.empty()) return QString();
    // Every text goes in with one arg call: a name holding "%1" stays as it is.
    QStringList quoted;
    for (const Cut& cut : m_quoted) {
        qsizetype shown = std::min(kQuotedStart, cut.kept.size());
        if (shown > 0 && cut.kept.at(shown - 1).isHighSurrogate()) --shown;
        quoted
            << QStringLiteral("the %1 \"%2…\" (%3 characters)").arg(cut.what, cut.kept.left(shown), QString::number(cut.length));
    }
    const QString longest = QString::number(kLongest);
    const qsizetype total = count();
    QString text =
        total == 1
            ? QStringLiteral("A name longer than %1 characters was kept cut to that length: %2").arg(longest, quoted.first())
            : QStringLiteral("%1 names longer than %2 characters were kept cut to that length: %3")
                  .arg(QString::number(total), longest, quoted.join(QStringLiteral("; ")));
    if (total > quoted.size()) text += QStringLiteral("; and %1 more").arg(total - quoted.size());
    return text + u'.';
}

void Cuts::log(const char* where) const {
    if (!isEmpty()) qWarning("%s: %s", where, qPrintable(line()));
}

}  // namespace outside_names
