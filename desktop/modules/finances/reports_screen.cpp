/*
 * Drives the Reports tab: it holds the account's choices, has the matching rows loaded and shows
 * them in a table with totals. Each choice is stored in a member and the user defaults, then load
 * takes a snapshot of the choices and reads the store, in a background operation when there is a
 * data model. The result comes back through apply, which drops it if the account or type has
 * changed since, replaces the rows, recomputes the totals and calls refreshView. refreshView
 * writes the state into the widgets with m_filling set, so that their signals do not start another
 * load. The table model reads the controller's own row list, so it has to be told after each
 * replacement.
 */
#include "desktop/modules/finances/reports_screen.h"

#include "desktop/shell/alerts.h"

#include "common/catalogue/region_map.h"
#include "common/document/data_model.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/framework/utilities/formatting/formatters.h"
#include "common/model/tvk_connect_account.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "platform/foundation/user_defaults.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The table is read with the arrows; Tab and Ctrl+Tab (with Shift, backwards) move on
// to the next control, as everywhere else in the window.
class ReportTableTabLeaves : public QObject {
public:
    using QObject::QObject;
    // Sends the key again without Control and swallows the original. The resent event passes
    // through this filter too, but without Control it returns false and reaches the table. Shift
    // is kept, so Ctrl+Shift+Tab still goes backwards.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) || !(key->modifiers() & Qt::ControlModifier))
            return false;
        // A plain Tab moves the focus once the table no longer keeps it for its cells.
        QKeyEvent plain(QEvent::KeyPress, key->key(), key->modifiers() & ~Qt::ControlModifier);
        QCoreApplication::sendEvent(watched, &plain);
        return true;
    }
};

// The position is the link between the parts: kTitles and reports::sortKeys() are indexed by these
// values, so a column added or moved here has to be added or moved in both.
enum Column {
    Product,
    SaleType,
    Units,
    RoyaltyPrice,
    Revenue,
    Country,
    ECPM,
    Requests,
    Impressions,
    FillRate,
    ClickThrough,
    ColumnCount
};
// A figure that is absent gives an empty cell, which keeps it apart from a reported 0.
QString number(const std::optional<platform::Decimal>& v) { return v ? v->toString() : QString(); }
QString number(const std::optional<qint64>& v) { return v ? QString::number(*v) : QString(); }

// The tab's rows as the table reads them: only the rows in sight are asked for, so a
// report of any size is shown at once.
class ReportRowsTableModel : public QAbstractTableModel {
public:
    // Keeps a reference to the caller's list, not a copy. Replacing the rows there changes what
    // data returns at once, but the view learns of it through rowsChanged.
    ReportRowsTableModel(const QList<ReportRow>& rows, QObject* parent) : QAbstractTableModel(parent), m_rows(rows) {}
    // A full reset, since a load may change the number of rows and all their contents. It also
    // drops the view's selection, whose row numbers belonged to the former rows.
    void rowsChanged() {
        beginResetModel();
        endResetModel();
    }
    // A valid parent is a cell, and cells have no children in a flat table.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size()) return {};
        const int c = index.column();
        // Text columns return no alignment and get the view's default; figures are set to the
        // right so that their digits line up.
        if (role == Qt::TextAlignmentRole)
            return c == Product || c == Country || c == SaleType ? QVariant() : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
        if (role != Qt::DisplayRole) return {};
        const ReportRow& r = m_rows[index.row()];
        switch (c) {
            case Product:
                return r.productName;
            case SaleType:
                return r.saleType;
            case Units:
                return QString::number(r.units);
            case RoyaltyPrice:
                return r.royaltyPriceCurrentCurrencyString;
            case Revenue:
                return r.revenueCurrentCurrencyString;
            case Country:
                return r.country;
            case ECPM:
                return number(r.eCPM);
            case Requests:
                return number(r.requests);
            case Impressions:
                return number(r.impressions);
            case FillRate:
                return number(r.fillRate);
            case ClickThrough:
                return number(r.clickThroughRate);
            default:
                return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
        static const char* const kTitles[ColumnCount] = {"Product",           "Type", "Units",    "Royalty Price", "Revenue",
                                                         "Country",           "eCPM", "Requests", "Impressions",   "Fill Rate",
                                                         "Click-Through Rate"};
        return QCoreApplication::translate("TVKReportViewController", kTitles[section]);
    }

private:
    const QList<ReportRow>& m_rows;
};
}  // namespace

