#pragma once
// The Reconcile tab: the year bar under the folder tabs, the item list on the
// left (Payments and the partners), and the month rows of the chosen year with
// their reconcile, pay and statement actions, each confirmed in a pop-over that
// names its payment by identifier. Pop-overs close when the rows are rebuilt.
// Each partner of the item list has an Edit button that opens the Partners tab on
// it (editPartner). Failures reach the person through the error presenter.
// Main thread.
#include "desktop/kit/popover.h"
#include "desktop/modules/finances/reconcile_model.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class Alerts;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

class TVKReconcileViewController : public QObject {
    Q_OBJECT
public:
    enum class Action { Reconcile, Unreconcile, Pay, Unpay, GenerateStatement, UnmarkStatement };
    // Asks for the statement's path with the proposed name; none when cancelled.
    // Asks where to save, the proposed name given; answers the path, none when cancelled.
    using SavePanel = std::function<void(const QString& proposedName, std::function<void(const std::optional<QString>&)> answer)>;
    using FileOpener = std::function<void(const QString& path)>;

    TVKReconcileViewController(const AppServices& services, ManagedObjectContextPtr context, QObject* parent = nullptr);
    ~TVKReconcileViewController() override;

    TVKReconcileModel* model() const { return m_model.get(); }
    QWidget* view();
    // The year bar placed under the folder tabs.
    QWidget* overlayView();

    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) { m_model->setConnectAccount(account); }
    void reloadData() { m_model->reloadData(); }

    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }
    void setFileOpener(FileOpener opener) { m_openFile = std::move(opener); }

    // Opens the action's pop-over for the month row (of the chosen year); false when
    // the row offers no such action.
    bool showPopover(Action action, int row);
    TVKPopover* openPopover() const { return m_popover; }
    // The pop-over's Confirm: acts on the payment the pop-over was opened for.
    void confirmPopover();

    QTableWidget* table() const { return m_table; }
    QListWidget* itemList() const { return m_items; }
    QLabel* yearLabel() const { return m_yearLabel; }

signals:
    void figuresChanged();
    // The Edit button of a partner's row: show the partner in the Partners tab.
    void editPartner(const platform::store::ObjectId& partner);

private:
    void refresh();
    void fillRow(int index, const ReconcileRow& row, const PartnerRow* partnerRow);
    void fillItems();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closePopover();
    void runAction(Action action, const platform::store::ObjectId& payment);

    std::unique_ptr<TVKReconcileModel> m_model;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_overlay;
    QListWidget* m_items = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_yearLabel = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_forward = nullptr;
    QPointer<TVKPopover> m_popover;
    Action m_popoverAction = Action::Reconcile;
    platform::store::ObjectId m_popoverPayment;
    SavePanel m_savePanel;
    FileOpener m_openFile;
    std::shared_ptr<Alerts> m_alerts;  // the application's
    bool m_filling = false;
};
