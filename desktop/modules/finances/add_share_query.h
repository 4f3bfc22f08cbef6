#pragma once
// The add-share pop-over's rows without a window: a partner's candidate products in
// product order, and for a candidate's app that is not a candidate itself a heading
// row, which only names the app (its product is no candidate: hidden, removed, or
// shared already). Runs on the queue of the products' context.
#include <QList>
#include <QString>
#include <memory>

class TVKProduct;

namespace add_share {

struct Row {
    std::shared_ptr<TVKProduct> product;
    QString name;
    bool isInAppPurchase = false;
    bool heading = false;  // the app of candidates, not a candidate itself
    bool checked = false;
};

QList<Row> rowsForCandidates(const QList<std::shared_ptr<TVKProduct>>& candidates);

// The rows whose name contains the text (any case); all for an empty text.
QList<Row> rowsMatching(const QList<Row>& rows, const QString& text);

}  // namespace add_share
