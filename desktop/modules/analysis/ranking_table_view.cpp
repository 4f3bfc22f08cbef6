/*
 * Shows a titled list of charts with a tick box, colour swatch and rank per row. The controller
 * holds the rows and their "checked" state; the tick boxes mirror it and the Rows widget paints
 * the rest from the same list. New summaries rebuild the boxes, while new unchecked ids just set
 * them again. A click goes the other way, from the box to the controller, followed by a repaint.
 * Box i belongs to row i throughout.
 */
#include "desktop/modules/analysis/ranking_table_view.h"

#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/silk_drawing.h"
#include "desktop/kit/silk_header_view.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {
constexpr int kSwatchX = 8;
constexpr int kSwatchSize = 12;
constexpr int kTickX = 28;
constexpr int kRankWidth = 64;
}  // namespace

// Paints the rows' backgrounds, colours and ranks; the tick boxes are its children.
class TVKRankingTableView::Rows : public QWidget {
public:
    explicit Rows(TVKRankingTableView* table) : QWidget(table), m_table(table) {}

    // The first row may have its own height; the later ones are stepped by 23. Row 3 thus starts
    // at rowHeight(0) + 46. The step must agree with rowHeight() for those rows, or boxes and
    // backgrounds drift apart.
    static int rowTop(int row) { return row == 0 ? 0 : int(TVKRankingDetailController::rowHeight(0)) + 23 * (row - 1); }

    void layoutTicks() {
        // Leaves room for the rank and its margins. At a width of 300 the box is 192 wide and ends
        // at 220, while the rank starts at 228. Below 108 the width is held at 0.
        const int width = std::max(0, this->width() - kTickX - kRankWidth - 16);
        for (int i = 0; i < m_table->m_tickBoxes.size(); ++i)
            m_table->m_tickBoxes[i]->setGeometry(kTickX, rowTop(i), width, int(TVKRankingDetailController::rowHeight(i)));
    }

protected:
    // The boxes have fixed geometry and no layout, so a new width has to be applied by hand.
    void resizeEvent(QResizeEvent*) override { layoutTicks(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& rows = m_table->m_controller.summaries();
        for (int i = 0; i < rows.size(); ++i) {
            const QRectF rect(0, rowTop(i), width(), TVKRankingDetailController::rowHeight(i));
            painter.fillRect(rect, i % 2 == 0 ? tvk_evenTableRowColor() : tvk_oddTableRowColor());
            const QColor color = rows[i].value(QStringLiteral("color")).value<QColor>();
            const QRectF swatch(kSwatchX, rect.center().y() - kSwatchSize / 2.0, kSwatchSize, kSwatchSize);
            QPainterPath path;
            path.addRoundedRect(swatch, 3, 3);
            painter.fillPath(path, color);
            painter.setPen(QPen(silkRgb(0.46, 0.45, 0.42), 1));
            painter.drawPath(path);

            const qint64 rank = rows[i].value(QStringLiteral("rank")).toLongLong();
            painter.setFont(silkFont("Helvetica Neue Bold", 13));
            painter.setPen(silkRgb(0.45, 0.39, 0.34));
            // A chart without a place at the end of the day shows a dash, not "#0".
            const QString text = rank > 0 ? QStringLiteral("#%1").arg(rank) : QStringLiteral("\u2014");
            // 1 up, on the tick box title's line.
            painter.drawText(QRectF(rect.right() - kRankWidth - 8, rect.top() - 1, kRankWidth, rect.height()),
                             Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }

private:
    TVKRankingTableView* m_table;
};

TVKRankingTableView::TVKRankingTableView(QWidget* parent) : QWidget(parent) {
    m_header = new SilkHeaderView(this);
    m_header->setStyle(2);
    m_rows = new Rows(this);
    m_header->setContentView(m_rows);
    // Comes last because it uses both the header and the rows widget. With no rows yet, it sets
    // the empty table's height.
    rebuildRows();
}

void TVKRankingTableView::setTitle(const QString& title) {
    m_controller.setTitle(title);
    m_header->setTitle(title);
}

void TVKRankingTableView::setSummaries(const QList<QVariantMap>& rows) {
    m_controller.setSummaries(rows);
    rebuildRows();
}

// The ids change the controller's rows, not the boxes, so the ticks must be read back afterwards.
void TVKRankingTableView::setUncheckedSummaryIds(const QSet<QString>& ids) {
    m_controller.setUncheckedSummaryIds(ids);
    syncTicks();
}

void TVKRankingTableView::setOnSelectionChanged(std::function<void()> block) {
    m_controller.setOnSelectionChanged(std::move(block));
}

// Given in the table's coordinates, although the rows lie inside the header view. The index is not
// checked against the number of rows.
QRect TVKRankingTableView::rowRect(int row) const {
    const QPoint origin = m_rows->mapTo(this, QPoint(0, Rows::rowTop(row)));
    return QRect(origin, QSize(m_rows->width(), int(TVKRankingDetailController::rowHeight(row))));
}

void TVKRankingTableView::rebuildRows() {
    // The boxes are deleted at once, together with their connections. A rebuild must therefore not
    // run from within a box's own click, where the sender is still in use.
    qDeleteAll(m_tickBoxes);
    m_tickBoxes.clear();
    const auto& rows = m_controller.summaries();
    for (int i = 0; i < rows.size(); ++i) {
        const QString category = rows[i].value(QStringLiteral("category")).toString();
        auto* box = new SilkCheckBox(category, m_rows);
        box->setAccessibleName(category);
        // clicked, not toggled: only a person's click is a change to report.
        connect(box, &QCheckBox::clicked, this, [this, i](bool checked) {
            // The captured index stays right because a change of rows replaces the boxes instead
            // of reusing them.
            m_controller.setChecked(i, checked);
            m_rows->update();
        });
        // A child added to a parent that is already visible stays hidden until it is shown.
        box->show();
        m_tickBoxes << box;
    }
    // Called directly, since new rows need not change the widget's size and so may bring no resize
    // event.
    m_rows->layoutTicks();
    syncTicks();
    const int height = int(m_controller.height());
    // The table, the header's constraint and its geometry take the same height, so that the rows
    // fit without being cut off.
    setFixedHeight(height);
    m_header->setHeightConstraint(height);
    m_header->setGeometry(0, 0, width(), height);
    m_rows->update();
}

void TVKRankingTableView::resizeEvent(QResizeEvent*) { m_header->setGeometry(rect()); }

// Copies the ticks from the controller to the boxes. setChecked() does not emit clicked, so this
// never reports a change back. The double bound covers lists of different length.
void TVKRankingTableView::syncTicks() {
    const auto& rows = m_controller.summaries();
    for (int i = 0; i < m_tickBoxes.size() && i < rows.size(); ++i)
        m_tickBoxes[i]->setChecked(rows[i].value(QStringLiteral("checked")).toBool());
}
