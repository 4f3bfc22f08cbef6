#pragma once
// The pop-over content that offers a partner's candidate products with check boxes
// and a search field. The rows, ticks and answer are TVKAddPartnerShareModel's
// (add_share_model.h); this lays out the search field, the list and the buttons and
// binds them. Main thread.
#include "desktop/modules/finances/add_share_model.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QLineEdit;
class QListWidget;
class QWidget;

class TVKAddPartnerShareViewController : public QObject {
    Q_OBJECT
public:
    using Row = add_share::Row;
    using Callback = TVKAddPartnerShareModel::Callback;

    explicit TVKAddPartnerShareViewController(QObject* parent = nullptr);
    ~TVKAddPartnerShareViewController() override;

    TVKAddPartnerShareModel* model() const { return m_model.get(); }
    void setProductList(const QList<std::shared_ptr<TVKProduct>>& products) { m_model->setProductList(products); }
    // Rows whose name contains the text (any case); empty shows all.
    void setSearchText(const QString& text) { m_model->setSearchText(text); }
    void setAddShareCallback(Callback callback) { m_model->setCallback(std::move(callback)); }
    // The rows shown, in product order.
    QList<Row> listForTable() const { return m_model->shownRows(); }
    // Ticks the shown row at the index; a heading row takes no tick.
    void setChecked(int shownIndex, bool checked) { m_model->setChecked(shownIndex, checked); }

    void addShare() { m_model->addShare(); }
    void cancel() { m_model->cancel(); }

    QWidget* view();

private:
    void refreshView();

    std::unique_ptr<TVKAddPartnerShareModel> m_model;
    QPointer<QWidget> m_view;
    QLineEdit* m_searchField = nullptr;
    QListWidget* m_list = nullptr;
    bool m_filling = false;
};
