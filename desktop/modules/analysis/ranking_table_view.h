#pragma once
// The view of one ranking table: a titled band over rows that each show a tick box,
// the line's colour, the chart and the current rank. The rows and their ticks live
// in the TVKRankingDetailController it holds; the view is as high as the controller
// says (38 points without rows, 26 more per row). Main thread only.

#include "desktop/modules/analysis/ranking_detail_controller.h"

#include <QList>
#include <QWidget>

class SilkCheckBox;
class SilkHeaderView;

class TVKRankingTableView : public QWidget {
    Q_OBJECT
public:
    explicit TVKRankingTableView(QWidget* parent = nullptr);

    TVKRankingDetailController& controller() { return m_controller; }
    const TVKRankingDetailController& controller() const { return m_controller; }

    QString title() const { return m_controller.title(); }
    void setTitle(const QString& title);
    // Sorts, colours and ticks the rows (see the controller), then shows them.
    void setSummaries(const QList<QVariantMap>& rows);
    void setUncheckedSummaryIds(const QSet<QString>& ids);
    // Called after every change of the ticks a person makes.
    void setOnSelectionChanged(std::function<void()> block);

    // One tick box per row, in display order, named by the row's chart.
    const QList<SilkCheckBox*>& tickBoxes() const { return m_tickBoxes; }
    // A row's rectangle in the view's coordinates.
    QRect rowRect(int row) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Rows;
    void rebuildRows();
    void syncTicks();

    TVKRankingDetailController m_controller;
    SilkHeaderView* m_header = nullptr;
    Rows* m_rows = nullptr;
    QList<SilkCheckBox*> m_tickBoxes;
};
