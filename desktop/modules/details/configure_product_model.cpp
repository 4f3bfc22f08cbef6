/*
 * Carries the pop-over's edits to the product and its competitors. The product's setters change
 * the object in memory and leave the saving to save(), while adding, removing or changing a
 * competitor also saves. A row number is looked up in a freshly sorted list at each call, so it
 * holds only until the competitors change. Questions to the store pass through
 * refreshCompetitor(), which records them in m_asked. Callbacks that may outlive this object hold
 * it by a QPointer.
 */
#include "desktop/modules/details/configure_product_model.h"

#include "desktop/kit/theme/colors.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/screen_save.h"

#include "common/catalogue/store_front.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_product.h"

#include "platform/store/managed_object_context.h"

#include <QCoreApplication>
#include <QWidget>

TVKConfigureProductModel::TVKConfigureProductModel(std::shared_ptr<Alerts> alerts, QObject* parent)
    : QObject(parent), m_alerts(alerts ? std::move(alerts) : std::make_shared<Alerts>()) {}

TVKConfigureProductModel::~TVKConfigureProductModel() = default;

void TVKConfigureProductModel::setProduct(const std::shared_ptr<TVKProduct>& product) {
    m_product = product;
    // Written straight to the field: setSelectedCountryIndex() would write the country back to the
    // product.
    m_selectedCountryIndex = configure_product::countryIndex(product);
}

void TVKConfigureProductModel::setSelectedCountryIndex(int index) {
    m_selectedCountryIndex = index;
    if (!m_product) return;
    const auto fronts = configure_product::sortedStoreFronts();
    // Entry 0 is "Default", so entry n is fronts[n - 1]: with 3 fronts, 3 takes fronts.at(2) and 4
    // forgets the country.
    if (index <= 0 || index > fronts.size()) m_product->setPreferredStoreCountryIdentifier(std::nullopt);
    else m_product->setPreferredStoreCountryIdentifier(fronts.at(index - 1)->countryIdentifier());
}

void TVKConfigureProductModel::setGraphColor(const QColor& color) {
    if (m_product) m_product->setGraphColor(kxf_colorToCSSColor(color));
}

void TVKConfigureProductModel::resetGraphColor() {
    if (m_product) m_product->setGraphColor(QString());
}

void TVKConfigureProductModel::setProductHidden(bool hidden) {
    if (!m_product) return;
    m_product->setHiddenApp(hidden);
    // Set even when the product already had this value, so hiding and showing again still counts
    // as a change.
    m_visibilityChanged = true;
}

bool TVKConfigureProductModel::takeVisibilityChanged() {
    const bool changed = m_visibilityChanged;
    m_visibilityChanged = false;
    return changed;
}

void TVKConfigureProductModel::save() {
    // A product outside a context has nothing to save to.
    if (!m_product || !m_product->context()) return;
    QPointer<TVKConfigureProductModel> self(this);
    screens::saveOrReport(m_product->context()->shared_from_this(), m_alerts, m_anchor, [self] {
        if (self) emit self->saveRefused();
    });
}

std::shared_ptr<TVKCompetitiveProduct> TVKConfigureProductModel::addCompetitor(const QString& text) {
    if (!m_product || !m_product->context()) return nullptr;
    const auto context = m_product->context()->shared_from_this();
    auto competitor = tvk_insertIntoContext<TVKCompetitiveProduct>(context);
    competitor->setProduct(m_product);
    const QString identifier = TVKCompetitiveProduct::appleIdentifierInText(text);
    if (!identifier.isEmpty()) competitor->setAppleIdentifier(identifier);
    // The permanent id comes before the competitor is asked about, since the keys in m_asked are
    // built from the id and would no longer match if it changed.
    tvk_obtainPermanentIdsForObjects(context, {competitor});
    save();
    return competitor;
}

void TVKConfigureProductModel::removeCompetitor(int row) {
    const auto competitors = sortedCompetitors();
    if (row < 0 || row >= competitors.size()) return;
    tvk_delete(competitors.at(row));
    save();
}

