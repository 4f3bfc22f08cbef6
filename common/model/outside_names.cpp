#include "common/model/outside_names.h"

#include "platform/foundation/log_lines.h"

#include <QStringList>

#include <algorithm>

namespace outside_names {

namespace {

// The cuts a line quotes, and how much of each name.
constexpr qsizetype kQuoted = 3;
constexpr qsizetype kQuotedStart = 40;

}  // namespace

QString bounded(const QString& text) {
    if (text.size() <= kLongest) return text;
    return platform::cutText(text, kLongest);
}

QString Cuts::bound(const QString& text, const QString& what) {
    if (text.size() <= kLongest) return text;
    const QString kept = bounded(text);
    remember({what, kept, text.size()});
    return kept;
}

void Cuts::add(const Cuts& other) {
    for (const Cut& cut : other.m_cuts) remember(cut);
}

void Cuts::remember(const Cut& cut) {
    const bool known =
        std::any_of(m_cuts.cbegin(), m_cuts.cend(), [&](const Cut& c) { return c.what == cut.what && c.kept == cut.kept; });
    if (!known) m_cuts.append(cut);
}

QString Cuts::line() const {
    if (m_cuts.isEmpty()) return QString();
    // Every text goes in with one arg call: a name holding "%1" stays as it is.
    QStringList quoted;
    for (const Cut& cut : m_cuts.mid(0, kQuoted)) {
        qsizetype shown = std::min(kQuotedStart, cut.kept.size());
        if (shown > 0 && cut.kept.at(shown - 1).isHighSurrogate()) --shown;
        quoted
            << QStringLiteral("the %1 \"%2…\" (%3 characters)").arg(cut.what, cut.kept.left(shown), QString::number(cut.length));
    }
    const QString longest = QString::number(kLongest);
    QString text =
        m_cuts.size() == 1
            ? QStringLiteral("A name longer than %1 characters was kept cut to that length: %2").arg(longest, quoted.first())
            : QStringLiteral("%1 names longer than %2 characters were kept cut to that length: %3")
                  .arg(QString::number(m_cuts.size()), longest, quoted.join(QStringLiteral("; ")));
    if (m_cuts.size() > kQuoted) text += QStringLiteral("; and %1 more").arg(m_cuts.size() - kQuoted);
    return text + u'.';
}

void Cuts::log(const char* where) const {
    if (!m_cuts.isEmpty()) qWarning("%s: %s", where, qPrintable(line()));
}

}  // namespace outside_names
