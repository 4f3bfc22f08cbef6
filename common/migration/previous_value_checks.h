#pragma once
// The values of the previous version's database that mean something only inside a
// range: star ratings (0 to 5 stars), counts (of ratings, ad requests and
// impressions: none below 0, none beyond what the store can add up) and chart
// ranks (1 on). An old file may hold anything; a value outside its range is left
// out, never stored as it is or bent into the range, and each kind left out is
// logged once, with how many, when the copy ends.

#include <QString>
#include <QVariant>

#include <array>

class TVKPreviousValueChecks {
public:
    enum Kind { StarRating, Count, Rank, RankingTime, KindCount };

    static constexpr double kMaxStars = 5;
    // As a report line's units: far above any real count, and low enough that sums
    // of millions of them stay inside 64 bits.
    static constexpr qint64 kMaxCount = 999'999'999'999;
    // No chart lists more places.
    static constexpr qint64 kMaxRank = 100'000;

    // The value when it is inside the range of its kind (or no number at all: the
    // copy's own conversion deals with that), else no value, counted.
    QVariant starRating(const QVariant& value) { return checked(StarRating, value, 0, kMaxStars); }
    QVariant count(const QVariant& value) { return checked(Count, value, 0, double(kMaxCount)); }

    // Rows left out by the copy's own queries (ranks, ranking times).
    void addLeftOut(Kind kind, qint64 rows) { m_leftOut[kind] += rows; }
    qint64 leftOut(Kind kind) const { return m_leftOut[kind]; }

    // One log line per kind that had values left out.
    void log() const;

private:
    QVariant checked(Kind kind, const QVariant& value, double lowest, double highest);

    std::array<qint64, KindCount> m_leftOut{};
};
