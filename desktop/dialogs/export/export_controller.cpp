/*
 * Runs the export sheet: it holds the chosen type, dates and products, mirrors them in widgets,
 * and writes the files. Widget signals go to the setters, which store the value and call
 * refreshControls to push the state back; m_updating stops that push from re-entering the setters.
 * exportSelected picks the folder or the text route, each of which asks a panel, writes when the
 * answer arrives, and passes the result to exported, which closes the sheet on success. State
 * lives in the members, not the widgets, so the setters also work before the window is built.
 */
#include "desktop/dialogs/export/export_controller.h"

#include "desktop/kit/modal_dialog_button.h"
#include "desktop/shell/alerts.h"
#include "desktop/support/file_panels.h"

#include "common/download_import/export/export_text.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "platform/store/managed_object_context.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

using platform::Date;
using platform::store::ObjectId;

namespace {

// The day depends on the local time zone: 23:30 UTC falls on the next day in a zone two hours
// ahead. A null date is not handled here, so callers test for it first.
QDate localDay(const Date& date) { return QDateTime::fromMSecsSinceEpoch(qint64(date.unixMilliseconds()), Qt::LocalTime).date(); }

// The chosen day at the time of day the date had (a day picker changes the day only).
Date withDay(const Date& date, const QDate& day) {
    // Example: a start of 3 May 14:30 with 10 May picked becomes 10 May 14:30. A null date has no
    // time of day to keep and gets midnight.
    const QTime time =
        date.isNull() ? QTime(0, 0) : QDateTime::fromMSecsSinceEpoch(qint64(date.unixMilliseconds()), Qt::LocalTime).time();
    return Date::fromUnixMilliseconds(double(QDateTime(day, time, Qt::LocalTime).toMSecsSinceEpoch()));
}

}  // namespace

ExportPanels ExportPanels::standard(std::shared_ptr<Alerts> alerts) {
    ExportPanels panels;
    panels.savePath = [](QWidget* parent, const QString& proposedName, ExportPanels::Answer answer) {
        kxf_showSavePanel(parent, proposedName, {QStringLiteral("txt")}, std::move(answer));
    };
    panels.chooseFolder = [](QWidget* parent, const QString& title, ExportPanels::Answer answer) {
        kxf_browseDirectoryWithTitle(parent, title, true, std::move(answer));
    };
    // Has to come before the lambda, which captures the pointer by copy. That copy keeps the
    // alerts alive for as long as the panels exist.
    if (!alerts) alerts = std::make_shared<Alerts>();
    panels.alert = [alerts](QWidget* parent, const QString& message, const QString& information) {
        Alert alert;
        alert.message = message;
        alert.information = information;
        alerts->show(parent, alert);
    };
    return panels;
}

// These names label the type popup and also form the proposed file name, so Reviews is offered as
// "Reviews.txt". They are not passed through tr().
QString KXExportController::exporterName(int type) {
    switch (type) {
        case OriginalReports:
            return QStringLiteral("Original Reports");
        case OriginalReportsArchive:
            return QStringLiteral("Original Reports Archive");
        case Rankings:
            return QStringLiteral("Rankings");
        case Reviews:
            return QStringLiteral("Reviews");
        default:
            return QStringLiteral("Exporter");
    }
}

// These two rules decide which groups the sheet shows and whether their controls are enabled.
// Rankings uses the dates alone, Reviews uses dates and products, and the two report exports use
// neither.
bool KXExportController::filtersByDate(int type) { return type == Rankings || type == Reviews; }
bool KXExportController::filtersByProduct(int type) { return type == Reviews; }

