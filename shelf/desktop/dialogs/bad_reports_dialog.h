#pragma once
// Lists the reports an import refused, with the reason for each; a double-click
// opens a report's kept copy with the user's default application. Main thread.

#include "desktop/kit/dialog_base.h"
#include "desktop/dialogs/dialog_models.h"

class QTableView;
class QUrl;

class KXBadReportsDialogDelegate {
public:
    virtual ~KXBadReportsDialogDelegate() = default;
    virtual void badReportsDialogClosed() = 0;
};

class KXBadReportsDialogController : public KXDialogController {
    Q_OBJECT
public:
    KXBadReportsDialogController(DialogPresenter presenter, QList<BadReport> badReports, KXBadReportsDialogDelegate* delegate,
                                 QObject* parent = nullptr);

    QString nibName() const override { return QStringLiteral("BadReportsDialogView"); }
    const QList<BadReport>& badReports() const { return m_model.badReports(); }
    QTableView* tableView() const { return m_tableView; }

    // Hides, then tells the delegate.
    void close() override;
    // Opens the first report's kept copy; a report without one opens nothing.
    void badReportRowDoubleClicked(const QList<BadReport>& selected);
    // How a file is opened (the user's default application unless replaced).
    void setUrlOpener(std::function<void(const QUrl&)> open) { m_openUrl = std::move(open); }

protected:
    void loadView(QDialog* window) override;
    void cancelled() override;

private:
    KXBadReportsModel m_model;
    KXBadReportsDialogDelegate* m_delegate;
    std::function<void(const QUrl&)> m_openUrl;
    QTableView* m_tableView = nullptr;
};
