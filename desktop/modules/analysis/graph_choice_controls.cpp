/*
 * Builds a row of controls for a graph's property, calculation, report type, store front and chart
 * type. showChoices writes a KXGraphChoices into them, and a person's choice leaves through the
 * matching on...Chosen callback, or is dropped if that is unset. The list callbacks do not write
 * the chosen text back, so the titles change when showChoices is next called. The property and
 * calculation lists are made from the choices current at the click, fetched through `choices`.
 */
#include "desktop/modules/analysis/graph_choice_controls.h"

#include "desktop/kit/chevron_button.h"
#include "desktop/kit/popover.h"
#include "desktop/kit/popup_list.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/stack_layouts.h"

#include "common/catalogue/store_front.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>

namespace {
// Translations have to be filed under the "AnalysisTab" context; without one, translate returns
// the text itself.
QString chartTitle(const char* text) { return QCoreApplication::translate("AnalysisTab", text); }

// Read out by the choice it shows (its text), with what it chooses as its description.
TVKSilkChevronButton* chevron(QWidget* parent, const QString& purpose, double fontSize) {
    auto* button = new TVKSilkChevronButton(parent);
    button->setAccessibleDescription(purpose);
    button->setFontColor(TVKGraphChoiceControls::kTitleColor);
    button->setFontSize(fontSize);
    return button;
}

// Lists open at the chevron, not at the button's whole area. toAlignedRect rounds outward, so a
// frame from 10.4 to 18.6 becomes 10 to 19 and still covers the chevron.
QRect anchorOf(TVKSilkChevronButton* button) { return button->chevronFrame().toAlignedRect(); }
}  // namespace

