#include "common/framework/utilities/files/path_component.h"

namespace {

bool unsafe(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0 ||
           c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
}

}  // namespace

QString kxf_safePathComponent(const QString& name, QChar replacement) {
    // A replacement that is itself unsafe would undo the rule.
    if (unsafe(replacement) || replacement == QLatin1Char('.') || replacement.isSpace()) replacement = QLatin1Char('_');
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) out.append(unsafe(c) ? replacement : c);
    out = out.trimmed();
    for (qsizetype i = 0; i < out.size() && out.at(i) == QLatin1Char('.'); ++i) out[i] = replacement;
    return out.isEmpty() ? QString(replacement) : out;
}
