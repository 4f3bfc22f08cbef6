// A data source or a layer that throws while a graph reads or draws it: the plot
// takes the answer as empty (no records, no value, no symbol, no slice) and the
// paint event ends normally, since an exception may not cross Qt's event loop.
#include "platform/plot/hosting_view.h"
#include "platform/plot/pie_chart.h"
#include "platform/plot/scatter_plot.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <variant>
#include <vector>

using namespace platform::plot;

namespace {

// Three records; the second one's y and symbol are read past their containers.
class FaultySource : public PlotDataSource, public ScatterPlotDataSource {
public:
    bool countThrows = false;
    std::vector<double> ys{1, 2, 3};

    qsizetype numberOfRecordsForPlot(const Plot&) override {
        if (countThrows) throw std::runtime_error("no table");
        return 3;
    }
    double numberForPlot(const Plot&, int field, qsizetype i) override {
        if (field == ScatterPlot::FieldX) return double(i);
        return i == 1 ? ys.at(7) : ys.at(std::size_t(i));  // std::out_of_range
    }
    std::optional<PlotSymbol> symbolForScatterPlot(const ScatterPlot&, qsizetype i) override {
        std::variant<int, QString> kind = 0;
        if (i == 1) kind = QStringLiteral("odd");
        (void)std::get<int>(kind);  // std::bad_variant_access for the second record
        return PlotSymbol{};
    }
};

class ThrowingLayer : public Layer {
public:
    void drawInContext(QPainter&) override { throw 42; }  // not even a std::exception
};

}  // namespace

TEST(ThrowingSource, APlotTakesAThrowingAnswerAsEmpty) {
    FaultySource source;
    PlotSpace space;
    space.setPlotAreaSize(QSizeF(100, 100));
    auto plot = std::make_shared<ScatterPlot>();
    plot->setPlotSpace(&space);
    plot->setDataSource(&source);
    plot->reloadData();
    ASSERT_EQ(plot->numberOfRecords(), 3);
    EXPECT_EQ(plot->cachedNumber(ScatterPlot::FieldY, 0), 1);
    EXPECT_TRUE(std::isnan(plot->cachedNumber(ScatterPlot::FieldY, 1)));
    EXPECT_EQ(plot->cachedNumber(ScatterPlot::FieldY, 2), 3);
    EXPECT_TRUE(plot->symbolForRecord(0).has_value());
    EXPECT_FALSE(plot->symbolForRecord(1).has_value());

    source.countThrows = true;
    plot->reloadData();
    EXPECT_EQ(plot->numberOfRecords(), 0);
}

TEST(ThrowingSource, APieLeavesOutTheSliceWhoseValueThrows) {
    platform::PieChart pie;
    platform::PieChart::DataSource source;
    source.recordCount = [] { return qsizetype(3); };
    source.sliceValue = [](qsizetype i) { return i == 1 ? std::vector<double>{}.at(0) : 1.0; };
    source.labelText = [](qsizetype) -> std::optional<QString> { throw std::logic_error("no label"); };
    pie.setDataSource(source);
    pie.setCentre(QPointF(50, 50));
    pie.setOuterRadius(40);
    const auto slices = pie.slices();
    ASSERT_EQ(slices.size(), 3);
    EXPECT_EQ(slices[1].startAngle, slices[1].endAngle);  // an empty slice
    EXPECT_NE(slices[0].startAngle, slices[0].endAngle);
    QImage image(100, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    pie.draw(painter);  // the labels' throw ends no drawing
}

TEST(ThrowingSource, APaintEventThatMeetsAThrowEndsNormally) {
    GraphHostingView view;
    view.resize(60, 40);
    auto graph = std::make_shared<Layer>();
    auto throwing = std::make_shared<ThrowingLayer>();
    throwing->setFrame(QRectF(0, 0, 20, 20));
    graph->addSublayer(throwing);
    view.setHostedGraph(graph);
    const QImage drawn = view.grab().toImage();
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.pixelColor(30, 20), QColor(Qt::white));  // the background was painted
}