KXExportController::KXExportController(DialogPresenter presenter, const ManagedObjectContextPtr& context, const QString& basePath,
                                       const ObjectId& account, ExportPanels panels, QObject* parent)
    : KXDialogController(std::move(presenter), parent),
      m_context(context),
      m_basePath(basePath),
      m_account(account),
      m_panels(std::move(panels)) {
    if (m_context) {
        // A main-queue context: read from the main thread.
        m_context->performAndWait([&] {
            if (!m_account.isNull()) {
                auto owner = std::dynamic_pointer_cast<TVKConnectAccount>(m_context->existingObjectWithId(m_account));
                // The cast gives null when the id belongs to another kind of object; the product
                // list then stays empty, as it does for a null account id.
                if (owner) {
                    for (const auto& product : owner->products())
                        m_products.append({false, product->nameToDisplay(), product->objectId(), product->icon()});
                }
            }
            m_startDate = TVKProduct::firstSaleDateForAnyProductIncludingIadsWithContext(m_context);
            m_endDate = TVKProduct::lastSaleDateForAnyProductIncludingIAdsWithContext(m_context);
        });
    }
    // Sorted before any window exists, since a row number in the list widget is later used
    // directly as an index into m_products. Products with equal names keep the account's order.
    std::stable_sort(m_products.begin(), m_products.end(),
                     [](const ProductEntry& a, const ProductEntry& b) { return a.name < b.name; });
    m_maxDate = Date::now();
}

void KXExportController::setSelectedExporterIndex(int index) {
    // An index outside the four types is ignored, and the previous choice stays.
    if (index < 0 || index >= kExporterCount) return;
    m_selected = index;
    // Before the widgets exist the choice is just remembered; loadView applies it.
    if (!isViewLoaded() || !m_dateGroup) return;
    // Changing the popup emits its signal and enters this method again with the same index. The
    // inner call does the resizing, and the outer one then finds each group already as wanted, so
    // the height changes once.
    if (m_typePopup->currentIndex() != index) m_typePopup->setCurrentIndex(index);
    // The sheet grows or shrinks by each group that shows or hides.
    QDialog* sheet = window();
    const int spacing = sheet->layout() ? sheet->layout()->spacing() : 0;
    int change = 0;
    QList<QWidget*> toShow;
    for (const auto& [group, wanted] :
         {std::pair{m_dateGroup, filtersByDate(index)}, std::pair{m_productGroup, filtersByProduct(index)}}) {
        // isHidden() reports the explicit hidden flag, whereas isVisible() would be false for both
        // groups while the sheet itself is not yet on screen. A group already in the wanted state
        // adds nothing to the change.
        if (wanted == !group->isHidden()) continue;
        // A group takes its own height plus one layout gap. Going from Rankings to Reviews adds
        // the product group, 180 + 12 = 192 pixels; going back removes the same 192.
        const int height = group->height() + spacing;
        if (wanted) {
            change += height;
            toShow << group;
        } else {
            change -= height;
            group->hide();
        }
    }
    if (change != 0) {
        for (QWidget* group : toShow) group->show();
        // The layout takes in the shown and hidden groups before the sheet gets its new fixed
        // height.
        sheet->layout()->activate();
        sheet->setFixedHeight(sheet->height() + change);
    }
    refreshControls();
}

void KXExportController::setExportAllDates(bool all) {
    m_exportAllDates = all;
    refreshControls();
}

void KXExportController::setExportAllProducts(bool all) {
    m_exportAllProducts = all;
    refreshControls();
}

void KXExportController::setDateRange(const Date& start, const Date& end) {
    m_startDate = start;
    m_endDate = end;
    refreshControls();
}

void KXExportController::setProductSelected(int row, bool selected) {
    if (row < 0 || row >= m_products.size()) return;
    // The refresh that follows writes the tick into the list as well, so a call from code and a
    // click by the user end in the same state.
    m_products[row].selected = selected;
    refreshControls();
}

QList<ObjectId> KXExportController::selectedProducts() const {
    QList<ObjectId> ids;
    for (const ProductEntry& entry : m_products)
        if (entry.selected) ids << entry.product;
    return ids;
}

// With the all-products switch on, the individual ticks do not matter. They are kept, though, and
// count again once the switch goes off.
bool KXExportController::productsSelected() const { return m_exportAllProducts || !selectedProducts().isEmpty(); }

