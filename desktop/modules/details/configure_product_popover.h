#pragma once
// The product configuration pop-over: the product's name and icon, its preferred
// store country ("Default" first, then the catalogue's stores by name), its graph
// colour, whether it is hidden, the partners sharing its revenue, and the
// competitors followed with it (added from a store page address on the clipboard,
// named and pictured by the public store's lookup).
// The two lower sections grow with their rows, animated over a quarter second.
// Closing saves the product's context and, when the visibility was changed, posts
// the product-visibility notification once. A new controller per opening from the
// lists. The product's settings, partners and competitors are the model's
// (configure_product_model.h); this lays them out, binds them and animates the
// sections. Main thread.

#include "desktop/kit/popover.h"

#include "desktop/modules/details/configure_product_model.h"

#include "common/model/tvk_competitive_product.h"

#include <QColor>
#include <QLabel>
#include <QListWidget>
#include <QVariantAnimation>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class Alerts;
class ModuleNavigator;
class QWidget;
class TVKCompetitiveProduct;
class TVKPartnerShare;
class TVKProduct;

class TVKConfigureProductController : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 250;

    // Refused saves are shown through the alerts (the application's; its own when null).
    explicit TVKConfigureProductController(std::shared_ptr<Alerts> alerts = nullptr);
    ~TVKConfigureProductController() override;

    TVKConfigureProductModel& model() const { return *m_model; }
    const std::shared_ptr<TVKProduct>& product() const { return m_model->product(); }
    void setProduct(const std::shared_ptr<TVKProduct>& product);

    // The content, made on first call (owned by the pop-over once shown).
    QWidget* view();
    TVKPopover* popover() const { return m_popover; }
    // Shows the pop-over at the rectangle inset by 10 points, hanging from the edge.
    void showPopoverRelativeToRect(const QRect& rect, QWidget* view, Qt::Edge edge);
    // What closing the pop-over does (also called when it closes).
    void popoverDidClose();

    // "Default", then every store front's name, sorted.
    QStringList countryList() const { return configure_product::countryList(); }
    int selectedCountryIndex() const { return m_model->selectedCountryIndex(); }
    void setSelectedCountryIndex(int index) { m_model->setSelectedCountryIndex(index); }
    // The product's colour; white without one.
    // The product's own graph colour, else the colour graphs draw it in (the palette's).
    QColor graphColor() const;
    // The colour graphs give a product without one of its own: the current palette's first.
    void setPaletteColor(const QColor& color) { m_paletteColor = color; }
    void setGraphColor(const QColor& color) { m_model->setGraphColor(color); }
    void resetGraphColor() { m_model->resetGraphColor(); }
    void setProductHidden(bool hidden) { m_model->setProductHidden(hidden); }
    bool visibilityChanged() const { return m_model->visibilityChanged(); }

    // The product's shares by partner name.
    QList<std::shared_ptr<TVKPartnerShare>> sortedPartners() const { return m_model->sortedPartners(); }
    // The account window that showed the pop-over switches to the Finances module's
    // partners with the row's share selected (nothing for the row of a product
    // without shares), and the pop-over closes. Nothing for a row out of range or
    // when that window is gone.
    void goToPartnerView(int row);

    // Competitors in order of name, then store identifier.
    QList<std::shared_ptr<TVKCompetitiveProduct>> sortedCompetitors() const { return m_model->sortedCompetitors(); }
    // Adds one; its store identifier comes from the text when it holds one (the
    // clipboard's text when none is given). Answers the competitor.
    std::shared_ptr<TVKCompetitiveProduct> addCompetitor(const QString* pasteboardText = nullptr);
    void removeCompetitor(int row);
    // The row's competitor asks the store for its name and icon (nothing for no row).
    void updateCompetitiveProduct(int row) { m_model->updateCompetitiveProduct(row); }
    // What the user typed in a competitor's row: a store address or identifier is
    // kept (the name and icon are asked for again); an empty text clears the
    // identifier; any other text is refused, the row shows what it showed before and
    // the section says why. Answers whether the edit was kept.
    bool editCompetitor(int row, const QString& text);
    // The refusal shown under the competitors (empty when there is none).
    QString competitorMessage() const;

    // What competitors ask the store through; without one, the lookup of the account
    // window the pop-over was shown in.
    void setCompetitorLookup(TVKCompetitiveProduct::ProductInfoLookup lookup) { m_lookup = std::move(lookup); }
    // Where a partner row moves to (the module's navigator; null: nowhere).
    void setNavigator(ModuleNavigator* navigator) { m_navigator = navigator; }
    TVKCompetitiveProduct::ProductInfoLookup competitorLookup() const;

    // The section heights the constraints have now, and their targets.
    int partnerHeight() const { return m_partnerHeight; }
    int competitorHeight() const { return m_competitorHeight; }
    bool isAnimating() const;
    // Sizes both sections for the current rows, animated or at once.
    void sizeSections(bool animate);
    // Starts editing the name of the competitor row (for a competitor without identifier).
    int editingCompetitorRow() const { return m_editingCompetitorRow; }

private:
    void applyHeights(int partner, int competitor);
    QSize popoverContentSize() const;
    void reloadCompetitors();
    void updateCompetitorRowButtons();
    void showCompetitorMessage();
    int partnerCount() const;

    std::unique_ptr<TVKConfigureProductModel> m_model;
    int m_partnerHeight = 0;
    int m_competitorHeight = 0;
    int m_editingCompetitorRow = -1;
    QPointer<QWidget> m_view;
    QPointer<TVKPopover> m_popover;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_partnerSection, m_competitorSection;
    QPointer<QListWidget> m_competitorList;
    QPointer<QLabel> m_competitorMessage;
    QList<QPointer<QPushButton>> m_competitorRowButtons;  // "−" and "↻"
    TVKCompetitiveProduct::ProductInfoLookup m_lookup;
    ModuleNavigator* m_navigator = nullptr;
    QColor m_paletteColor = Qt::white;
    bool m_reloading = false;
    QPointer<QVariantAnimation> m_animation;
};
