#pragma once
// The strip of choosing controls that the Details module lays over its folder tabs
// for the Analysis tab: the property, calculation and report-type chevrons, the
// store-front button and the bar / line / area buttons, with the pop-over lists
// they open. It shows a KXGraphChoices and reports what a person picks; the tab
// changes the choices. Main thread.

#include "desktop/kit/chevron_button.h"
#include "desktop/kit/stack_layouts.h"
#include "desktop/modules/analysis/graph_choices.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

#include <QPushButton>
class StoreFront;
class TVKPopupListViewController;

class TVKGraphChoiceControls : public QWidget {
    Q_OBJECT
public:
    // Dark enough to read on the green band (4.5:1 at its darkest).
    static inline const QColor kTitleColor = QColor::fromRgbF(0.07, 0.15, 0.02);

    explicit TVKGraphChoiceControls(QWidget* parent = nullptr);
    ~TVKGraphChoiceControls() override;

    // Titles, enabled states and the chart from the choices; calls back nobody.
    void showChoices(const KXGraphChoices& choices);

    // The lists as the chevrons open them (the items of the choices).
    void showPropertyList(const KXGraphChoices& choices);
    void showCalculationList(const KXGraphChoices& choices);
    void showReportTypeList();
    void showStoreFrontList();
    // Every store front by name, as the store-front list offers them.
    static QList<QVariantMap> storeFrontItems();

    std::function<void(const QString&)> onPropertyChosen;
    std::function<void(const QVariantMap&)> onCalculationChosen;
    std::function<void(const QVariantMap&)> onReportTypeChosen;
    std::function<void(const StoreFront*)> onStoreFrontChosen;
    std::function<void(int)> onChartChosen;
    // Asked when a chevron is pressed, for the list's items.
    std::function<const KXGraphChoices&()> choices;

    TVKSilkChevronButton* propertyButton() const { return m_property; }
    TVKSilkChevronButton* calculationButton() const { return m_calculation; }
    TVKSilkChevronButton* reportTypeButton() const { return m_reportType; }
    QPushButton* storeFrontButton() const { return m_storeFront; }
    TVKSegmentedButtonView* chartSelectionView() const { return m_charts; }
    TVKPopupListViewController* choiceList() const { return m_choiceList; }
    TVKPopupListViewController* reportTypeList() const { return m_reportTypeList; }
    TVKPopupListViewController* storeFrontList() const { return m_storeFrontList; }

private:
    QPointer<TVKSilkChevronButton> m_property, m_calculation, m_reportType;
    QPointer<QPushButton> m_storeFront;
    QPointer<TVKSegmentedButtonView> m_charts;
    TVKPopupListViewController* m_choiceList = nullptr;
    TVKPopupListViewController* m_reportTypeList = nullptr;
    TVKPopupListViewController* m_storeFrontList = nullptr;
};
