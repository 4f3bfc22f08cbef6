/*
 * Steps through a text by repeated regular-expression searches. skipUntil and captureValues both
 * take the remaining range from currentRange and hand it to firstMatch, which compiles the pattern
 * anew and limits the search. Only skipUntil moves the position, so a caller can skip to a
 * landmark and then capture values behind it. An invalid pattern, a time-out and an empty range
 * all count as no match.
 */
#include "common/framework/utilities/text/string_scanner.h"

#include "platform/foundation/icu_text.h"

#include <QDebug>

#include <unicode/regex.h>

#include <algorithm>
#include <memory>

namespace {

// Offsets count from the start of the whole text, not of the searched range, and end is exclusive.
struct Match {
    int32_t start = 0;
    int32_t end = 0;
    QStringList captures;
};

// The first match of an ICU pattern (default flags: case-sensitive, "." not
// matching line ends) inside a range of the text. The range bounds are opaque
// and anchoring, so the match and its captures are those of the range's text
// taken by itself.
std::optional<Match> firstMatch(const QString& text, const QString& pattern, KXStringScanner::Range range, int32_t timeLimit) {
    if (range.length <= 0) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(platform::toIcuString(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;

    // A read-only alias: the text is not copied for the search.
    const icu::UnicodeString input(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    // The matcher refers to compiled and input without owning them, so both must outlive it; the
    // captures are copied out before returning.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    matcher->setTimeLimit(timeLimit, status);
    matcher->region(range.location, range.location + range.length, status);
    if (U_FAILURE(status)) return std::nullopt;
    const bool found = matcher->find(status);
    // Tested before the general failure check, which would also catch a time-out but without
    // logging it.
    if (status == U_REGEX_TIME_OUT) {
        qWarning("String scanner: the search ran out of time (%d steps) for the pattern %s in %d characters", int(timeLimit),
                 qPrintable(pattern), int(range.length));
        return std::nullopt;
    }
    if (U_FAILURE(status) || !found) return std::nullopt;

    Match match;
    match.start = matcher->start(status);
    match.end = matcher->end(status);
    // groupCount leaves out group 0, the whole match, hence the "<=".
    for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
        const int32_t start = matcher->start(group, status);
        const int32_t end = matcher->end(group, status);
        // A group that took no part starts at -1; its empty entry keeps list indexes equal to
        // group numbers.
        match.captures.append(start < 0 ? QStringLiteral("") : text.mid(start, end - start));
    }
    if (U_FAILURE(status)) return std::nullopt;
    return match;
}

}  // namespace

KXStringScanner::Range KXStringScanner::currentRange() const {
    const int32_t size = int32_t(m_contents.size());
    // setContents leaves the position alone, so it may lie beyond the end of a shorter new text.
    const int32_t location = std::clamp(m_position, int32_t(0), size);
    // With 10 code units and position 4 this gives location 4 and length 5.
    return Range{location, std::max(int32_t(0), size - location - 1)};
}

std::optional<int32_t> KXStringScanner::skipUntil(const QString& pattern) {
    const Range range = currentRange();
    const std::optional<Match> match = firstMatch(m_contents, pattern, range, m_timeLimit);
    if (!match) {
        m_captures.reset();
        m_prematch.reset();
        return std::nullopt;
    }
    // A match implies a non-empty range, so the clamp changed nothing and m_position is where the
    // search began. From position 4, a match over units 6 to 8 has end 9: 5 units are skipped, and
    // the prematch holds units 4 to 8.
    const int32_t skipped = match->end - m_position;
    m_captures = match->captures;
    m_prematch = m_contents.mid(m_position, skipped);
    m_position = match->end;
    return skipped;
}

void KXStringScanner::captureValues(const QString& pattern) {
    const std::optional<Match> match = firstMatch(m_contents, pattern, currentRange(), m_timeLimit);
    // A failed search leaves an empty list here, not an absent one as in skipUntil, and m_prematch
    // isn't touched.
    m_captures = match ? match->captures : QStringList();
}
