/*
 * Turns the figures and movers of a TVKStatsRankings into label markup and table rows.
 * showRankings takes a snapshot: it keeps neither the rankings nor the context, so a new load or
 * another category needs another call. The summary lines of both contents go through
 * tvk_statsSummaryHtml, which alternates bold and light parts.
 */
#include "desktop/modules/stats/stats_rankings_view.h"

#include "desktop/kit/theme/theme.h"

#include "common/catalogue/store_front.h"
#include "common/model/tvk_product.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QColor summaryColor() { return QColor::fromRgbF(0.33f, 0.33f, 0.33f, 1); }

// Always rich text, so whatever is put into such a label must be escaped first, as
// tvk_statsSummaryHtml does.
QLabel* summaryLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QList<TVKStatsRankTable::Row> rowsFor(const QList<TVKAppRankingSummary>& list, const ManagedObjectContextPtr& context) {
    QList<TVKStatsRankTable::Row> rows;
    // Cut to the table's limit before the loop, so products are looked up only for rows that can
    // show. The lists arrive sorted, which makes these the largest changes.
    for (const auto& s : list.mid(0, TVKStatsRankings::kMaximumRows)) {
        TVKStatsRankTable::Row row;
        // A product deleted since the load has no name to show.
        if (auto product = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(context, s.productId())))
            row.name = product->nameToDisplay();
        row.rank = s.rank();
        row.change = s.numericChange();
        // Without a store front the row keeps a null flag image and no country name.
        if (const StoreFront* front = s.storeFront()) {
            row.flag = front->smallIcon();
            row.flagName = front->name();
        }
        rows << row;
    }
    return rows;
}

}  // namespace

// Weight follows position: parts 0 and 2 are bold (700), part 1 is light (300). A caller that adds
// or drops a part shifts the weight of those after it.
QString tvk_statsSummaryHtml(const QStringList& parts, double size, const QColor& color) {
    const QFont bold = tvk_fontWithFace(QStringLiteral("Helvetica Neue Bold"), size);
    const QFont light = tvk_fontWithFace(QStringLiteral("Helvetica Neue Light"), size);
    QString html = QStringLiteral("<div align=\"center\" style=\"color:%1; font-size:%2px;\">").arg(color.name()).arg(size);
    for (int i = 0; i < parts.size(); ++i) {
        const QFont& font = i % 2 == 0 ? bold : light;
        // The text is filled in last, because a "%2" inside a category name would otherwise be
        // replaced by the next arg. Escaping lets a name with & or < show as written.
        html += QStringLiteral("<span style=\"font-family:'%1'; font-weight:%2;\">%3</span>")
                    .arg(font.family())
                    .arg(i % 2 == 0 ? 700 : 300)
                    .arg(parts[i].toHtmlEscaped());
    }
    return html + QStringLiteral("</div>");
}

TVKStatsRankingsContents::TVKStatsRankingsContents(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Rankings Contents"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 4, 24, 4);
    column->setSpacing(2);
    m_apps = summaryLabel(this);
    m_added = summaryLabel(this);
    m_dropped = summaryLabel(this);
    column->addWidget(m_apps);
    column->addWidget(m_added);
    column->addWidget(m_dropped);
    column->addSpacing(12);
    m_positive = new TVKStatsRankTable(this);
    m_positive->setAccessibleName(QStringLiteral("Risers"));
    m_negative = new TVKStatsRankTable(this);
    m_negative->setAccessibleName(QStringLiteral("Fallers"));
    // A widget of its own rather than layout spacing, because showRankings switches its height
    // with the tables.
    m_gap = new QWidget(this);
    m_gap->setFixedHeight(0);
    column->addWidget(m_positive);
    column->addWidget(m_gap);
    column->addWidget(m_negative);
    // Takes up the spare height, so the lines and tables stay together at the top.
    column->addStretch(1);
}

double TVKStatsRankingsContents::tableSpacing() const { return m_gap->height(); }

// The category must have been selected in the rankings beforehand, as the lines and both tables
// are read from that selection.
void TVKStatsRankingsContents::showRankings(const TVKStatsRankings& rankings, const ManagedObjectContextPtr& context) {
    m_apps->setText(tvk_statsSummaryHtml(rankings.topPaidAppsSummaryParts(), 13, summaryColor()));
    m_added->setText(tvk_statsSummaryHtml(rankings.newAppsOnChartSummaryParts(), 13, summaryColor()));
    m_dropped->setText(tvk_statsSummaryHtml(rankings.appsRemovedFromChartSummaryParts(), 13, summaryColor()));
    // Rows only while some list has movers.
    const bool any = rankings.hasRanks();
    m_positive->setRows(any ? rowsFor(rankings.filteredPositiveRankSummaries(), context) : QList<TVKStatsRankTable::Row>());
    m_negative->setRows(any ? rowsFor(rankings.filteredNegativeRankSummaries(), context) : QList<TVKStatsRankTable::Row>());
    // Has to follow setRows, which sets the height read here: one riser makes the table 31 high
    // and the gap 10, no riser makes both 0.
    m_gap->setFixedHeight(int(TVKStatsRankings::tableSpacing(m_positive->height())));
}

TVKStatsNotRankedContents::TVKStatsNotRankedContents(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Not Ranked Contents"));
    auto* column = new QVBoxLayout(this);
    // The bottom margin of 40 with none at the top lifts the centred text 20 above the middle.
    column->setContentsMargins(40, 0, 40, 40);
    m_label = summaryLabel(this);
    m_label->setText(tvk_statsSummaryHtml(TVKStatsRankings::noAppsRankedParts(), 14, summaryColor()));
    column->addWidget(m_label);
}
