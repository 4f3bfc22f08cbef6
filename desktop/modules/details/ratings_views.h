#pragma once
// The Reviews tab's rating pictures: the five bars of a ratings breakdown (five
// stars at the top, each bar's share relative to the highest count, the count beside
// it) and the dot of an unread review. They paint the plain figures they are given
// (reviews_query.h) and read nothing themselves. Main thread.

#include "desktop/modules/details/reviews_query.h"

#include <QWidget>

#include <optional>

class TVKRatingsBreakdownView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowStep = 18;
    static constexpr int kBarWidth = 150;
    static constexpr int kBarHeight = 12;

    explicit TVKRatingsBreakdownView(QWidget* parent = nullptr);

    // None draws the legend and five empty bars without counts.
    const std::optional<reviews::RatingsFigures>& breakdown() const { return m_breakdown; }
    void setBreakdown(const std::optional<reviews::RatingsFigures>& breakdown);
    // Star index 0 (one star) to 4; 0 for others.
    double percentageForStarIndex(int index) const;
    qint64 valueForStarIndex(int index) const;
    // Where the row's bar lies and how much of it is filled, in widget coordinates.
    QRect barRectForStarIndex(int index) const;
    int filledWidthForStarIndex(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int legendWidth() const;
    void describe();
    std::optional<reviews::RatingsFigures> m_breakdown;
};

// The read flag column: a green dot for an unread review, nothing for a read one.
void tvk_drawReadUnreadDot(QPainter& painter, const QRect& cell, bool read);
