CREATE INDEX ReportLineReportIdProductIdIndex ON ReportLine (reportId, productId)
