CREATE INDEX AppRankingAppleIdentifierIndex ON AppRanking (appleIdentifier)
CREATE INDEX AppRankingDateTimestampIndex ON AppRanking (dateTimestamp)
CREATE INDEX AppRankingSummaryAppleIdentifierIndex ON AppRankingSummary (appleIdentifier)
