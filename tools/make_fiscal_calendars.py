#!/usr/bin/env python3
"""Writes resources/FiscalCalendars.json: the store vendor's fiscal years.

A fiscal year ends on the last Saturday of September and is cut into twelve
periods of 4, 4 and 5 weeks per quarter; every period begins on a Sunday.
A year of 53 weeks (every five or six years) gives its extra week to the
first period.

Usage: tools/make_fiscal_calendars.py [first_year last_year]  (default 2008 2030)
"""
import datetime
import json
import os
import sys

WEEKS = [4, 4, 5] * 4


def last_saturday_of_september(year):
    day = datetime.date(year, 9, 30)
    while day.weekday() != 5:  # Monday is 0, Saturday 5
        day -= datetime.timedelta(days=1)
    return day


def fiscal_year(year):
    start = last_saturday_of_september(year - 1) + datetime.timedelta(days=1)
    end = last_saturday_of_september(year)
    total_weeks = ((end - start).days + 1) // 7
    weeks = list(WEEKS)
    weeks[0] += total_weeks - sum(WEEKS)
    periods = []
    day = start
    for count in weeks:
        last = day + datetime.timedelta(weeks=count, days=-1)
        periods.append({"start": day.strftime("%Y/%m/%d"), "end": last.strftime("%Y/%m/%d")})
        day = last + datetime.timedelta(days=1)
    assert day == end + datetime.timedelta(days=1)
    return periods


def main():
    first, last = (int(sys.argv[1]), int(sys.argv[2])) if len(sys.argv) == 3 else (2008, 2030)
    years = {str(y): fiscal_year(y) for y in range(first, last + 1)}
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "FiscalCalendars.json")
    # One period a line, so that a change reads well in a diff.
    lines = []
    for name, periods in years.items():
        rows = ",\n".join("    " + json.dumps(p) for p in periods)
        lines.append("  %s: [\n%s\n  ]" % (json.dumps(name), rows))
    with open(out, "w", encoding="utf-8") as f:
        f.write("{\n" + ",\n".join(lines) + "\n}\n")


if __name__ == "__main__":
    main()
