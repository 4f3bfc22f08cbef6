#pragma once
// The Partners tab: the account's partners with their shares in a tree, the selected
// partner's contact details in a form, the selected share's splits
// (TVKPartnerSplitsEditor), and what each partner is owed and was paid. The state,
// the sums and the changes are the model's (partners_model.h); this lays them out and
// binds them. At the smallest window the details panel gives up width, down to a
// least width, and scrolls where even that does not fit. Main thread.
#include "common/model/managed_object_extensions.h"
#include "desktop/kit/popover.h"
#include "desktop/modules/finances/partners_model.h"
#include "desktop/modules/finances/partners_query.h"
#include "platform/store/object_id.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class Alerts;
class SilkFormContainer;
class TVKConnectAccount;
class TVKPartner;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TVKAddPartnerShareViewController;
class TVKPartnerShare;
class TVKPartnerSplitsEditor;
class TVKProduct;
class QWidget;
namespace platform {
class UserDefaults;
}

class TVKPartnerViewController : public QObject {
    Q_OBJECT
public:
    static inline const QString kSelectedPartnerKey = TVKPartnersModel::kSelectedPartnerKey;
    static inline const QString kSelectedShareKey = TVKPartnersModel::kSelectedShareKey;
    // The details panel's width when the window has room, and the least it keeps.
    static constexpr int kDetailsWidth = 540;
    static constexpr int kLeastDetailsWidth = 380;

    TVKPartnerViewController(ManagedObjectContextPtr context, platform::UserDefaults& defaults,
                             std::shared_ptr<Alerts> alerts = nullptr, QObject* parent = nullptr);
    ~TVKPartnerViewController() override;

    TVKPartnersModel& model() const { return *m_model; }
    QWidget* view();
    QWidget* overlayView();
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) { m_model->setConnectAccount(account); }
    void reloadData() { m_model->reloadData(); }
    // A partner or a partner share (or nothing): selects its row.
    void selectItem(const platform::store::ObjectId& item);
    platform::store::ObjectId selectedItem() const { return m_model->selectedItem(); }

    // The partner of the selected row (a partner row or one of its shares).
    std::shared_ptr<TVKPartner> selectedPartner() const { return m_model->selectedPartner(); }
    std::shared_ptr<TVKPartnerShare> selectedShare() const { return m_model->selectedShare(); }
    void addPartner() { m_model->addPartner(); }
    // Asks first when the partner has paid obligations.
    void deletePartner();
    // One candidate: its share is made at once; several: the pop-over offers them.
    void addPartnerShare();
    void addSharesForProducts(const QList<std::shared_ptr<TVKProduct>>& products) { m_model->addSharesForProducts(products); }
    // Asks first when the share has recorded partner payments.
    void removePartnerShare();
    // The selected partner's name or contact field ("contactName", "phoneNumber",
    // "email", "taxId"), as the form writes it when its editing ends.
    void setPartnerField(const QString& field, const QString& text) { m_model->setPartnerField(field, text); }
    // The selected share's simple split from the editor's text; a text that is not
    // a number is refused and the editor shows the value again.
    bool setSplitText(const QString& text);

    TVKAddPartnerShareViewController* addShareController() const { return m_addShare.get(); }
    TVKPopover* addSharePopover() const { return m_addSharePopover; }
    TVKPartnerSplitsEditor* splitsEditor() const { return m_splits.get(); }

    // The header figures: the selected partner's owed and paid sums.
    QString revenueTitle() const { return m_model->revenueTitle(); }
    QString revenueString() const { return m_model->revenueString(); }
    QString unitsTitle() const { return m_model->unitsTitle(); }
    QString unitsString() const { return m_model->unitsString(); }

    QTreeWidget* tree() const;
    SilkFormContainer* form() const;
    QLineEdit* splitField() const;
    int reloadCount() const { return m_model->reloadCount(); }

signals:
    void figuresChanged();

private:
    void buildView();
    void fillTree();
    QTreeWidgetItem* rowOfItem(const platform::store::ObjectId& item) const;
    void rowSelected();
    void showSelection();
    // Asks before a deletion that takes recorded payments with it ("Delete" or
    // "Cancel", through the alerts); the action runs on "Delete".
    void confirm(const QString& message, const QString& informative, std::function<void()> action);

    std::unique_ptr<TVKPartnersModel> m_model;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_overlay;
    // Guarded: the view may go with the window holding it while the model reloads.
    QPointer<QTreeWidget> m_tree;
    QPointer<SilkFormContainer> m_form;
    QPointer<QPushButton> m_deletePartnerButton;
    QPointer<QPushButton> m_addShareButton;
    QPointer<QPushButton> m_removeShareButton;
    std::unique_ptr<TVKPartnerSplitsEditor> m_splits;
    std::unique_ptr<TVKAddPartnerShareViewController> m_addShare;
    QPointer<TVKPopover> m_addSharePopover;
    bool m_filling = false;
};