// Without a data model m_operations stays null, and load then works synchronously. The totals are
// computed once here so that the titles and strings are filled before an account is set.
TVKReportViewController::TVKReportViewController(ManagedObjectContextPtr context, platform::UserDefaults& defaults,
                                                 std::shared_ptr<ReportStore> reportStore, const ImportRunEvents& runs,
                                                 std::shared_ptr<TVKDataModel> dataModel, std::shared_ptr<Alerts> alerts,
                                                 QObject* parent)
    : QObject(parent),
      m_context(std::move(context)),
      m_defaults(defaults),
      m_reportStore(std::move(reportStore)),
      m_alerts(std::move(alerts)) {
    if (dataModel) m_operations = std::make_unique<TVKDataOperationManager>(dataModel);
    m_openFile = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    updateTotals();
    // A finished download or import (and the reload a new display currency starts)
    // announces new data: the stored reports and their conversions are read again.
    QPointer<TVKReportViewController> self(this);
    // The callback holds a QPointer, not this, so it does nothing once the controller is gone.
    // Without an account there is nothing to read again.
    m_dataUpdatedToken = runs.onNewData([self](const platform::Notification&) {
        if (self && self->m_account) self->reloadData();
    });
}

// A widget that was given a parent belongs to that parent, so just the unparented ones are deleted
// here. The QPointers are null for widgets already destroyed elsewhere.
TVKReportViewController::~TVKReportViewController() {
    if (m_operations) m_operations->cancelAllOperations();
    if (m_overlay && !m_overlay->parent()) delete m_overlay.data();
    if (m_view && !m_view->parent()) delete m_view.data();
}

// Puts the account's uuid in front of the setting's name: for a uuid of A1 the region is kept
// under "A1-ReportsViewRegionDefaults". Two accounts therefore never share a choice.
QString TVKReportViewController::key(const QString& format) const {
    return format.arg(m_account ? m_account->uuid() : QString());
}

// Made on first use, on the window's context, and kept until the account changes. Being const, it
// needs m_converter to be mutable. Background loads do not use it; they build their own on the
// operation's context.
CurrencyConverter& TVKReportViewController::converter() const {
    if (!m_converter)
        m_converter = std::make_unique<CurrencyConverter>(std::make_shared<ContextRateSource>(m_context),
                                                          ContextRateSource::schedulerForContext(m_context), m_defaults);
    return *m_converter;
}

// Restores the account's remembered choices and loads them. m_account has to be set before the
// reads, because key() takes the uuid from it. A null account ends in an empty table.
void TVKReportViewController::setConnectAccount(const std::shared_ptr<TVKConnectAccount>& account) {
    m_account = account;
    m_converter.reset();
    const QString type = m_defaults.stringForKey(key(kReportTypeKey));
    // A remembered type that is missing or not in the list falls back to Daily, so m_type is
    // always one that the type box can show.
    m_type = reports::reportTypes().contains(type) ? type : QStringLiteral("Daily");
    m_region = m_defaults.stringForKey(key(kRegionKey));
    m_label = m_defaults.stringForKey(key(kReportDatesKey));
    m_sort = reports::SortDescriptor::fromSerialized(m_defaults.stringForKey(key(kSortDescriptorsKey)))
                 .value_or(reports::SortDescriptor());
    reloadData();
}

// m_reloadCount counts these calls; a change of region, label or order goes straight to load and
// leaves it alone.
void TVKReportViewController::reloadData() {
    ++m_reloadCount;
    load();
}

// Copies the choices into a request, so that later changes to the members cannot alter a load
// under way and apply can compare the two.
void TVKReportViewController::load() {
    reports::LoadRequest request;
    request.account = m_account ? m_account->objectId() : platform::store::ObjectId();
    request.type = m_type;
    request.label = m_label;
    request.region = m_region;
    request.sort = m_sort;
    // Goes through apply as well, so that labels, rows, totals and widgets of a former account are
    // cleared in the same way as by a real load.
    if (request.account.isNull() || !m_context) {
        reports::Load none;
        none.request = request;
        apply(none);
        return;
    }
    if (!m_operations) {
        apply(reports::load(m_context, request, converter()));
        return;
    }
    // The store is read and the rows made on the operation's own context, the window
    // answering meanwhile; only plain rows come back.
    QPointer<TVKReportViewController> self(this);
    // Taken by address here so that the operation need not touch the controller, which belongs to
    // the main thread and may be gone by then.
    platform::UserDefaults* defaults = &m_defaults;
    m_operations->doManagedOperationNamed(
        QStringLiteral("LoadReportsDataOperation"),
        [self, request, defaults](const TVKOperationState& state, const ManagedObjectContextPtr& context) {
            // Rates are read through the context, so the operation needs a converter on its own
            // context and not the window's.
            const CurrencyConverter converter(std::make_shared<ContextRateSource>(context),
                                              ContextRateSource::schedulerForContext(context), *defaults);
            // Shared, because the result outlives this function: the block queued for the main
            // thread holds it until it is shown.
            auto loaded = std::make_shared<reports::Load>(
                reports::load(context, request, converter, [&state] { return state.cancelled(); }));
            // A cancelled load stopped between objects and may hold part of the rows, so it must
            // not be shown.
            if (state.cancelled()) return;
            state.applyOnMainQueue([self, loaded] {
                if (self) self->apply(*loaded);
            });
        });
}

