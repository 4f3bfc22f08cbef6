#pragma once
// The product configuration pop-over's state: the product, its preferred store
// country, graph colour and visibility, the partners sharing it, and the competitors
// followed with it (added from a store page address, named and pictured by the public
// store's lookup, each competitor asked about at most once per pop-over). Changes are
// saved through screens::saveOrReport when a competitor is added, edited or removed,
// when the store's answer about one arrives and when the pop-over closes; a refusal
// is shown once and saveRefused() lets the pop-over show what the store holds. Main thread; no widget of its own (the anchor only
// places the alerts).
#include "desktop/modules/details/configure_product_query.h"

#include "common/model/tvk_competitive_product.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class Alerts;
class QWidget;
class TVKPartnerShare;
class TVKProduct;

class TVKConfigureProductModel : public QObject {
    Q_OBJECT
public:
    // Refused saves are shown through the alerts (the application's; its own when null).
    explicit TVKConfigureProductModel(std::shared_ptr<Alerts> alerts = nullptr, QObject* parent = nullptr);
    ~TVKConfigureProductModel() override;

    void setAlertAnchor(QWidget* anchor);

    const std::shared_ptr<TVKProduct>& product() const { return m_product; }
    void setProduct(const std::shared_ptr<TVKProduct>& product);

    int selectedCountryIndex() const { return m_selectedCountryIndex; }
    // 0 ("Default") or out of range forgets the preferred country.
    void setSelectedCountryIndex(int index);
    QColor graphColor() const { return configure_product::graphColor(m_product); }
    void setGraphColor(const QColor& color);
    void resetGraphColor();
    void setProductHidden(bool hidden);
    bool visibilityChanged() const { return m_visibilityChanged; }
    // Answers whether the visibility was changed since last asked, and forgets it.
    bool takeVisibilityChanged();

    QList<std::shared_ptr<TVKPartnerShare>> sortedPartners() const { return configure_product::sortedShares(m_product); }
    QList<std::shared_ptr<TVKCompetitiveProduct>> sortedCompetitors() const {
        return configure_product::sortedCompetitors(m_product);
    }

    // A new competitor, with the store identifier the text holds (none when it holds
    // none); saved.
    std::shared_ptr<TVKCompetitiveProduct> addCompetitor(const QString& text);
    void removeCompetitor(int row);
    // See TVKConfigureProductController::editCompetitor.
    bool editCompetitor(int row, const QString& text);
    const QString& competitorMessage() const { return m_competitorMessage; }

    // Where competitors ask the store; asked again at each question.
    void setLookupSource(std::function<TVKCompetitiveProduct::ProductInfoLookup()> source) { m_lookupSource = std::move(source); }
    // Each listed competitor with an identifier and no icon asks the store, once.
    void askAboutCompetitorsWithoutIcons();
    // The row's competitor asks again (nothing for no row).
    void updateCompetitiveProduct(int row);

    void save();

signals:
    // A competitor's name or icon arrived, or the competitors changed.
    void competitorsChanged();
    void competitorMessageChanged();
    // The store refused a save; the shown rows are to be made again from the store's.
    void saveRefused();

private:
    void refreshCompetitor(const std::shared_ptr<TVKCompetitiveProduct>& competitor);
    // The save a competitor's own changes go through: a refusal is told, then taken back.
    TVKCompetitiveProduct::Save competitorSave();
    void setCompetitorMessage(const QString& message);

    std::shared_ptr<Alerts> m_alerts;
    QPointer<QWidget> m_anchor;
    std::shared_ptr<TVKProduct> m_product;
    int m_selectedCountryIndex = 0;
    bool m_visibilityChanged = false;
    QString m_competitorMessage;
    std::function<TVKCompetitiveProduct::ProductInfoLookup()> m_lookupSource;
    // Competitors asked about by this pop-over: a row shown again asks no more.
    QSet<QString> m_asked;
};
