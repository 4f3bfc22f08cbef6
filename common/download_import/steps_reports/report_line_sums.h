#pragma once
// The sums of one report's accepted lines, per product and per product and
// country, added as the lines come: a line is let go once it is added, so a
// report of a million lines holds its sums, never its lines. The products and
// their countries stay in the order met.
//
// Used on the queue of the import's context only.

#include "common/download_import/steps_reports/report_calculator.h"

#include <QHash>
#include <QList>

#include <memory>
#include <optional>
#include <vector>

class ReportImportCache;
class ReportLine;
class TVKProduct;

class ReportLineSums {
public:
    // One product's calculator, its countries' calculators (in the order met) and
    // the first of its lines without a country.
    struct ProductSums {
        std::optional<TVKReportCalculator> total;
        std::vector<TVKReportCalculator> countries;
        // The countries of those calculators, searched in order: a product has few per report.
        QList<qint64> countryIdentifiers;
        std::shared_ptr<const ReportLine> lineWithoutCountry;
    };

    // With a cache, the room of the sums is kept from report to report in it (a
    // report has hundreds of products with dozens of countries each).
    explicit ReportLineSums(ReportImportCache* cache);
    ReportLineSums(const ReportLineSums&) = delete;
    ReportLineSums& operator=(const ReportLineSums&) = delete;
    // The lines and products the sums hold are let go here.
    ~ReportLineSums();

    void add(const std::shared_ptr<const ReportLine>& line, const std::shared_ptr<TVKProduct>& product);
    qint64 lineCount() const { return m_lines; }
    // The products met, in order.
    const ProductSums* begin() const { return m_sums->data(); }
    const ProductSums* end() const { return m_sums->data() + m_used; }

private:
    std::vector<ProductSums> m_own;
    std::vector<ProductSums>* m_sums = &m_own;
    QHash<const TVKProduct*, size_t> m_index;
    size_t m_used = 0;
    qint64 m_lines = 0;
};
