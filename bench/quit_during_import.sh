#!/usr/bin/env bash
# Measures how long the built application takes to end when it is told to quit during
# a large download: one daily report of 12,000 lines, each a new product, served by the
# maker's service's loopback fake. SIGTERM comes while the report is imported and while
# the totals are rebuilt, and Ctrl+Q (typed on an Xvfb display) while they are rebuilt;
# each run also checks the store whole afterwards (tests/desktop/app/
# quit_during_import_end_to_end_test.cpp does the work).
#
#   bench/quit_during_import.sh [BUILD_DIR] [RUNS]
#
# Prints one "ended N ms after ..." line per quit (target: a few seconds, at most 5,000 ms).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build}"
runs="${2:-1}"
QT_QPA_PLATFORM=offscreen TZ=America/Los_Angeles LANG=C.UTF-8 "$build/tests/desktop_tests" \
  --gtest_filter='QuitDuringImportRoad.*' --gtest_repeat="$runs" | grep -E '^\[ quit road \]|FAILED|PASSED'