// Takes over a finished load on the main thread. If the user goes from one type to another while
// the first is still loading, the first result fails the check below and is dropped, leaving the
// second to fill the tab.
void TVKReportViewController::apply(const reports::Load& loaded) {
    const auto account = m_account ? m_account->objectId() : platform::store::ObjectId();
    if (loaded.request.account != account || loaded.request.type != m_type) return;
    ++m_loadsApplied;
    m_labels = loaded.listing.labels;
    m_objectsByLabel = loaded.listing.objectsByLabel;
    // An empty list alone would read as an account without reports.
    if (loaded.listing.error) {
        const platform::Error told =
            platform::Error::make(QStringLiteral("TVKReportViewController"), 1, tr("The reports could not be read."),
                                  loaded.listing.error.localizedDescription());
        if (m_alerts) m_alerts->presentError(m_view, told);
        else qWarning("The reports could not be read: %s", qPrintable(loaded.listing.error.localizedDescription()));
    }
    // May differ from the label asked for: load falls back to the newest when the type does not
    // have it. The label actually shown is the one remembered.
    m_label = loaded.label;
    if (m_account) m_defaults.setValue(key(kReportDatesKey), m_label);
    // Rows made for another region or order than the one chosen since wait for the
    // load that choice started.
    if (loaded.request.region == m_region && loaded.request.sort.serialized() == m_sort.serialized()) m_rows = loaded.rows;
    // The indexes refer to the former rows. They have to go before updateTotals, which uses them
    // on m_rows without a range check.
    m_selectedRows.clear();
    updateTotals();
    refreshView();
}

// The label is kept as it is: load looks for it among the new type's labels and takes the newest
// if it is not there.
void TVKReportViewController::selectReportType(const QString& type) {
    if (!reports::reportTypes().contains(type)) return;
    m_type = type;
    m_defaults.setValue(key(kReportTypeKey), type);
    reloadData();
}

void TVKReportViewController::selectRegion(const QString& region) {
    m_region = region;
    // An absent key reads back as an empty string, which is the value for all regions.
    if (region.isEmpty()) m_defaults.remove(key(kRegionKey));
    else m_defaults.setValue(key(kRegionKey), region);
    load();
}

void TVKReportViewController::selectReportDates(const QString& label) {
    m_label = label;
    if (m_account) m_defaults.setValue(key(kReportDatesKey), label);
    load();
}

void TVKReportViewController::setSortDescriptor(const reports::SortDescriptor& sort) {
    m_sort = sort;
    if (m_account) {
        // An empty key means the report's own order. With the entry removed, setConnectAccount
        // finds nothing to parse and uses a default descriptor, which is the same.
        if (sort.key.isEmpty()) m_defaults.remove(key(kSortDescriptorsKey));
        else m_defaults.setValue(key(kSortDescriptorsKey), sort.serialized());
    }
    load();
}

// Drops indexes outside the rows, which updateTotals and copyText rely on. With three rows, 1, 3
// and -1 leave just 1.
void TVKReportViewController::setSelectedRows(const QList<int>& rows) {
    m_selectedRows.clear();
    for (int row : rows)
        if (row >= 0 && row < m_rows.size()) m_selectedRows << row;
    updateTotals();
}

void TVKReportViewController::updateTotals() {
    // A single selected row does not count as a selection: with ten rows, one selected still gives
    // the totals of all ten, and two selected give the totals of those two. copyText differs, as
    // it follows even a single selected row.
    const bool selection = m_selectedRows.size() > 1;
    QList<ReportRow> counted;
    if (selection)
        for (int row : m_selectedRows) counted << m_rows[row];
    else counted = m_rows;
    const reports::Totals totals = reports::totals(counted);
    const char* context = "TVKReportViewController";
    m_unitsTitle = QCoreApplication::translate(context, selection ? "selected sales" : "sales");
    m_revenueTitle = QCoreApplication::translate(context, selection ? "selected revenue" : "revenue");
    m_unitsString = tvk_formatUnitsAsString(totals.units);
    m_revenueString = converter().currencyStringFromNumber(totals.revenue);
    // Comes last, so that listeners find titles and strings that belong together.
    emit figuresChanged();
}

