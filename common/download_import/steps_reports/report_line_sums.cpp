/*
 * Gathers lines into running calculators, one per product and one per product and country. The
 * constructor picks the storage, add() fills its slots from the front, and the destructor empties
 * them. Only the first m_used slots belong to this report; later ones are left from an earlier
 * one.
 */
#include "common/download_import/steps_reports/report_line_sums.h"

#include "common/download_import/steps_reports/report_import_cache.h"
#include "common/download_import/steps_reports/report_line.h"

ReportLineSums::ReportLineSums(ReportImportCache* cache) {
    if (!cache) return;
    // The cache owns the room and m_sums is a raw pointer into it, so the cache must outlive this
    // object, and two live objects must not share one cache.
    std::shared_ptr<void>& room = cache->calculationRoom();
    if (!room) room = std::make_shared<std::vector<ProductSums>>();
    m_sums = static_cast<std::vector<ProductSums>*>(room.get());
    m_index.reserve(qsizetype(m_sums->size()));
}

ReportLineSums::~ReportLineSums() {
    // The room is kept, its lines and products are not: a report's lines go back
    // to the thread that read them with the report.
    m_sums->resize(m_used);
    for (ProductSums& sums : *m_sums) {
        sums.total.reset();
        sums.countries.clear();
        sums.lineWithoutCountry.reset();
    }
}

void ReportLineSums::add(const std::shared_ptr<const ReportLine>& line, const std::shared_ptr<TVKProduct>& product) {
    ++m_lines;
    auto it = m_index.find(product.get());
    if (it == m_index.end()) {
        it = m_index.insert(product.get(), m_used);
        if (m_used == m_sums->size()) m_sums->emplace_back();
        ProductSums& fresh = (*m_sums)[m_used++];
        fresh.countries.clear();
        fresh.countryIdentifiers.clear();
        fresh.lineWithoutCountry.reset();
        fresh.total.emplace(line, product);
    }
    ProductSums& sums = (*m_sums)[*it];
    const auto country = line->countryIdentifier();
    if (!country) {
        // Such a line counts in m_lines but enters no total; only the first is kept.
        if (!sums.lineWithoutCountry) sums.lineWithoutCountry = line;
        return;
    }
    qsizetype at = sums.countryIdentifiers.indexOf(*country);
    if (at < 0) {
        at = sums.countryIdentifiers.size();
        // Both lists grow together, so one position serves for the identifier and its calculator.
        sums.countries.emplace_back(line, product);
        sums.countryIdentifiers.append(*country);
    }
    sums.total->addReportLine(*line);
    sums.countries[size_t(at)].addReportLine(*line);
}
