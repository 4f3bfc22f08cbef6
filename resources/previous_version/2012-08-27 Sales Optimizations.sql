CREATE INDEX DailySalesSummaryDateIndex ON DailySalesSummary (dateTimestamp)
CREATE INDEX CalculatedDayDataProductDateIndex ON CalculatedDayData (productId, dateTimestamp)