bool TVKConfigureProductModel::editCompetitor(int row, const QString& text) {
    const auto competitors = sortedCompetitors();
    if (row < 0 || row >= competitors.size()) return false;
    const auto& competitor = competitors.at(row);
    const QString typed = text.trimmed();
    if (typed.isEmpty()) {
        // An empty text only forgets the identifier.
        competitor->setUrlValue({});
        save();
        setCompetitorMessage(QString());
        return true;
    }
    const QString identifier = TVKCompetitiveProduct::appleIdentifierInText(typed);
    if (identifier.isEmpty()) {
        // No identifier to follow: the competitor keeps what it had.
        setCompetitorMessage(QCoreApplication::translate("TVKConfigureProductController",
                                                         "\u201C%1\u201D is not a store page address or store identifier.")
                                 .arg(typed));
        return false;
    }
    setCompetitorMessage(QString());
    // Another address with the same identifier is accepted but neither stored nor saved here. A
    // different one is saved through competitorSave().
    if (identifier != competitor->appleIdentifier()) competitor->setUrlValue({{QStringLiteral("url"), typed}}, competitorSave());
    return true;
}

void TVKConfigureProductModel::setCompetitorMessage(const QString& message) {
    m_competitorMessage = message;
    emit competitorMessageChanged();
}

void TVKConfigureProductModel::askAboutCompetitorsWithoutIcons() {
    for (const auto& competitor : sortedCompetitors())
        if (competitor->iconData().isEmpty() && !competitor->appleIdentifier().isEmpty()) refreshCompetitor(competitor);
}

void TVKConfigureProductModel::refreshCompetitor(const std::shared_ptr<TVKCompetitiveProduct>& competitor) {
    // The identifier is part of the key, so a competitor given another one may be asked about
    // again.
    const QString key = competitor->objectId().uriRepresentation() + QLatin1Char(' ') + competitor->appleIdentifier();
    if (m_asked.contains(key)) return;
    const auto lookup = m_lookupSource ? m_lookupSource() : nullptr;
    if (!lookup) return;
    // Recorded after a lookup is found, so a missing one does not use up the question, and before
    // asking, so rows made again meanwhile do not repeat it.
    m_asked.insert(key);
    QPointer<TVKConfigureProductModel> self(this);
    // The competitor stores the answer; the rows then show its name and icon.
    competitor->updateProductInfoFromITunes(
        [lookup, self](const QString& identifier, const QString& country,
                       std::function<void(std::optional<TVKCompetitiveProductInfo>)> done) {
            lookup(identifier, country, [self, done](std::optional<TVKCompetitiveProductInfo> info) {
                // The competitor takes the answer before the signal goes out, since the listeners
                // rebuild their rows from it.
                done(info);
                if (self && info) emit self->competitorsChanged();
            });
        },
        competitorSave());
}

TVKCompetitiveProduct::Save TVKConfigureProductModel::competitorSave() {
    // An answer may come after the pop-over went: its refusal is still told.
    QPointer<TVKConfigureProductModel> self(this);
    // The alerts and the anchor are copied, so the save works without this model; only
    // saveRefused() is then left out.
    return [self, alerts = m_alerts, anchor = m_anchor](const ManagedObjectContextPtr& context) {
        screens::saveOrReport(context, alerts, anchor, [self] {
            if (self) emit self->saveRefused();
        });
    };
}

void TVKConfigureProductModel::updateCompetitiveProduct(int row) {
    const auto competitors = sortedCompetitors();
    if (row < 0 || row >= competitors.size()) return;
    const auto& competitor = competitors.at(row);
    // Forgetting the key lets refreshCompetitor() ask again, also when the first answer was empty
    // or the icon is already there.
    m_asked.remove(competitor->objectId().uriRepresentation() + QLatin1Char(' ') + competitor->appleIdentifier());
    refreshCompetitor(competitor);
}

void TVKConfigureProductModel::setAlertAnchor(QWidget* anchor) { m_anchor = anchor; }
