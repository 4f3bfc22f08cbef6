#pragma once
// Sums the lines of one report that belong to one product (or to one product in
// one country): unit counts by sale type and revenues in USD, then writes the
// sums into a summary row or a country record. The import makes one calculator
// per product and one per product and country and feeds every line to both.
//
// Used on the queue of the import's context only.

#include "platform/foundation/date.h"
#include "platform/foundation/decimal.h"
#include "platform/store/fetch_request.h"
#include "platform/store/object_id.h"

#include <QVariant>
#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

class ReportLine;
class TVKProduct;
class TVKReportRecord;
class TVKReportSummary;

class TVKReportCalculator {
public:
    // Zero sums. The line gives the dates and country written into rows and is
    // not added; the product is the one the rows are written for (a report line
    // holds no store object).
    TVKReportCalculator(std::shared_ptr<const ReportLine> exampleReportLine, std::shared_ptr<TVKProduct> product);

    // Adds one line: its revenue in USD to the total revenue, its units (and for
    // sales, refunds, gifts and educational sales its revenue) by its sale type.
    // A line without revenue in USD (no exchange rate) adds its units only.
    void addReportLine(const ReportLine& line);

    // Fills a per-product summary (the same as setValuesForSummary).
    void updateTimeSummary(TVKReportSummary& summary) const;
    // Sets the record's country from the example line, then setValuesForSummary.
    void updateRecord(TVKReportRecord& record) const;
    // Writes dates, product, every counter, both totals and every revenue.
    void setValuesForSummary(TVKReportSummary& summary) const;

    // Where the figures go in a row of one summary entity (a report type's summary
    // or the record), and the entity's default values.
    struct RowLayout {
        explicit RowLayout(const platform::store::EntityDescription* entity);
        bool isValid() const;
        const platform::store::EntityDescription* entity;
        std::array<int, 18> figures;  // in the order of figureKeys()
        int product, report, countryIdentifier;
        platform::store::RowValues defaults;
        // Where each property's value comes from: a figure (its index), or one of these.
        enum : int { kDefault = -1, kProduct = -2, kReport = -3, kCountry = -4 };
        std::vector<int> sources;
    };
    // The values of a new summary row (for a record row also its country, as
    // updateRecord writes them) of the report, for ManagedObjectContext::insertRow:
    // the same values the object setters write, without an object per row. Filled
    // into `values` (emptied first; ManagedObjectContext::rowValuesToFill gives one
    // with room).
    platform::store::RowValues rowValues(const RowLayout& layout, const platform::store::ObjectId& report, bool record,
                                         platform::store::RowValues values = {}) const;

    const std::shared_ptr<const ReportLine>& exampleReportLine() const { return m_exampleLine; }
    const std::shared_ptr<TVKProduct>& product() const { return m_product; }

    qint64 paidUnits() const { return m_paidUnits; }
    qint64 freeUnits() const { return m_freeUnits; }
    qint64 upgrades() const { return m_upgrades; }
    qint64 refunds() const { return m_refunds; }
    qint64 gifts() const { return m_gifts; }
    qint64 giftRedemptions() const { return m_giftRedemptions; }
    qint64 promoUnits() const { return m_promoUnits; }
    qint64 educationalUnits() const { return m_educationalUnits; }
    // paid + educational + gifts - refunds.
    qint64 totalUnitsWithRevenue() const;
    // totalUnitsWithRevenue + free units.
    qint64 totalUnits() const;
    const platform::Decimal& totalRevenueInUSD() const { return m_totalRevenue; }
    const platform::Decimal& paidUnitRevenueInUSD() const { return m_paidRevenue; }
    const platform::Decimal& refundRevenueInUSD() const { return m_refundRevenue; }
    const platform::Decimal& giftRevenueInUSD() const { return m_giftRevenue; }
    const platform::Decimal& educationalRevenueInUSD() const { return m_educationalRevenue; }
    // Never added to; written as zero.
    platform::Decimal giftRedemptionRevenueInUSD() const { return platform::Decimal(); }
    // Lines added without revenue in USD.
    qint64 linesWithoutRevenue() const { return m_linesWithoutRevenue; }
    // A count went beyond what one line may hold (ReportLine::kMaxUnits): the store
    // could no longer add up such rows, so the report is not kept.
    bool unitsBeyondLimit() const { return m_unitsBeyondLimit; }

private:
    static const std::array<QString, 18>& figureKeys();
    // The figures in the order of figureKeys(); the dates only with an example line.
    std::array<QVariant, 18> figureValues() const;
    // Figure `index` (in the order of figureKeys()) into a QVariant that holds nothing.
    void setFigure(QVariant& empty, size_t index) const;
    void addUnits(qint64& sum, qint64 units);

    std::shared_ptr<const ReportLine> m_exampleLine;
    std::shared_ptr<TVKProduct> m_product;

    qint64 m_educationalUnits = 0;
    qint64 m_freeUnits = 0;
    qint64 m_giftRedemptions = 0;
    qint64 m_gifts = 0;
    qint64 m_paidUnits = 0;
    qint64 m_promoUnits = 0;
    qint64 m_refunds = 0;
    qint64 m_upgrades = 0;
    qint64 m_linesWithoutRevenue = 0;
    bool m_unitsBeyondLimit = false;

    platform::Decimal m_educationalRevenue;
    platform::Decimal m_giftRevenue;
    platform::Decimal m_paidRevenue;
    platform::Decimal m_refundRevenue;
    platform::Decimal m_totalRevenue;
};