ExportFilter KXExportController::filter() const {
    // A field is filled when its "all" switch is off and otherwise keeps its default. The export
    // type is not looked at, so ticked products are put in for Rankings too.
    ExportFilter filter;
    if (!m_exportAllDates) {
        filter.startDate = m_startDate;
        filter.endDate = m_endDate;
    }
    if (!m_exportAllProducts) filter.products = selectedProducts();
    return filter;
}

void KXExportController::exportSelected() {
    // The results are cleared before the panel opens, so after a cancel the last export reads as
    // not written with zero counts, not as the one before it.
    m_outcome = {};
    m_rows = 0;
    m_written = false;
    switch (m_selected) {
        case OriginalReports:
            exportReports(false);
            break;
        case OriginalReportsArchive:
            exportReports(true);
            break;
        // Rankings and Reviews are what remains here, as the index setter admits no other values.
        default:
            exportText();
            break;
    }
}

// A failed write has already shown its alert through fail; nothing more happens, and the sheet
// stays open with its choices for another try.
void KXExportController::exported(bool written) {
    m_written = written;
    if (written) close();
}

// Builds the alert's detail text line by line: the description, then the failure reason and the
// file path where the error has them. The log gets the debug form of the error. Without a window
// the alert has no parent.
void KXExportController::fail(const QString& message, const platform::Error& error) {
    QString information = error.localizedDescription();
    const QString reason = error.localizedFailureReason();
    if (!reason.isEmpty()) information += u'\n' + reason;
    const QString path = error.userInfo().value(platform::Error::kFilePathKey).toString();
    if (!path.isEmpty()) information += u'\n' + path;
    qWarning("%s %s", qPrintable(message), qPrintable(error.debugString()));
    if (m_panels.alert) m_panels.alert(isViewLoaded() ? window() : nullptr, message, information);
}

void KXExportController::exportReports(bool archive) {
    if (!m_panels.chooseFolder) return;
    // The panel answers through a callback, by which time this controller may have been destroyed;
    // the guarded pointer turns such an answer into nothing. An answer without a value is a cancel
    // and is dropped the same way.
    QPointer<KXExportController> self(this);
    m_panels.chooseFolder(isViewLoaded() ? window() : nullptr,
                          QStringLiteral("%1: Choose Export Directory").arg(QCoreApplication::applicationName()),
                          [self, archive](const std::optional<QString>& folder) {
                              if (self && folder) self->exported(self->writeReports(*folder, archive));
                          });
}

bool KXExportController::writeReports(const QString& folder, bool archive) {
    OriginalReportExporter exporter{ReportStore(m_basePath)};
    QList<OriginalReportExporter::AccountFolder> accounts;
    // The account folders are collected inside the context's block; the export then works from
    // that list after the block has ended.
    if (m_context) m_context->performAndWait([&] { accounts = exporter.accountFoldersWithContext(m_context); });
    platform::Error error;
    OriginalReportExporter::Outcome outcome;
    const bool ok = exporter.doExportToPath(
        accounts, folder, true, archive ? OriginalReportExporter::Packing::Archives : OriginalReportExporter::Packing::Folders,
        &outcome, &error);
    // Stored before the result is tested, so lastOutcome() also has whatever counts the exporter
    // filled in before a failure.
    m_outcome = outcome;
    if (!ok) {
        fail(tr("The reports could not be exported."), error);
        return false;
    }
    return true;
}

void KXExportController::exportText() {
    // Asked of every text export, also of one that ignores the products.
    if (!productsSelected()) {
        if (m_panels.alert)
            m_panels.alert(isViewLoaded() ? window() : nullptr, QStringLiteral("Please select a product to export."), QString());
        return;
    }
    if (!m_panels.savePath) return;
    QPointer<KXExportController> self(this);
    m_panels.savePath(isViewLoaded() ? window() : nullptr, QStringLiteral("%1.txt").arg(exporterName(m_selected)),
                      [self](const std::optional<QString>& path) {
                          if (self && path) self->exported(self->writeText(*path));
                      });
}

