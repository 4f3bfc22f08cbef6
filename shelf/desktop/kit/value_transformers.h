#pragma once
// The converters the interface attaches to fields: a number shown in the shared
// decimal format, a stored file path shown as a file URL and back, and text that is
// trimmed both when it is shown and when it is stored. Plain functions over
// QVariant (a null QVariant is "nothing"); the trimming also comes as a validator
// for line edits. Main thread, like the fields they serve.

#include <QString>
#include <QValidator>
#include <QVariant>

class QLineEdit;

namespace NumberValueTransformer {
// A number in "#,##0.##" of the current locale; nothing for anything else.
QVariant transformedValue(const QVariant& value);
constexpr bool allowsReverseTransformation = false;
}  // namespace NumberValueTransformer

namespace TVKUrlValueTransformer {
// A path text becomes a file URL with that path; anything else nothing.
QVariant transformedValue(const QVariant& value);
// A URL becomes its path; anything else nothing.
QVariant reverseTransformedValue(const QVariant& value);
constexpr bool allowsReverseTransformation = true;
}  // namespace TVKUrlValueTransformer

// Trims white space and new lines at both ends; inner white space stays.
class StripWhiteSpacesFormatter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;

    // The trimmed text for a text value; nothing for any other value.
    static QVariant stringForObjectValue(const QVariant& value);
    // The trimmed text; never fails.
    static QString objectValueForString(const QString& text);

    // Typing is never refused (a space between words must be typable); the text is
    // trimmed when editing ends (fixup, and attach()).
    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

    // Installs a formatter on the field and trims its text whenever editing ends.
    static StripWhiteSpacesFormatter* attach(QLineEdit* field);
};