// Looks the objects up in the store on each call, so a report deleted since the load is no longer
// named.
QStringList TVKReportViewController::reportFileNames() const {
    return reports::fileNamesOfObjects(m_context, m_objectsByLabel.value(m_label));
}

// The name has to pass twice: it must belong to a report of the chosen label, and storedReportPath
// must resolve it inside the account's folder. True means that a path was found and handed to the
// opener if one is set; whether the file then opened is not known here.
bool TVKReportViewController::openReport(const QString& fileName) {
    if (!m_reportStore || !reportFileNames().contains(fileName)) return false;
    const QString path = reports::storedReportPath(*m_reportStore, fileName, m_account);
    if (path.isEmpty()) {
        qWarning("The report file %s is not in the account's report folder", qPrintable(fileName));
        return false;
    }
    if (m_openFile) m_openFile(path);
    return true;
}

QString TVKReportViewController::copyText() const {
    QStringList lines;
    if (m_selectedRows.isEmpty())
        for (const auto& row : m_rows) lines << reports::copyText(row, converter());
    else
        for (int index : m_selectedRows) lines << reports::copyText(m_rows[index], converter());
    return lines.join(QLatin1Char('\n'));
}

// The table asks for one row at a time, and a row outside the list gives no value rather than an
// empty text.
std::optional<QString> TVKReportViewController::tableViewStringValueForRow(const QTableView*, int row) const {
    if (row < 0 || row >= m_rows.size()) return std::nullopt;
    return reports::copyText(m_rows[row], converter());
}

// Built on first use and returned again afterwards. If a parent has destroyed it, the QPointer is
// null and the next call builds a new one. Until it is given a parent, the destructor deletes it.
QWidget* TVKReportViewController::overlayView() {
    if (!m_overlay) {
        m_overlay = new QWidget;
        auto* bar = new QHBoxLayout(m_overlay);
        bar->setContentsMargins(12, 6, 12, 6);
        m_typeBox = new QComboBox;
        m_typeBox->setAccessibleName(tr("Report Type"));
        // The box shows the title, while the type itself travels as the item's data, so selection
        // does not depend on the translated text.
        for (const QString& type : reports::reportTypes()) m_typeBox->addItem(reports::titleForType(type), type);
        m_regionBox = new QComboBox;
        m_regionBox->setAccessibleName(tr("Region"));
        const QString all = tr("All");
        // "All" carries an empty string as its data, the value that m_region and filterByRegion
        // take as no filter.
        for (const QString& region : reports::regionChoices(RegionMap::sharedRegionMap()))
            m_regionBox->addItem(region, region == all ? QString() : region);
        m_labelBox = new QComboBox;
        m_labelBox->setAccessibleName(tr("Report"));
        m_labelBox->setMinimumContentsLength(24);
        m_openButton = new QPushButton(tr("Open"));
        m_openButton->setAccessibleName(tr("Open"));
        bar->addWidget(m_typeBox);
        bar->addWidget(m_regionBox);
        bar->addWidget(m_labelBox, 1);
        bar->addWidget(m_openButton);
        // Connected after the boxes are filled, so adding the items above starts nothing. Later
        // changes by refreshView are held off by m_filling, and an index of -1, sent when a box
        // loses its choice, is ignored.
        connect(m_typeBox, &QComboBox::currentIndexChanged, this, [this](int i) {
            if (!m_filling && i >= 0) selectReportType(m_typeBox->itemData(i).toString());
        });
        connect(m_regionBox, &QComboBox::currentIndexChanged, this, [this](int i) {
            if (!m_filling && i >= 0) selectRegion(m_regionBox->itemData(i).toString());
        });
        // These items have no data: the text is the label, which is also the key into
        // m_objectsByLabel.
        connect(m_labelBox, &QComboBox::currentIndexChanged, this, [this](int i) {
            if (!m_filling && i >= 0) selectReportDates(m_labelBox->itemText(i));
        });
        connect(m_openButton, &QPushButton::clicked, this, &TVKReportViewController::openClicked);
        refreshView();
    }
    return m_overlay;
}

