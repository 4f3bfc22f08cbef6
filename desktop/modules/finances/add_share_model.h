#pragma once
// The add-share pop-over's state: the rows of the partner's candidates, the search
// text, and the ticks. Ticks live in the rows, so a tick hidden by the search is
// kept, but only ticked rows the search shows are handed back. It creates nothing:
// the callback receives the chosen products (an empty list when none was ticked,
// nothing on cancel), and the rows are cleared for the next opening. Main thread; no
// widget.
#include "desktop/modules/finances/add_share_query.h"

#include <QObject>
#include <functional>
#include <optional>

class TVKAddPartnerShareModel : public QObject {
    Q_OBJECT
public:
    using Row = add_share::Row;
    using Callback = std::function<void(const std::optional<QList<std::shared_ptr<TVKProduct>>>& products)>;

    explicit TVKAddPartnerShareModel(QObject* parent = nullptr);

    void setProductList(const QList<std::shared_ptr<TVKProduct>>& candidates);
    void setSearchText(const QString& text);
    const QString& searchText() const { return m_search; }
    void setCallback(Callback callback) { m_callback = std::move(callback); }
    // The rows shown, in product order.
    QList<Row> shownRows() const { return add_share::rowsMatching(m_rows, m_search); }
    // Ticks the shown row at the index; a heading row takes no tick.
    void setChecked(int shownIndex, bool checked);

    void addShare();
    void cancel();

signals:
    // The rows shown or the search text changed.
    void changed();

private:
    void reset();

    QList<Row> m_rows;
    QString m_search;
    Callback m_callback;
};
