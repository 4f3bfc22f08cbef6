#include "desktop/modules/finances/add_share_popover.h"

#include "common/model/entities/entity_classes.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

TVKAddPartnerShareViewController::TVKAddPartnerShareViewController(QObject* parent) : QObject(parent) {}

TVKAddPartnerShareViewController::~TVKAddPartnerShareViewController() {
    if (m_view && !m_view->parent()) delete m_view.data();
}

void TVKAddPartnerShareViewController::setProductList(const QList<std::shared_ptr<TVKProduct>>& products) {
    m_rows.clear();
    QList<std::shared_ptr<TVKProduct>> headed;
    for (const auto& product : products) {
        if (!product) continue;
        m_rows << Row{product, product->nameToDisplay(), product->isInAppPurchase(), false, false};
        const auto parent = product->parent();
        if (parent && !products.contains(parent) && !headed.contains(parent)) {
            headed << parent;
            m_rows << Row{parent, parent->nameToDisplay(), parent->isInAppPurchase(), true, false};
        }
    }
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const Row& a, const Row& b) { return a.product->compare(b.product) < 0; });
    refreshView();
}

void TVKAddPartnerShareViewController::setSearchText(const QString& text) {
    m_search = text.trimmed();
    refreshView();
}

QList<TVKAddPartnerShareViewController::Row> TVKAddPartnerShareViewController::listForTable() const {
    if (m_search.isEmpty()) return m_rows;
    QList<Row> shown;
    for (const Row& row : m_rows)
        if (row.name.contains(m_search, Qt::CaseInsensitive)) shown << row;
    return shown;
}

void TVKAddPartnerShareViewController::setChecked(int shownIndex, bool checked) {
    const QList<Row> shown = listForTable();
    if (shownIndex < 0 || shownIndex >= shown.size()) return;
    if (shown[shownIndex].heading) return;
    for (Row& row : m_rows)
        if (!row.heading && row.product == shown[shownIndex].product) row.checked = checked;
}

void TVKAddPartnerShareViewController::addShare() {
    QList<std::shared_ptr<TVKProduct>> chosen;
    for (const Row& row : listForTable())
        if (row.checked && !row.heading) chosen << row.product;
    const Callback callback = m_callback;
    reset();
    if (callback) callback(chosen);
}

void TVKAddPartnerShareViewController::cancel() {
    const Callback callback = m_callback;
    reset();
    if (callback) callback(std::nullopt);
}

void TVKAddPartnerShareViewController::reset() {
    m_rows.clear();
    m_search.clear();
    refreshView();
}

QWidget* TVKAddPartnerShareViewController::view() {
    if (!m_view) {
        m_view = new QWidget;
        m_view->setAccessibleName(tr("Add Share"));
        auto* column = new QVBoxLayout(m_view);
        m_searchField = new QLineEdit;
        m_searchField->setPlaceholderText(tr("Search"));
        m_searchField->setAccessibleName(tr("Search"));
        m_searchField->setClearButtonEnabled(true);
        m_list = new QListWidget;
        m_list->setAccessibleName(tr("Products"));
        m_list->setSelectionMode(QAbstractItemView::NoSelection);
        m_list->setAlternatingRowColors(true);
        auto* buttons = new QHBoxLayout;
        auto* cancelButton = new QPushButton(tr("Cancel"));
        cancelButton->setAccessibleName(tr("Cancel"));
        auto* addButton = new QPushButton(tr("Add"));
        addButton->setAccessibleName(tr("Add"));
        addButton->setDefault(true);
        buttons->addStretch();
        buttons->addWidget(cancelButton);
        buttons->addWidget(addButton);
        column->addWidget(m_searchField);
        column->addWidget(m_list, 1);
        column->addLayout(buttons);
        m_view->resize(300, 340);
        connect(m_searchField, &QLineEdit::textChanged, this, &TVKAddPartnerShareViewController::setSearchText);
        connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
            if (!m_filling) setChecked(m_list->row(item), item->checkState() == Qt::Checked);
        });
        connect(addButton, &QPushButton::clicked, this, &TVKAddPartnerShareViewController::addShare);
        connect(cancelButton, &QPushButton::clicked, this, &TVKAddPartnerShareViewController::cancel);
        refreshView();
    }
    return m_view;
}

void TVKAddPartnerShareViewController::refreshView() {
    if (!m_view || !m_list) return;
    m_filling = true;
    if (m_searchField->text().trimmed() != m_search) m_searchField->setText(m_search);
    m_list->clear();
    for (const Row& row : listForTable()) {
        auto* item = new QListWidgetItem(row.isInAppPurchase ? QStringLiteral("    ") + row.name : row.name, m_list);
        if (!row.heading) {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(row.checked ? Qt::Checked : Qt::Unchecked);
        } else {
            // A heading names the app of the rows below it; it is not offered.
            item->setFlags(Qt::ItemIsEnabled);
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
        }
    }
    m_filling = false;
}
