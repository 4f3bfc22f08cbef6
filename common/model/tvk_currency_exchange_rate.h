#pragma once
// The TVKCurrencyExchangeRate entity class: its stored values are read and set through the generated
// TVKCurrencyExchangeRateBase; behaviour of its own goes here.

#include "common/model/entities/tvk_currency_exchange_rate_base.h"

class TVKCurrencyExchangeRate : public TVKCurrencyExchangeRateBase {
protected:
    TVKCurrencyExchangeRate() = default;
};