bool KXExportController::writeText(const QString& path) {
    platform::Error error;
    std::optional<QStringList> lines;
    // The filter and the account are settled before entering the context. The account is asked for
    // at each export, so reviews follow the current choice even though the product list was built
    // for the account given at construction. Rankings do not use the account.
    const ExportFilter chosen = filter();
    const ObjectId account = m_exportAccount ? m_exportAccount() : m_account;
    if (m_context) {
        m_context->performAndWait([&] {
            lines = m_selected == Rankings ? RankingExport::reportContentsWithContext(m_context, chosen, &error)
                                           : ReviewExport::reportContentsWithContext(m_context, account, chosen, &error);
        });
    }
    // Also reached without a context, since nothing has then filled the lines; the alert in that
    // case carries a default error.
    if (!lines) {
        fail(tr("The data could not be read for the export."), error);
        return false;
    }
    const QString text = ExportText::reportFromLines(*lines);
    if (!ExportText::writeTextFile(path, text, &error)) {
        fail(tr("The file could not be written."), error);
        return false;
    }
    // One line is not counted as a row: a report of 4 lines gives 3 rows. The byte count is that
    // of the UTF-8 form, which can exceed the number of characters.
    m_rows = int(lines->size()) - 1;
    m_outcome.files = 1;
    m_outcome.bytes = text.toUtf8().size();
    return true;
}

void KXExportController::refreshControls() {
    // Setters may run before loadView has created the widgets; their values wait in the members
    // until loadView makes its closing call here.
    if (!isViewLoaded() || !m_allDates || m_updating) return;
    // The calls below emit toggled, dateChanged and itemChanged. The flag makes the connected
    // handlers ignore them, so a refresh does not count as user input.
    m_updating = true;
    m_allDates->setChecked(m_exportAllDates);
    m_allProducts->setChecked(m_exportAllProducts);
    const QDate max = localDay(m_maxDate);
    for (QDateEdit* edit : {m_startEdit, m_endEdit}) {
        edit->setMaximumDate(max);
        edit->setEnabled(dateRangeEnabled());
    }
    // A null date is displayed as the latest allowed day but stays null in the member until the
    // user picks a day.
    m_startEdit->setDate(m_startDate.isNull() ? max : localDay(m_startDate));
    m_endEdit->setDate(m_endDate.isNull() ? max : localDay(m_endDate));
    m_productList->setEnabled(productSelectionEnabled());
    // Rows and entries correspond one to one; both bounds are tested because item() returns null
    // beyond the list's end.
    for (int row = 0; row < m_products.size() && row < m_productList->count(); ++row)
        m_productList->item(row)->setCheckState(m_products[row].selected ? Qt::Checked : Qt::Unchecked);
    m_updating = false;
}