TVKGraphChoiceControls::TVKGraphChoiceControls(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("analysisOverlay"));
    setAccessibleName(QStringLiteral("Analysis Choices"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(14);

    m_property = chevron(this, QStringLiteral("Graph Property"), 18);
    m_calculation = chevron(this, QStringLiteral("Graph Calculation"), 11);
    m_calculation->setAlignRight(true);
    m_reportType = chevron(this, QStringLiteral("Report Type"), 14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(m_property, 0, Qt::AlignLeft);
    titles->addWidget(m_calculation, 0, Qt::AlignLeft);
    row->addLayout(titles);
    row->addStretch(1);
    row->addWidget(m_reportType, 0, Qt::AlignVCenter);

    m_storeFront = new QPushButton(this);
    m_storeFront->setAccessibleName(QStringLiteral("Store Front"));
    m_storeFront->setFlat(true);
    m_storeFront->setIconSize(QSize(16, 16));
    m_storeFront->setStyleSheet(
        QStringLiteral("QPushButton { color: rgb(18, 38, 5); font-size: 13px; border: none;"
                       " padding: 2px 4px; }"));
    row->addWidget(m_storeFront, 0, Qt::AlignVCenter);

    m_charts = new TVKSegmentedButtonView(this);
    m_charts->setAccessibleName(QStringLiteral("Chart"));
    // The order is the chart number: 0 bar, 1 line, 2 area. showChoices and onChartChosen both use
    // the position as that number, so reordering the titles alone would mix up the charts.
    for (const char* title : {"Bar", "Line", "Area"}) {
        auto* button = new SilkToggleButton(chartTitle(title), m_charts);
        button->setAccessibleName(chartTitle(title));
        button->setFixedSize(52, 22);
        m_charts->addSubview(button);
    }
    row->addWidget(m_charts, 0, Qt::AlignVCenter);

    // Shared by the property and the calculation; each opening replaces both the items and the
    // callback, so nothing of the other use remains.
    m_choiceList = new TVKPopupListViewController(this);
    m_reportTypeList = new TVKPopupListViewController(this);
    m_storeFrontList = new TVKPopupListViewController(this);
    m_storeFrontList->setDontCloseOnSelectionChange(true);

    connect(m_property, &QAbstractButton::clicked, this, [this] {
        // Without a `choices` function there is nothing to list, and the click does nothing. The
        // report type and store front lists do not depend on the current choices and open
        // regardless.
        if (choices) showPropertyList(choices());
    });
    connect(m_calculation, &QAbstractButton::clicked, this, [this] {
        if (choices) showCalculationList(choices());
    });
    connect(m_reportType, &QAbstractButton::clicked, this, [this] { showReportTypeList(); });
    connect(m_storeFront, &QPushButton::clicked, this, [this] { showStoreFrontList(); });
    m_charts->onSelectionChanged = [this](size_t index) {
        if (onChartChosen) onChartChosen(int(index));
    };
}

TVKGraphChoiceControls::~TVKGraphChoiceControls() = default;

void TVKGraphChoiceControls::showChoices(const KXGraphChoices& c) {
    m_property->setText(c.graphPropertyTitle());
    m_calculation->setText(c.graphCalculationTitle());
    m_reportType->setText(c.selectedReportTypeTitle());
    // A report type that cannot be changed stays readable but disabled, while the store front
    // button disappears altogether when countries cannot be chosen.
    m_reportType->setEnabled(c.canSelectScopes());
    m_storeFront->setVisible(c.canSelectCountries());
    m_storeFront->setText(c.storeFront ? c.storeFront->name() : QString());
    m_storeFront->setIcon(c.storeFront ? QIcon(QPixmap::fromImage(c.storeFront->icon())) : QIcon());
    const QList<QAbstractButton*>& buttons = m_charts->buttons();
    for (int chart = 0; chart < buttons.size(); ++chart)
        buttons.at(chart)->setEnabled(KXGraphChoices::chartTypeSupportsGraphProperty(chart, c.graphProperty));
    // A negative index would turn into a huge size_t, so -1 is raised to 0 and selects the bar
    // chart.
    m_charts->setSelectedIndex(size_t(std::max(0, c.chartIndex)));
    // The titles may have changed width; this makes the layout ask the buttons for their size
    // again.
    for (QWidget* w :
         {static_cast<QWidget*>(m_property), static_cast<QWidget*>(m_calculation), static_cast<QWidget*>(m_reportType)})
        w->updateGeometry();
}

void TVKGraphChoiceControls::showPropertyList(const KXGraphChoices& c) {
    m_choiceList->setList(c.propertyItems());
    // Runs after this method has returned, when c may no longer exist, so it captures only `this`
    // and reads the choice from the item.
    m_choiceList->setCallback([this](const QVariantMap& item) {
        if (onPropertyChosen) onPropertyChosen(item.value("graphProperty").toString());
    });
    m_choiceList->showListRelativeToRect(anchorOf(m_property), m_property, Qt::BottomEdge);
}

void TVKGraphChoiceControls::showCalculationList(const KXGraphChoices& c) {
    m_choiceList->setList(c.calculationItems());
    m_choiceList->setCallback([this](const QVariantMap& item) {
        if (onCalculationChosen) onCalculationChosen(item);
    });
    m_choiceList->showListRelativeToRect(anchorOf(m_calculation), m_calculation, Qt::BottomEdge);
}

void TVKGraphChoiceControls::showReportTypeList() {
    m_reportTypeList->setList(KXGraphChoices::reportTypeItems());
    m_reportTypeList->setCallback([this](const QVariantMap& item) {
        if (onReportTypeChosen) onReportTypeChosen(item);
    });
    m_reportTypeList->showListRelativeToRect(anchorOf(m_reportType), m_reportType, Qt::BottomEdge);
}

QList<QVariantMap> TVKGraphChoiceControls::storeFrontItems() {
    QList<const StoreFront*> fronts = StoreFront::allStoreFronts();
    // Sorts this method's own copy of the list. Names compare by character code, not by locale,
    // and equal names keep their order.
    std::stable_sort(fronts.begin(), fronts.end(),
                     [](const StoreFront* a, const StoreFront* b) { return a->name() < b->name(); });
    QList<QVariantMap> items;
    // The front travels in the item as an untyped pointer. showStoreFrontList has to cast it back
    // to exactly const StoreFront*, and the item does not own the object, which must outlast the
    // list.
    for (const StoreFront* front : fronts)
        items << QVariantMap{{"name", front->name()},
                             {"image", front->icon()},
                             {"storeFront", QVariant::fromValue(static_cast<const void*>(front))}};
    return items;
}

void TVKGraphChoiceControls::showStoreFrontList() {
    m_storeFrontList->setList(storeFrontItems());
    m_storeFrontList->setCallback([this](const QVariantMap& item) {
        // An item without a "storeFront" entry yields null here, and the check below then drops
        // the choice.
        const auto* front = static_cast<const StoreFront*>(item.value("storeFront").value<const void*>());
        if (onStoreFrontChosen && front) onStoreFrontChosen(front);
    });
    // geometry() is in the parent's coordinates, so the parent is passed with it; the chevron
    // lists pass a rectangle in the button's own coordinates together with the button.
    m_storeFrontList->showListRelativeToRect(m_storeFront->geometry(), m_storeFront->parentWidget(), Qt::LeftEdge);
}
