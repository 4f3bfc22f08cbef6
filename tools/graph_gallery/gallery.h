#pragma once
// The graphs' gallery: each group of graph kinds adds its shots, drawn from the
// shared fixture plot sets (fixtures.h), and the tool renders every shot offscreen
// into "<graph>-<state>.png" and lists them with their captions in index.html.
//
// A new graph kind is one function below, in a file of its own in this folder,
// called from main.cpp.

#include "platform/plot/plot_layer.h"

#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

namespace graph_gallery {

// One shot: a graph in one state at the size the widget has, with a sentence saying
// what it shows. The gallery takes the widget, shows it offscreen, lets pending
// events run, grabs it and deletes it.
using AddShot = std::function<void(const QString& graph, const QString& state, const QString& caption, QWidget* widget)>;

// A widget of the size that paints a white background and then calls the function
// with the whole rectangle (for graphs that draw into any painter).
QWidget* paintedShot(QSize size, std::function<void(QPainter&, const QRectF&)> paint);
// A graph hosting view of the size with the layer tree as its graph (for graphs made
// of layers).
QWidget* layerShot(QSize size, const platform::plot::LayerPtr& graph);

// The groups of graph kinds; each lives in its own file of this folder.
void addAnnotationLayers(const AddShot& add);  // event markers and image labels
void addGraphs(const AddShot& add);  // bars, lines, pie, sparklines, tooltip

}  // namespace graph_gallery
