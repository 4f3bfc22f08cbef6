/*
 * Shows the add-share model as a search field, a list with tick boxes and two buttons. Typing and
 * the buttons go directly to the model, ticks go through setChecked, and the model's changed()
 * signal makes refreshView rebuild the list. The widgets are created on the first call to view(),
 * and refreshView does nothing before that.
 */
#include "desktop/modules/finances/add_share_popover.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TVKAddPartnerShareViewController::TVKAddPartnerShareViewController(QObject* parent)
    : QObject(parent), m_model(std::make_unique<TVKAddPartnerShareModel>()) {
    connect(m_model.get(), &TVKAddPartnerShareModel::changed, this, &TVKAddPartnerShareViewController::refreshView);
}

TVKAddPartnerShareViewController::~TVKAddPartnerShareViewController() {
    // Once a host has given the view a parent, that parent deletes it.
    if (m_view && !m_view->parent()) delete m_view.data();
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
        connect(m_searchField, &QLineEdit::textChanged, m_model.get(), &TVKAddPartnerShareModel::setSearchText);
        connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
            // Setting flags and ticks on items in refreshView also emits itemChanged; m_filling
            // keeps those from being taken for the user's ticks.
            if (!m_filling) setChecked(m_list->row(item), item->checkState() == Qt::Checked);
        });
        connect(addButton, &QPushButton::clicked, m_model.get(), &TVKAddPartnerShareModel::addShare);
        connect(cancelButton, &QPushButton::clicked, m_model.get(), &TVKAddPartnerShareModel::cancel);
        refreshView();
    }
    return m_view;
}

void TVKAddPartnerShareViewController::refreshView() {
    if (!m_view || !m_list) return;
    m_filling = true;
    // The model stores the text trimmed. After "foo " is typed it holds "foo", which equals the
    // trimmed field, so the space stays and a second word can follow.
    if (m_searchField->text().trimmed() != m_model->searchText()) m_searchField->setText(m_model->searchText());
    m_list->clear();
    // Headings get an item too, so an item's row in the list equals its index in shownRows(),
    // which setChecked relies on.
    for (const Row& row : m_model->shownRows()) {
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
