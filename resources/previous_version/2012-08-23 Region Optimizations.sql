CREATE INDEX CountryCodeIndex ON Country (code)
CREATE INDEX RegionSalesSummaryProductDateIndex ON RegionSalesSummary (productId, dateTimestamp)
