#pragma once
// Shared by the report reader tests: a converter over in-memory rates and a
// capture of the warnings the reader logs.

#include "common/money/currency_converter.h"

#include "platform/foundation/decimal.h"
#include "platform/foundation/user_defaults.h"
#include "support/memory_rate_source.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>
#include <string_view>

namespace report_test {

inline platform::Decimal dec(const char* text) { return platform::Decimal::fromString(std::string_view(text)); }

// The resource's currency list (USD 1, EUR 2, GBP 3, JPY 4, ...) over rates the
// test adds; the display currency is USD.
class ConverterFixture {
public:
    QTemporaryDir folder;
    platform::UserDefaults defaults{folder.path() + "/defaults"};
    std::shared_ptr<testing_support::MemoryRateSource> rates = std::make_shared<testing_support::MemoryRateSource>();

    // Made on first use, so rates added before it are seen.
    const std::shared_ptr<CurrencyConverter>& converter() {
        if (!m_converter) m_converter = std::make_shared<CurrencyConverter>(rates, nullptr, defaults);
        return m_converter;
    }

private:
    std::shared_ptr<CurrencyConverter> m_converter;
};

// Collects the warnings logged while it lives.
class WarningCapture {
public:
    WarningCapture() {
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture() {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    const QStringList& warnings() const { return m_warnings; }
    qsizetype countContaining(const QString& text) const {
        qsizetype n = 0;
        for (const QString& w : m_warnings) n += w.contains(text) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (s_current && type == QtWarningMsg) s_current->m_warnings.append(message);
    }
    static inline WarningCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_warnings;
};

}  // namespace report_test
