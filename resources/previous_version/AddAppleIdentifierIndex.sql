CREATE INDEX ProductAppleIdentifierIndex ON Product (appleIdentifier)
CREATE INDEX ReportLineAppleIdentifierIndex ON ReportLine (appleIdentifier)
