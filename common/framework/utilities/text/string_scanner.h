#pragma once
// Walks forward through a text from one match of an ICU regular expression to
// the next, keeping the capture groups of the last match. Positions and lengths
// are UTF-16 code units, as QString counts them. One thread at a time.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class KXStringScanner {
public:
    struct Range {
        int32_t location = 0;
        int32_t length = 0;
    };

    static KXStringScanner scannerForContents(const QString& contents) { return KXStringScanner(contents); }
    explicit KXStringScanner(const QString& contents = QString()) : m_contents(contents) {}

    // Every search stops after this many steps of ICU's match engine (a step is
    // roughly a millisecond) and then counts as no match, with a log line: the
    // texts scanned come from outside, and a pattern can be made to run for ever.
    static constexpr int32_t kDefaultTimeLimit = 500;
    int32_t timeLimit() const { return m_timeLimit; }
    void setTimeLimit(int32_t steps) { m_timeLimit = steps; }

    // Searches the remaining range for the first match of the pattern. Found: the
    // captures and prematch are set, the position moves behind the match, and the
    // answer is how many code units were passed (the match included). Not found
    // (or an invalid pattern): captures and prematch are cleared, the position
    // stays, and there is no answer.
    std::optional<int32_t> skipUntil(const QString& pattern);
    // Sets the captures to those of the first match of the pattern in the
    // remaining text (an empty list when nothing matches); the position stays.
    void captureValues(const QString& pattern);

    // From the position to the text's last code unit, which is never searched;
    // empty when nothing is left.
    Range currentRange() const;
    int32_t position() const { return m_position; }

    const QString& contents() const { return m_contents; }
    void setContents(const QString& contents) { m_contents = contents; }
    // Element 0 the whole match, element n the n-th group (empty when the group
    // took no part); none after a failed search.
    const std::optional<QStringList>& captures() const { return m_captures; }
    void setCaptures(const std::optional<QStringList>& captures) { m_captures = captures; }
    // The text from the old position to the end of the last match; none after a
    // failed search.
    const std::optional<QString>& prematch() const { return m_prematch; }
    void setPrematch(const std::optional<QString>& prematch) { m_prematch = prematch; }

private:
    QString m_contents;
    int32_t m_position = 0;
    int32_t m_timeLimit = kDefaultTimeLimit;
    std::optional<QStringList> m_captures;
    std::optional<QString> m_prematch;
};
