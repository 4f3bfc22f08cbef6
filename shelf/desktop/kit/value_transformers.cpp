/*
 * Converts values between their stored and shown forms. The functions taking a QVariant check its
 * type first and answer a null QVariant for a type they do not handle, rather than forcing a
 * conversion. Trimming goes through the same helper whether it is called directly, as fixup() or
 * by the handler that attach() installs.
 */
#include "shelf/desktop/kit/value_transformers.h"

#include "common/framework/utilities/formatting/formatters.h"
#include "common/framework/utilities/text/string_extensions.h"
#include "platform/foundation/decimal.h"
#include "platform/foundation/variant_number.h"

#include <QLineEdit>
#include <QUrl>

QVariant NumberValueTransformer::transformedValue(const QVariant& value) {
    // A switch (a boolean) is no quantity to show.
    switch (platform::numberKind(value)) {
        case platform::NumberKind::Integer:
        case platform::NumberKind::Floating:
            return Formatters::sharedNumberFormatter().stringFromDouble(value.toDouble());
        case platform::NumberKind::Decimal:
            // The formatter takes a double, so a decimal is converted first.
            return Formatters::sharedNumberFormatter().stringFromDouble(value.value<platform::Decimal>().toDouble());
        default:
            return {};
    }
}

QVariant TVKUrlValueTransformer::transformedValue(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return {};
    return QUrl::fromLocalFile(value.toString());
}

QVariant TVKUrlValueTransformer::reverseTransformedValue(const QVariant& value) {
    if (value.typeId() != QMetaType::QUrl) return {};
    // Gives the decoded path alone; the scheme and host are not looked at.
    return value.toUrl().path();
}

QVariant StripWhiteSpacesFormatter::stringForObjectValue(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return {};
    return kxf_trim(value.toString());
}

QString StripWhiteSpacesFormatter::objectValueForString(const QString& text) { return kxf_trim(text); }

QValidator::State StripWhiteSpacesFormatter::validate(QString&, int&) const { return Acceptable; }

void StripWhiteSpacesFormatter::fixup(QString& input) const { input = kxf_trim(input); }

StripWhiteSpacesFormatter* StripWhiteSpacesFormatter::attach(QLineEdit* field) {
    // The field becomes the parent and so the owner, because setValidator() takes no ownership.
    auto* formatter = new StripWhiteSpacesFormatter(field);
    field->setValidator(formatter);
    // Needed besides fixup(): QLineEdit calls that only for input that is not acceptable, and
    // validate() accepts everything.
    QObject::connect(field, &QLineEdit::editingFinished, field, [field] {
        const QString trimmed = kxf_trim(field->text());
        // Set only on a difference, since setText() resets the cursor and the undo history.
        if (trimmed != field->text()) field->setText(trimmed);
    });
    return formatter;
}
