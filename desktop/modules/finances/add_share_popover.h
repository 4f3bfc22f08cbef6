#pragma once
// The pop-over content that offers a partner's candidate products with check
// boxes and a search field. A candidate's app that is not a candidate itself gets
// a heading row, which only names the app: it has no check box and is never handed
// back (its product is no candidate: hidden, removed, or shared already). Ticks live
// in the rows, so a tick hidden by the search is kept, but only ticked rows the
// search shows are handed back. It creates nothing: the
// callback receives the chosen products (an empty list when none was ticked,
// nothing on cancel). Main thread.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QListWidget;
class QWidget;
class TVKProduct;

class TVKAddPartnerShareViewController : public QObject {
    Q_OBJECT
public:
    struct Row {
        std::shared_ptr<TVKProduct> product;
        QString name;
        bool isInAppPurchase = false;
        bool heading = false;  // the app of candidates, not a candidate itself
        bool checked = false;
    };
    using Callback = std::function<void(const std::optional<QList<std::shared_ptr<TVKProduct>>>& products)>;

    explicit TVKAddPartnerShareViewController(QObject* parent = nullptr);
    ~TVKAddPartnerShareViewController() override;

    void setProductList(const QList<std::shared_ptr<TVKProduct>>& products);
    // Rows whose name contains the text (any case); empty shows all.
    void setSearchText(const QString& text);
    void setAddShareCallback(Callback callback) { m_callback = std::move(callback); }
    // The rows shown, in product order.
    QList<Row> listForTable() const;
    // Ticks the shown row at the index; a heading row takes no tick.
    void setChecked(int shownIndex, bool checked);

    void addShare();
    void cancel();

    QWidget* view();

private:
    void reset();
    void refreshView();

    QList<Row> m_rows;
    QString m_search;
    Callback m_callback;
    QPointer<QWidget> m_view;
    QLineEdit* m_searchField = nullptr;
    QListWidget* m_list = nullptr;
    bool m_filling = false;
};
