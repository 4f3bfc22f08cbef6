/*
 * Orders texts by code point, optionally after folding both sides, so texts match when the result
 * is 0. With neither option set, compareFolded compares the views directly and copies nothing.
 */
#include "platform/store/text_compare.h"

namespace platform::store {

QString foldText(QStringView text, bool caseInsensitive, bool diacriticInsensitive) {
    QString out = text.toString();
    if (diacriticInsensitive) {
        // Decomposing splits é into e and U+0301, which the next step removes; a precomposed é
        // would stay whole.
        out = out.normalized(QString::NormalizationForm_D);
        out.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    }
    if (caseInsensitive) out = out.toCaseFolded();
    return out;
}

int compareCodePoints(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Surrogates stand for code points above U+FFFF, so they must sort after
        // U+E000..U+FFFF although their units are smaller.
        auto key = [](char16_t u) { return u >= 0xE000 ? u - 0x800 : (u >= 0xD800 ? u + 0x2000 : int(u)); };
        // U+FFFD becomes 0xF7FD and the lead surrogate 0xD83D becomes 0xF83D, so U+FFFD sorts
        // before U+1F600.
        const int x = key(a[i].unicode()), y = key(b[i].unicode());
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareFolded(QStringView a, QStringView b, bool caseInsensitive, bool diacriticInsensitive) {
    if (!caseInsensitive && !diacriticInsensitive) return compareCodePoints(a, b);
    return compareCodePoints(foldText(a, caseInsensitive, diacriticInsensitive),
                             foldText(b, caseInsensitive, diacriticInsensitive));
}

}  // namespace platform::store