void KXExportController::loadView(QDialog* sheet) {
    sheet->setWindowTitle(tr("Export"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    // The sheet's height is set by hand as groups come and go; without a constraint the layout
    // does not impose a size of its own against that.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    auto* typeRow = new QHBoxLayout;
    auto* typeLabel = new QLabel(tr("Export:"), sheet);
    m_typePopup = new QComboBox(sheet);
    m_typePopup->setAccessibleName(tr("Export Type"));
    for (int type = 0; type < kExporterCount; ++type) m_typePopup->addItem(exporterName(type));
    typeRow->addWidget(typeLabel);
    typeRow->addWidget(m_typePopup, 1);
    layout->addLayout(typeRow);

    m_dateGroup = new QWidget(sheet);
    auto* dates = new QVBoxLayout(m_dateGroup);
    dates->setContentsMargins(0, 0, 0, 0);
    m_allDates = new QCheckBox(tr("All Dates"), m_dateGroup);
    m_allDates->setAccessibleName(tr("All Dates"));
    auto* range = new QHBoxLayout;
    m_startEdit = new QDateEdit(m_dateGroup);
    m_startEdit->setAccessibleName(tr("Start Date"));
    m_endEdit = new QDateEdit(m_dateGroup);
    m_endEdit->setAccessibleName(tr("End Date"));
    for (QDateEdit* edit : {m_startEdit, m_endEdit}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    range->addWidget(new QLabel(tr("From:"), m_dateGroup));
    range->addWidget(m_startEdit, 1);
    range->addWidget(new QLabel(tr("To:"), m_dateGroup));
    range->addWidget(m_endEdit, 1);
    dates->addWidget(m_allDates);
    dates->addLayout(range);
    // A fixed height makes the group take up exactly the amount that setSelectedExporterIndex adds
    // to or takes from the sheet.
    m_dateGroup->setFixedHeight(m_dateGroup->sizeHint().height());
    layout->addWidget(m_dateGroup);

    m_productGroup = new QWidget(sheet);
    auto* products = new QVBoxLayout(m_productGroup);
    products->setContentsMargins(0, 0, 0, 0);
    m_allProducts = new QCheckBox(tr("All Products"), m_productGroup);
    m_allProducts->setAccessibleName(tr("All Products"));
    m_productList = new QListWidget(m_productGroup);
    m_productList->setAccessibleName(tr("Products"));
    m_productList->setIconSize(QSize(16, 16));
    // Items are added in the order of m_products, which keeps row numbers usable as indexes. They
    // start unticked, and the closing refresh sets the remembered ticks.
    for (const ProductEntry& entry : m_products) {
        auto* item = new QListWidgetItem(entry.name, m_productList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        if (!entry.icon.isNull()) item->setIcon(QIcon(QPixmap::fromImage(entry.icon)));
    }
    products->addWidget(m_allProducts);
    products->addWidget(m_productList);
    m_productGroup->setFixedHeight(180);
    layout->addWidget(m_productGroup);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new TVKModalDialogButton(tr("Cancel"), sheet);
    cancelButton->setAccessibleName(tr("Cancel"));
    auto* exportButton = new TVKModalDialogButton(tr("Export"), sheet);
    exportButton->setAccessibleName(tr("Export"));
    exportButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(exportButton);
    layout->addLayout(buttons);

    // Every group shows at first; the selected type then hides what it does not use.
    sheet->setMinimumWidth(420);
    sheet->resize(420, layout->sizeHint().height());
    sheet->setFixedHeight(layout->sizeHint().height());
    // Switching types reads height(), possibly before the layout has ever run. Giving the groups
    // their fixed heights now makes that first reading correct.
    m_dateGroup->resize(m_dateGroup->width(), m_dateGroup->minimumHeight());
    m_productGroup->resize(m_productGroup->width(), m_productGroup->minimumHeight());

    // Needs no m_updating test: the method sets the popup only when its index differs, which ends
    // the recursion.
    connect(m_typePopup, &QComboBox::currentIndexChanged, this, [this](int index) { setSelectedExporterIndex(index); });
    connect(m_allDates, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updating) setExportAllDates(on);
    });
    connect(m_allProducts, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updating) setExportAllProducts(on);
    });
    connect(m_startEdit, &QDateEdit::dateChanged, this, [this](const QDate& day) {
        if (!m_updating) setDateRange(withDay(m_startDate, day), m_endDate);
    });
    connect(m_endEdit, &QDateEdit::dateChanged, this, [this](const QDate& day) {
        if (!m_updating) setDateRange(m_startDate, withDay(m_endDate, day));
    });
    connect(m_productList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!m_updating) setProductSelected(m_productList->row(item), item->checkState() == Qt::Checked);
    });
    connect(cancelButton, &QPushButton::clicked, this, &KXExportController::close);
    connect(exportButton, &QPushButton::clicked, this, [this] { exportSelected(); });

    const int selected = m_selected;
    // Reviews uses both groups, so it matches the sheet as just built and setting the popup to it
    // resizes nothing. The remembered type is then applied as an ordinary switch; with Rankings,
    // the product group alone goes.
    m_selected = Reviews;  // every group showing
    m_typePopup->setCurrentIndex(Reviews);
    setSelectedExporterIndex(selected);
    refreshControls();
}