// Makes the bar as well but does not put it into its own layout; the bar is handed out separately
// by overlayView.
QWidget* TVKReportViewController::view() {
    if (!m_view) {
        overlayView();
        m_view = new QWidget;
        m_view->setAccessibleName(tr("Reports"));
        auto* column = new QVBoxLayout(m_view);
        column->setContentsMargins(8, 8, 8, 8);
        m_table = new QTableView;
        m_table->setAccessibleName(tr("Report Rows"));
        m_tableRows = new ReportRowsTableModel(m_rows, m_table);
        m_table->setModel(m_tableRows);
        m_table->verticalHeader()->hide();
        m_table->verticalHeader()->setDefaultSectionSize(24);
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_table->setTabKeyNavigation(false);
        // Works together with the line above: with cell navigation by Tab off, the plain Tab that
        // the filter sends moves the focus out of the table.
        m_table->installEventFilter(new ReportTableTabLeaves(m_table));
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        // The rows are sorted here, not by the table, so that row indexes stay ours.
        m_table->horizontalHeader()->setSortIndicatorShown(true);
        m_table->horizontalHeader()->setSectionsClickable(true);
        // Copy: the standard shortcut while the table has focus, and the table's menu.
        kxf_setCopyableDelegate(m_table, this);
        kxf_installCopyCommand(m_table);
        for (QAction* action : m_table->actions()) {
            action->setText(tr("Copy"));
            action->setObjectName(QStringLiteral("CopyReportRows"));
        }
        m_table->setContextMenuPolicy(Qt::ActionsContextMenu);
        column->addWidget(m_table);
        // A click on a header changes the indicator, and that signal sets the order. Section 2 is
        // Units, so a descending click there stores "-units". The section is the logical column,
        // so hidden columns do not shift it, and sortKeys() needs an entry for every column.
        connect(m_table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder order) {
            if (m_filling || section < 0 || section >= ColumnCount) return;
            setSortDescriptor({reports::sortKeys().at(section), order == Qt::AscendingOrder});
        });
        // Has to follow setModel, which gives the table a new selection model; a connection made
        // earlier would listen to the old one.
        connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            if (m_filling) return;
            QList<int> rows;
            for (const auto& index : m_table->selectionModel()->selectedRows()) rows << index.row();
            setSelectedRows(rows);
        });
        refreshView();
    }
    return m_view;
}

// Writes the members into whichever widgets exist, since the bar can be there without the table.
// m_filling stays set throughout: without it, setting a box or the sort indicator would call the
// select methods, start a load, and come back here through apply.
void TVKReportViewController::refreshView() {
    m_filling = true;
    if (m_overlay && m_typeBox) {
        m_typeBox->setCurrentIndex(m_typeBox->findData(m_type));
        // findData gives -1 for a region that is not in the list, which would leave the box blank;
        // the first entry is shown instead.
        m_regionBox->setCurrentIndex(std::max(0, m_regionBox->findData(m_region)));
        m_labelBox->clear();
        m_labelBox->addItems(m_labels);
        // With no matching label the index is -1 and the box shows no choice.
        m_labelBox->setCurrentIndex(int(m_labels.indexOf(m_label)));
        // Ad days have no stored file, so Open is disabled for them, as it is for an empty list.
        m_openButton->setEnabled(!reportFileNames().isEmpty());
    }
    if (m_view && m_table) {
        const bool iAds = m_type == reports::kIAdsType;
        // Product and Revenue are in neither list: they apply to both reports and ad days and stay
        // visible.
        for (int c : {SaleType, Units, RoyaltyPrice, Country}) m_table->setColumnHidden(c, iAds);
        for (int c : {ECPM, Requests, Impressions, FillRate, ClickThrough}) m_table->setColumnHidden(c, !iAds);
        // An empty sort key gives -1, which shows no arrow on any column.
        const int sortColumn = int(reports::sortKeys().indexOf(m_sort.key));
        m_table->horizontalHeader()->setSortIndicator(sortColumn, m_sort.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        static_cast<ReportRowsTableModel*>(m_tableRows)->rowsChanged();
    }
    m_filling = false;
}

// One file opens at once, several bring up a menu below the button, and none does nothing.
void TVKReportViewController::openClicked() {
    const QStringList names = reportFileNames();
    if (names.size() == 1) {
        openReport(names.first());
        return;
    }
    if (names.isEmpty() || !m_openButton) return;
    // Several vendors' reports share the label: the user picks one.
    QMenu menu;
    // The name is copied into each action. While the menu is open the event loop runs and a new
    // load may be applied, so openReport checks the name against the current label again.
    for (const QString& name : names) menu.addAction(name, this, [this, name] { openReport(name); });
    menu.exec(m_openButton->mapToGlobal(QPoint(0, m_openButton->height())));
}
