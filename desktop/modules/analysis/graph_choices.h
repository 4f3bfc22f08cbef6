#pragma once
// What the Analysis tab graphs: the property, the calculation, the data scope, the
// rolling average's span, the store front and the chart; the fixed tables behind
// the choosing lists; the rules that keep the choices consistent; and how they are
// saved in the document's settings. No widgets: the tab's controls bind to this.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class StoreFront;
class TVKDocumentSettings;

class KXGraphChoices {
public:
    // --- The tables ---
    // The offered property keys in list order: 12, or all 18 with iAd data.
    static QStringList graphProperties(bool iAdAvailable);
    static QString titleForGraphProperty(const QString& key);  // empty outside the table
    static QString dataPropertyForGraphProperty(const QString& key);  // "units" outside the table
    static bool isIAdGraphProperty(const QString& key);
    static bool isAveragedAggregateGraphProperty(const QString& key);
    static bool isRankingGraphProperty(const QString& key) { return key == QLatin1String("rankings"); }
    static bool isCurrencyGraphProperty(const QString& key);
    static QString defaultShowType() { return QStringLiteral("totalRevenue"); }

    // Empty for kind 2 (it takes the rolling-average title) and unknown kinds.
    static QString titleForGraphCalculation(int calculation);
    static QList<int> supportedCalculationTypesForProperty(const QString& key, qint64 dataScope);
    static QList<qint64> supportedRollingAverageScopesForDataScope(qint64 dataScope);
    static QString rollingAverageTitleForScope(qint64 dataScope, qint64 units);
    // 0 bar, 1 line, 2 area.
    static bool chartTypeSupportsGraphProperty(int chart, const QString& key);
    // The preset buttons of a scope; none under the trend calculation or an unknown scope.
    static QList<qint32> presetsForDataScope(qint64 dataScope, int calculation);
    static QString datePresetTitle(qint32 preset);
    static qint32 presetForTitle(const QString& title);  // 0 when none
    static QStringList reportTypeTitles();

    // --- The state ---
    QString graphProperty = defaultShowType();
    int graphCalculation = 0;
    qint64 selectedReportTypeIndex = 0;
    qint64 rollingAverageScope = 0;
    const StoreFront* storeFront = nullptr;
    int chartIndex = 0;
    bool iAdAvailable = false;

    QString graphPropertyTitle() const { return titleForGraphProperty(graphProperty); }
    QString graphCalculationTitle() const;
    QString selectedReportTypeTitle() const;
    bool canSelectDates() const { return graphCalculation != 1; }
    bool canSelectScopes() const;
    bool canSelectCountries() const { return isRankingGraphProperty(graphProperty); }
    QList<qint32> presetsForPresetPicker() const { return presetsForDataScope(selectedReportTypeIndex, graphCalculation); }

    // The lists' items: "name" and the value the choice sets.
    QList<QVariantMap> propertyItems() const;
    QList<QVariantMap> calculationItems() const;
    static QList<QVariantMap> reportTypeItems();
    void chooseCalculationItem(const QVariantMap& item);
    void chooseReportTypeItem(const QVariantMap& item);
    // A new property: scopes fall back to daily where the property has none.
    void setGraphProperty(const QString& key);

    // Corrects the calculation, the rolling average's span and the chart for the
    // property and scope; answers whether anything changed.
    bool validateSelection();

    void saveFilters(TVKDocumentSettings& settings) const;
    void restoreFiltersFromDefaults(const TVKDocumentSettings& settings);
};
