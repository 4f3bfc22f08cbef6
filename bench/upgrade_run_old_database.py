#!/usr/bin/env python3
"""Fills a previous version's database with a heavy user's rankings and reviews,
for measuring upgrade_run's memory. The database must be at the previous
version's last schema: an empty "Tarvek.sqlite" in a folder DIR, brought there by
`upgrade_run --data-folder DIR --email E --upgrade-only`.

  upgrade_run_old_database.py DATABASE [--products N] [--stores N] [--days N]
                              [--per-hour N] [--reviews N]

The defaults (20 products in 3 stores, rankings every 10 minutes for a year,
50,000 reviews) make a file of about 235 MB, copied as 525,600 ranking hours.
Then, with the database named "Tarvek2.sqlite" in a folder PREV:

  /usr/bin/time -v upgrade_run --data-folder NEW --previous-folder PREV --email E
"""
import argparse
import random
import sqlite3

parser = argparse.ArgumentParser()
parser.add_argument("database")
parser.add_argument("--products", type=int, default=20)
parser.add_argument("--stores", type=int, default=3)
parser.add_argument("--days", type=int, default=365)
parser.add_argument("--per-hour", type=int, default=6)
parser.add_argument("--reviews", type=int, default=50000)
args = parser.parse_args()

random.seed(7)
db = sqlite3.connect(args.database)
db.execute("PRAGMA journal_mode=OFF")
db.execute("PRAGMA synchronous=OFF")
db.execute("INSERT INTO ConnectAccount (primaryKey, name, uuid, storePasswordInKeychain) VALUES "
           "(1, 'Heavy', '0D5E0A28-4D7E-4C2B-9A51-3C1F2B7A9E10', 0)")
db.execute("INSERT INTO Vendor (connectAccountId, name, appleIdentifier) VALUES (1, 'Vendor', '800')")
for p in range(args.products):
    db.execute("INSERT INTO Product (primaryKey, name, appleIdentifier, updateDateTimestamp, connectAccountId, "
               "vendorIdentifier) VALUES (?, ?, ?, 0, 1, ?)", (p + 1, f"App {p}", str(1000 + p), f"app{p}"))
stores = ["143441", "143444", "143455", "143462", "143443"][: args.stores]
cutoff = 1365577200  # 10 April 2013, Los Angeles
start = cutoff - args.days * 86400
step = 3600 // args.per_hour

def rankings():
    for p in range(args.products):
        for store in stores:
            rank = random.randint(1, 300)
            for t in range(start, cutoff, step):
                rank = max(1, min(500, rank + random.randint(-3, 3)))
                yield (str(1000 + p), "6014", store, "paid", t, rank)

db.executemany("INSERT INTO AppRanking (appleIdentifier, productCategoryCode, storeFrontCode, saleType, "
               "dateTimestamp, rank) VALUES (?, ?, ?, ?, ?, ?)", rankings())

def reviews():
    for r in range(args.reviews):
        t = start + random.randint(0, args.days * 86400)
        yield (f"Title {r}", f"Reviewer {r}", random.randint(1, 5), "Words " * random.randint(5, 60), "US",
               t + 500, random.randint(1, args.products), "143441", t, str(r))

db.executemany("INSERT INTO Review (title, reviewer, starRating, text, storeCountry, dateDownloadedTimestamp, "
               "productId, storeFrontCode, dateTimestamp, userReviewId) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               reviews())
db.commit()
db.close()
