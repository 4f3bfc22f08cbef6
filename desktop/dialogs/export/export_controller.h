#pragma once
// The export sheet: the export type, the date range with its all-dates switch and
// the product list with its all-products switch (each group shown only for the
// types that filter by it, the sheet growing and shrinking by the group's height),
// and "Export", which asks for a file or folder and writes through the exporters.
//
// An export that fails (a folder that cannot be written, a full disk) is shown in
// an alert and the sheet stays open; nothing that was not written is claimed. The
// document makes one, on a main-queue child of the root, and keeps it: the
// switches, ticks and dates persist between showings. Main thread.

#include "desktop/kit/dialog_base.h"

#include "common/download_import/export/original_report_exporter.h"
#include "common/download_import/export/text_exporters.h"

#include "platform/foundation/date.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Alerts;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QListWidget;
class QWidget;

// The panels and the alert an export shows; the defaults are the standard ones,
// tests put their own. The panels answer through their callback (never in a nested
// event loop); no value when cancelled.
struct ExportPanels {
    using Answer = std::function<void(const std::optional<QString>& path)>;
    // A path for the text file, the proposed name given.
    std::function<void(QWidget* parent, const QString& proposedName, Answer answer)> savePath;
    // A folder (new folders allowed).
    std::function<void(QWidget* parent, const QString& title, Answer answer)> chooseFolder;
    std::function<void(QWidget* parent, const QString& message, const QString& information)> alert;
    // The alert goes through the alerts given (the application's; its own when null).
    static ExportPanels standard(std::shared_ptr<Alerts> alerts = nullptr);
};

class KXExportController : public KXDialogController {
    Q_OBJECT
public:
    enum ExportType { OriginalReports, OriginalReportsArchive, Rankings, Reviews };
    static constexpr int kExporterCount = 4;
    static QString exporterName(int type);
    static bool filtersByDate(int type);
    static bool filtersByProduct(int type);

    struct ProductEntry {
        bool selected = false;
        QString name;
        platform::store::ObjectId product;
        QImage icon;
    };

    // The products are those of the account (the main window's when the sheet is
    // made), sorted by their shown name; the dates are the store's first and last
    // sale dates.
    KXExportController(DialogPresenter presenter, const ManagedObjectContextPtr& context, const QString& basePath,
                       const platform::store::ObjectId& account, ExportPanels panels = ExportPanels::standard(nullptr),
                       QObject* parent = nullptr);

    QString nibName() const override { return QStringLiteral("ExportDialog"); }
    const ManagedObjectContextPtr& context() const { return m_context; }
    // The account whose reviews an export writes, asked at every export (the main
    // window's then); without it, the account the sheet was made for.
    void setExportAccount(std::function<platform::store::ObjectId()> account) { m_exportAccount = std::move(account); }
    void setPanels(ExportPanels panels) { m_panels = std::move(panels); }

    int selectedExporterIndex() const { return m_selected; }
    void setSelectedExporterIndex(int index);
    bool exportAllDates() const { return m_exportAllDates; }
    void setExportAllDates(bool all);
    bool exportAllProducts() const { return m_exportAllProducts; }
    void setExportAllProducts(bool all);
    bool dateRangeEnabled() const { return filtersByDate(m_selected) && !m_exportAllDates; }
    bool productSelectionEnabled() const { return filtersByProduct(m_selected) && !m_exportAllProducts; }
    platform::Date startDate() const { return m_startDate; }
    platform::Date endDate() const { return m_endDate; }
    void setDateRange(const platform::Date& start, const platform::Date& end);
    platform::Date maxDate() const { return m_maxDate; }
    const QList<ProductEntry>& selectableProducts() const { return m_products; }
    void setProductSelected(int row, bool selected);
    QList<platform::store::ObjectId> selectedProducts() const;
    bool productsSelected() const;

    // The "Export" action: asks for the folder or the file, writes, and closes the
    // sheet once written; a cancel or a failure keeps the sheet.
    void exportSelected();
    // Whether the last export was written (the sheet closed).
    bool lastExportWritten() const { return m_written; }
    // The last export's counts (files, bytes; rows for a text file).
    const OriginalReportExporter::Outcome& lastOutcome() const { return m_outcome; }
    int lastRows() const { return m_rows; }

    // The widgets, for tests and the gallery (null until the window is built).
    QWidget* dateFilterGroup() const { return m_dateGroup; }
    QWidget* productFilterGroup() const { return m_productGroup; }

protected:
    void loadView(QDialog* window) override;

private:
    void exportReports(bool archive);
    void exportText();
    bool writeReports(const QString& folder, bool archive);
    bool writeText(const QString& path);
    void exported(bool written);
    ExportFilter filter() const;
    void refreshControls();
    void fail(const QString& message, const platform::Error& error);

    ManagedObjectContextPtr m_context;
    QString m_basePath;
    platform::store::ObjectId m_account;
    std::function<platform::store::ObjectId()> m_exportAccount;
    ExportPanels m_panels;
    int m_selected = OriginalReports;
    bool m_exportAllDates = true;
    bool m_exportAllProducts = true;
    platform::Date m_startDate, m_endDate, m_maxDate;
    QList<ProductEntry> m_products;
    OriginalReportExporter::Outcome m_outcome;
    int m_rows = 0;
    bool m_written = false;
    bool m_updating = false;

    QComboBox* m_typePopup = nullptr;
    QWidget* m_dateGroup = nullptr;
    QWidget* m_productGroup = nullptr;
    QCheckBox* m_allDates = nullptr;
    QCheckBox* m_allProducts = nullptr;
    QDateEdit* m_startEdit = nullptr;
    QDateEdit* m_endEdit = nullptr;
    QListWidget* m_productList = nullptr;
};
