#pragma once
// Shows a competitor in a text cell by its name (its store identifier until it has
// one), edits its identifier, and turns typed text back into the competitor's value
// dictionary ("url" only; the competitor itself extracts the identifier on storing).

#include <QString>
#include <QVariant>

class TVKCompetitiveProductUrlFormatter {
public:
    QString stringForObjectValue(const QVariant& value) const;
    QString editingStringForObjectValue(const QVariant& value) const;
    // Always succeeds, the empty text included.
    bool getObjectValue(QVariant* objectValue, const QString& text, QString* errorDescription = nullptr) const;
};
