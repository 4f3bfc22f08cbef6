#pragma once
// The Reports tab: the report type, region and report label choices in the bar
// under the folder tabs, the rows of the chosen label, the totals of all or of the
// selected rows for the module header, copy, and Open for the stored file. The
// choices are remembered per account. It loads again whenever its window's import
// manager brings new data (a download or an import ends), so new reports and a new
// display currency show without a change of type. The selected rows are copied as tab-separated text with
// the standard Copy shortcut while the table has focus, or from the table's menu.
// Main thread; the context is the window's. The reports are read and their rows made
// in the background, as an operation of the document's data model; a choice or a
// reload shows its rows once that operation has come back (loadsApplied counts them).
// Without a data model the rows are made on the window's context at once.
#include "desktop/modules/finances/report_browser.h"
#include "desktop/modules/finances/reports_query.h"
#include "desktop/support/table_copy.h"
#include "common/download_import/import_notifications.h"
#include "common/model/managed_object_extensions.h"
#include "platform/foundation/notification_center.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class Alerts;

class CurrencyConverter;
class QAbstractTableModel;
class QComboBox;
class QPushButton;
class QTableView;
class QWidget;
class TVKDataModel;
class TVKDataOperationManager;
namespace platform {
class UserDefaults;
}

class TVKReportViewController : public QObject, public TVKTableViewCopyableDelegate {
    Q_OBJECT
public:
    static inline const QString kReportTypeKey = QStringLiteral("%1-ReportsViewReportType");
    static inline const QString kRegionKey = QStringLiteral("%1-ReportsViewRegionDefaults");
    static inline const QString kReportDatesKey = QStringLiteral("%1-ReportsViewReportDates");
    static inline const QString kSortDescriptorsKey = QStringLiteral("%1-ReportsViewSortDescriptors");
    using FileOpener = std::function<void(const QString& path)>;

    // The runs are those of the window's import manager (AppServices::importRuns()).
    // A store that cannot be read is told to the person through the alerts.
    TVKReportViewController(ManagedObjectContextPtr context, platform::UserDefaults& defaults,
                            std::shared_ptr<ReportStore> reportStore, const ImportRunEvents& runs,
                            std::shared_ptr<TVKDataModel> dataModel, std::shared_ptr<Alerts> alerts = nullptr,
                            QObject* parent = nullptr);
    ~TVKReportViewController() override;

    QWidget* view();
    QWidget* overlayView();
    void setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account);
    void reloadData();

    const QString& selectedReportType() const { return m_type; }
    void selectReportType(const QString& type);
    const QString& selectedRegion() const { return m_region; }  // empty: all
    void selectRegion(const QString& region);
    const QString& selectedReportDates() const { return m_label; }
    void selectReportDates(const QString& label);
    // Newest first.
    QStringList reportLabels() const { return m_labels; }
    bool hasReports() const { return !m_labels.isEmpty(); }
    // The rows of the chosen label in the chosen region.
    const QList<ReportRow>& filteredReportRecords() const { return m_rows; }
    // The table's order, kept for the account at once; rows follow it.
    const reports::SortDescriptor& sortDescriptor() const { return m_sort; }
    void setSortDescriptor(const reports::SortDescriptor& sort);
    // Rows chosen in the table (indexes into filteredReportRecords).
    void setSelectedRows(const QList<int>& rows);

    QString revenueTitle() const { return m_revenueTitle; }
    QString revenueString() const { return m_revenueString; }
    QString unitsTitle() const { return m_unitsTitle; }
    QString unitsString() const { return m_unitsString; }

    // The stored file names of the chosen label's reports.
    QStringList reportFileNames() const;
    // Opens the stored file of that name when it lies in the account's report
    // folder; false otherwise.
    bool openReport(const QString& fileName);
    void setFileOpener(FileOpener opener) { m_openFile = std::move(opener); }
    // The copy text of the selected rows (of every row when none is selected).
    QString copyText() const;
    // The copy text of one table row.
    std::optional<QString> tableViewStringValueForRow(const QTableView* table, int row) const override;
    int reloadCount() const { return m_reloadCount; }
    // The loads whose rows were shown.
    int loadsApplied() const { return m_loadsApplied; }

    QTableView* table() const { return m_table; }

signals:
    void figuresChanged();

private:
    QString key(const QString& format) const;
    CurrencyConverter& converter() const;
    // Reads the labels of the type and the rows of the chosen label.
    void load();
    void apply(const reports::Load& loaded);
    void updateTotals();
    void refreshView();
    void openClicked();

    ManagedObjectContextPtr m_context;
    platform::UserDefaults& m_defaults;
    std::shared_ptr<ReportStore> m_reportStore;
    std::shared_ptr<Alerts> m_alerts;
    std::shared_ptr<TVKConnectAccount> m_account;
    QString m_type = QStringLiteral("Daily");
    QString m_region;
    QString m_label;
    QStringList m_labels;
    QHash<QString, QList<platform::store::ObjectId>> m_objectsByLabel;
    QList<ReportRow> m_rows;
    QList<int> m_selectedRows;
    reports::SortDescriptor m_sort;
    QString m_revenueTitle, m_revenueString, m_unitsTitle, m_unitsString;
    mutable std::unique_ptr<CurrencyConverter> m_converter;
    FileOpener m_openFile;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_overlay;
    QComboBox* m_typeBox = nullptr;
    QComboBox* m_regionBox = nullptr;
    QComboBox* m_labelBox = nullptr;
    QPushButton* m_openButton = nullptr;
    QTableView* m_table = nullptr;
    QAbstractTableModel* m_tableRows = nullptr;
    bool m_filling = false;
    int m_reloadCount = 0;
    int m_loadsApplied = 0;
    std::unique_ptr<TVKDataOperationManager> m_operations;
    platform::NotificationCenter::Token m_dataUpdatedToken;
};
