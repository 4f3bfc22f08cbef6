#!/usr/bin/env python3
# Writes one valid daily report of vendor 80012345 of about SIZE MiB, for the memory
# measurements of the import (bench/large_answers_fake.py serves it):
#
#   large_report.py SIZE_MIB PATH [PRODUCTS [COUNTRIES]]
#
# Its lines sell products 400000000 on (40 of them unless told) in 15 countries (or
# as many as told, up to 15, the United States first) on 01/01/2012, a line of about
# a hundred bytes each (a MiB holds some ten thousand lines).
# A SIZE_MIB of 0 writes one line per product instead, in the United States, each
# product with a title of 20 characters of its own (a large catalogue).
import sys

size, path = int(sys.argv[1]) << 20, sys.argv[2]
products = int(sys.argv[3]) if len(sys.argv) > 3 else 40
head = ("Provider\tProvider Country\tSKU\tDeveloper\tTitle\tVersion\tProduct Type Identifier\tUnits\tDeveloper Proceeds\t"
        "Begin Date\tEnd Date\tCustomer Currency\tCountry Code\tCurrency of Proceeds\tApple Identifier\tCustomer Price\t"
        "Promo Code\tParent Identifier\tSubscription\tPeriod\n")
currencies = {"US": "USD", "GB": "GBP", "DE": "EUR", "FR": "EUR", "JP": "JPY", "CA": "CAD", "AU": "AUD", "IT": "EUR",
              "ES": "EUR", "MX": "MXN", "BR": "BRL", "NL": "EUR", "SE": "SEK", "CH": "CHF", "CN": "CNY"}
countries = list(currencies)[:int(sys.argv[4]) if len(sys.argv) > 4 else 15]
written = len(head)
with open(path, "w") as out:
    out.write(head)
    if size == 0:
        for product in range(products):
            line = ("APPLE\tUS\tSKU%d\tGenerated Co\tCatalogue title %05d\t1.0\t1\t%d\t0.70\t01/01/2012\t01/01/2012\tUSD\tUS\tUSD\t"
                    "%d\t0.99\t\t\t\t\n" % (product, product, 1 + product % 7, 400000000 + product))
            out.write(line)
            written += len(line)
        print("lines", products, "bytes", written)
        sys.exit(0)
    n = 0
    while True:
        product = n % products
        country = countries[(n // products) % len(countries)]
        line = ("APPLE\tUS\tSKU%d\tGenerated Co\tProduct %d\t1.0\t1\t%d\t0.70\t01/01/2012\t01/01/2012\t%s\t%s\t%s\t%d\t0.99\t\t\t\t\n"
                % (product, product, 1 + n % 7, currencies[country], country, currencies[country], 400000000 + product))
        if written + len(line) > size:
            break
        out.write(line)
        written += len(line)
        n += 1
print("lines", n, "bytes", written)
