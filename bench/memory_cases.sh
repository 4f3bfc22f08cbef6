#!/usr/bin/env bash
# Runs download_run against the large-answers fake once per case of outside input
# that once set the memory of a run, and prints each run's peak resident set
# (/usr/bin/time's "Maximum resident set size") beside download_run's own:
#
#   bench/memory_cases.sh [BUILD_DIR] [CASE...]
#
# Cases: report (one valid report of 60 MiB), listing (eight such reports in one
# listing; listing60, not run unless named, sixty), import (the import manager alone on the 60 MiB report), reviews and
# reviews-noids (200,000 reviews of one product in one store, 1,000 a page, with
# and without identifiers), iads (four ad answers of 249,000 tiny entries each),
# fields (the import manager alone on two reports refused for a field of 10 MB
# each, a date and a title; prints the longest text of the stored log entries),
# title (a good report line whose product title is 10 MB, imported; then the
# application's next start on that folder, offscreen: its peak by the time it is
# idle, and how long it takes to end after SIGTERM), identifier (the import manager
# alone on a report whose line has a product identifier of 60,000,000 digits:
# refused; prints the longest identifier stored), products (a downloaded report
# naming 200 new products, then one naming 12,000, each line a product of its own
# with a title of 20 characters: the download run with its import and cached-totals
# rebuild, then the application's next start on that folder until idle; each run's
# peak and processor seconds, and the seconds per product of the large report over
# those of the small one, which should stay at most 1); not run unless named: titles (the same download of
# 12,000 new products, each title 4,096 characters long, then the next start: the
# names' own size, 12,000 x 8 KB as text, is all it may add to the products case),
# batch (the import manager on the identifier case's file among three good reports
# of 20 MiB, then on the three alone: the peak of each and what the file adds).
# Every case should stay under 300 MB.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../build}"
shift || true
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(report listing import reviews reviews-noids iads fields title identifier products)
work="$(mktemp -d)"
# Only a fake it started: "kill 0" would end the caller's whole process group.
trap 'if [ -n "${fake:-}" ]; then kill "$fake" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
report="$work/S_D_80012345_20120101.txt"
python3 "$here/large_report.py" 60 "$report" >/dev/null
# One product sold in one store (the reviews), four (the ad figures).
one="$work/one/S_D_80012345_20120101.txt"
four="$work/four/S_D_80012345_20120101.txt"
mkdir -p "$work/one" "$work/four"
python3 "$here/large_report.py" 1 "$one" 1 1 >/dev/null
python3 "$here/large_report.py" 1 "$four" 4 1 >/dev/null
echo secret >"$work/password"
port=$((20000 + RANDOM % 20000))

# The application started on a data folder, offscreen with its own settings and every
# remote a closed port, until idle: its processor time unchanged for two seconds (at
# most the given seconds). Sets startPeak (MB), startCpu (seconds) and startGone (1
# when it ended by itself), then ends it with SIGTERM and sets ended (ms).
start_until_idle() {
  local folder=$1 home=$2 log=$3 limit=${4:-60}
  mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
  local closed="http://127.0.0.1:9/"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
    TARVEK_SERVICE_URL="$closed" TARVEK_RANKING_URL="$closed" TARVEK_PUBLIC_STORE_URL="$closed" \
    "$build/tarvek" --data-folder "$folder" >"$log" 2>&1 &
  app=$!
  local last=-1 still=0 now ticks
  ticks=$(getconf CLK_TCK)
  startGone=0; startCpu=0
  for _ in $(seq "$limit"); do
    sleep 1
    now=$(awk '{print $14 + $15}' "/proc/$app/stat" 2>/dev/null || echo gone)
    [ "$now" = gone ] && { startGone=1; break; }
    startCpu=$(awk -v t="$now" -v hz="$ticks" 'BEGIN {printf "%.1f", t / hz}')
    if [ "$now" = "$last" ]; then still=$((still + 1)); [ $still -ge 2 ] && break; else still=0; fi
    last=$now
  done
  startPeak=$(awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$app/status" 2>/dev/null || echo "?")
  local began
  began=$(date +%s%N)
  kill -TERM "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  ended=$(( ($(date +%s%N) - began) / 1000000 ))
}

# A good report but for its one line's product identifier of 60,000,000 digits,
# written into the folder (a child of $work).
identifier_report() {
  python3 - "$1" <<'PY'
import sys
head = open(sys.argv[1] + "/../S_D_80012345_20120101.txt").readline()
open(sys.argv[1] + "/S_D_80012345_20120101.txt", "w").write(head + (
    "APPLE\tUS\tSKU1\tGenerated Co\tProduct 1\t1.0\t1\t3\t0.70\t01/01/2012\t01/01/2012\tUSD\tUS\tUSD\t%s\t0.99\t\t\t\t\n"
    % ("4" * 60000000)))
PY
}

run_case() {
  # name, report file, then the fake's REPORTS REVIEW_PAGES REVIEWS_PER_PAGE and options
  local name=$1 file=$2
  python3 "$here/large_answers_fake.py" "$port" "$3" "$4" "$5" "$file" "${@:6}" >/dev/null 2>&1 &
  fake=$!
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  local folder="$work/data-$name"
  TARVEK_DOWNLOAD_RUN_FAST=1 /usr/bin/time -v "$build/bench/download_run" --service-url "http://127.0.0.1:$port/api/" \
    --data-folder "$folder" --email me@example.com --password-file "$work/password" \
    --ranking-url "http://127.0.0.1:$port/" --store-url "http://127.0.0.1:$port/" >"$work/$name.out" 2>"$work/$name.err" || {
    echo "$name: download_run failed"; grep -v "^	" "$work/$name.err" | tail -5; }
  kill "$fake" 2>/dev/null || true
  wait "$fake" 2>/dev/null || true
  port=$((port + 1))
  local peak
  peak=$(awk '/Maximum resident set size/ {printf "%.1f", $6 / 1024}' "$work/$name.err")
  echo "$name: peak MB $peak ($(grep -h 'run peak memory MB' "$work/$name.err" | tail -1)); $(grep -hE '^(reports imported|reviews|iad days) ' "$work/$name.out" | paste -sd ';' -)"
}

for c in "${cases[@]}"; do
  case "$c" in
    report) run_case report "$report" 1 0 0 ;;
    listing) run_case listing "$report" 8 0 0 large=8 ;;
    listing60) run_case listing60 "$report" 60 0 0 large=60 ;;
    import)
      /usr/bin/time -v "$build/bench/import_reports" --data-folder "$work/data-import" --import-manager "$report" \
        >"$work/import.out" 2>"$work/import.err"
      echo "import: peak MB $(awk '/Maximum resident set size/ {printf "%.1f", $6 / 1024}' "$work/import.err"); $(grep -h 'import manager seconds' "$work/import.out")" ;;
    fields)
      mkdir -p "$work/fields"
      python3 - "$work/fields" <<'PY'
import sys
head = open(sys.argv[1] + "/../S_D_80012345_20120101.txt").readline()
def line(title, begin, identifier):
    return ("APPLE\tUS\tSKU1\tGenerated Co\t%s\t1.0\t1\t3\t0.70\t%s\t01/01/2012\tUSD\tUS\tUSD\t%s\t0.99\t\t\t\t\n"
            % (title, begin, identifier))
big = "7" * 10000000
open(sys.argv[1] + "/S_D_80012345_20120101.txt", "w").write(head + line("Product 1", big, "400000001"))
open(sys.argv[1] + "/S_D_80012345_20120102.txt", "w").write(head + line(big, "01/01/2012", ""))
PY
      /usr/bin/time -v "$build/bench/import_reports" --data-folder "$work/data-fields" --import-manager \
        "$work/fields/S_D_80012345_20120101.txt" "$work/fields/S_D_80012345_20120102.txt" \
        >"$work/fields.out" 2>"$work/fields.err"
      longest=$(python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute(
    "select max(max(length(details)), max(length(extendedDetails))) from TVKLogEntry").fetchone()[0])' \
        "$work/data-fields/Tarvek.storedata" 2>/dev/null || echo "?")
      echo "fields: peak MB $(awk '/Maximum resident set size/ {printf "%.1f", $6 / 1024}' "$work/fields.err"); longest stored entry text $longest; $(grep -h 'reports imported' "$work/fields.out")" ;;
    title)
      mkdir -p "$work/title"
      python3 - "$work/title" <<'PY'
import sys
head = open(sys.argv[1] + "/../S_D_80012345_20120101.txt").readline()
title = "Sky Atlas " + "x" * (10 * 1024 * 1024 - 10)
open(sys.argv[1] + "/S_D_80012345_20120101.txt", "w").write(head + (
    "APPLE\tUS\tSKU1\tGenerated Co\t%s\t1.0\t1\t3\t0.70\t01/01/2012\t01/01/2012\tUSD\tUS\tUSD\t400000001\t0.99\t\t\t\t\n"
    % title))
PY
      /usr/bin/time -v "$build/bench/import_reports" --data-folder "$work/data-title" --import-manager \
        "$work/title/S_D_80012345_20120101.txt" >"$work/title.out" 2>"$work/title.err"
      stored=$(python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("select max(length(name)) from TVKProduct").fetchone()[0])' \
        "$work/data-title/Tarvek.storedata" 2>/dev/null || echo "?")
      # The next start, as a person's: its own settings, every remote a closed port.
      mkdir -p "$work/title-home/runtime" && chmod 700 "$work/title-home/runtime"
      closed="http://127.0.0.1:9/"
      HOME="$work/title-home" XDG_CONFIG_HOME="$work/title-home/config" XDG_DATA_HOME="$work/title-home/data" \
        XDG_CACHE_HOME="$work/title-home/cache" XDG_RUNTIME_DIR="$work/title-home/runtime" QT_QPA_PLATFORM=offscreen \
        TARVEK_SERVICE_URL="$closed" TARVEK_RANKING_URL="$closed" TARVEK_PUBLIC_STORE_URL="$closed" \
        "$build/tarvek" --data-folder "$work/data-title" >"$work/title-app.log" 2>&1 &
      app=$!
      # Idle once its processor time stops growing for two seconds (at most a minute).
      last=-1; still=0
      for _ in $(seq 60); do
        sleep 1
        now=$(awk '{print $14 + $15}' "/proc/$app/stat" 2>/dev/null || echo gone)
        [ "$now" = gone ] && break
        if [ "$now" = "$last" ]; then still=$((still + 1)); [ $still -ge 2 ] && break; else still=0; fi
        last=$now
      done
      startPeak=$(awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$app/status" 2>/dev/null || echo "?")
      began=$(date +%s%N)
      kill -TERM "$app" 2>/dev/null || true
      wait "$app" 2>/dev/null || true
      ended=$(( ($(date +%s%N) - began) / 1000000 ))
      echo "title: import peak MB $(awk '/Maximum resident set size/ {printf "%.1f", $6 / 1024}' "$work/title.err"); longest stored product name $stored; next start peak MB $startPeak; ended ${ended} ms after SIGTERM" ;;
    identifier)
      mkdir -p "$work/identifier"
      identifier_report "$work/identifier"
      /usr/bin/time -v "$build/bench/import_reports" --data-folder "$work/data-identifier" --import-manager \
        "$work/identifier/S_D_80012345_20120101.txt" >"$work/identifier.out" 2>"$work/identifier.err"
      stored=$(python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("select max(length(appleIdentifier)) from TVKProduct").fetchone()[0])' \
        "$work/data-identifier/Tarvek.storedata" 2>/dev/null || echo "?")
      echo "identifier: import peak MB $(awk '/Maximum resident set size/ {printf "%.1f", $6 / 1024}' "$work/identifier.err"); longest stored product identifier $stored; $(grep -h 'reports imported' "$work/identifier.out")" ;;
    products)
      # Per size: the download run's peak and processor seconds (/usr/bin/time), then
      # the next start's, and what they make per product.
      declare -A perProduct
      for n in 200 12000; do
        mkdir -p "$work/products-$n"
        python3 "$here/large_report.py" 0 "$work/products-$n/S_D_80012345_20120101.txt" "$n" >/dev/null
        run_case "products-$n" "$work/products-$n/S_D_80012345_20120101.txt" 1 0 0 >/dev/null
        runPeak=$(awk '/Maximum resident set size/ {printf "%.1f", $6 / 1024}' "$work/products-$n.err")
        runCpu=$(awk -F': ' '/User time|System time/ {t += $2} END {printf "%.1f", t}' "$work/products-$n.err")
        stored=$(python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("select count(*) from TVKProduct").fetchone()[0])' \
          "$work/data-products-$n/Tarvek.storedata" 2>/dev/null || echo "?")
        # A person's folder has been through the first launch: without its mark the
        # start shows the first-launch window, not the account's window.
        python3 -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1]); db.execute("update TVKTarvekAccount set firstLaunchFinished = 1"); db.commit()' \
          "$work/data-products-$n/Tarvek.storedata"
        start_until_idle "$work/data-products-$n" "$work/products-$n-home" "$work/products-$n-app.log" 600
        idle=$([ "$startGone" = 1 ] && echo "ended by itself" || echo "idle")
        perProduct[$n]=$(awk -v a="$runCpu" -v b="$startCpu" -v n="$n" 'BEGIN {printf "%.6f", (a + b) / n}')
        echo "products $n: products stored $stored; download run peak MB $runPeak, cpu s $runCpu;" \
          "next start peak MB $startPeak, cpu s $startCpu ($idle, ended ${ended} ms after SIGTERM);" \
          "cpu s per product ${perProduct[$n]}"
      done
      echo "products: cpu per product of 12000 over that of 200 $(awk -v a="${perProduct[12000]}" -v b="${perProduct[200]}" \
        'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')" ;;
    titles)
      mkdir -p "$work/titles"
      python3 - "$work/titles" <<'PY'
import sys
head = open(sys.argv[1] + "/../S_D_80012345_20120101.txt").readline()
with open(sys.argv[1] + "/S_D_80012345_20120101.txt", "w") as out:
    out.write(head)
    for p in range(12000):
        title = ("Catalogue title %05d " % p).ljust(4096, "t")
        out.write("APPLE\tUS\tSKU%d\tGenerated Co\t%s\t1.0\t1\t%d\t0.70\t01/01/2012\t01/01/2012\tUSD\tUS\tUSD\t%d\t0.99\t\t\t\t\n"
                  % (p, title, 1 + p % 7, 400000000 + p))
PY
      run_case titles "$work/titles/S_D_80012345_20120101.txt" 1 0 0 >/dev/null
      runPeak=$(awk '/Maximum resident set size/ {printf "%.1f", $6 / 1024}' "$work/titles.err")
      stored=$(python3 -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1]); db.execute("update TVKTarvekAccount set firstLaunchFinished = 1"); db.commit()
print(db.execute("select count(*), max(length(name)) from TVKProduct").fetchone())' "$work/data-titles/Tarvek.storedata")
      start_until_idle "$work/data-titles" "$work/titles-home" "$work/titles-app.log" 600
      echo "titles: products and longest name stored $stored; download run peak MB $runPeak" \
        "($(grep -h 'run peak memory MB' "$work/titles.err" | tail -1)); next start peak MB $startPeak, ended ${ended} ms after SIGTERM" ;;
    batch)
      mkdir -p "$work/batch"
      identifier_report "$work/batch"
      for day in 02 03 04; do python3 "$here/large_report.py" 20 "$work/batch/S_D_80012345_201201$day.txt" >/dev/null; done
      /usr/bin/time -v "$build/bench/import_reports" --data-folder "$work/data-batch" --import-manager "$work"/batch/*.txt \
        >"$work/batch.out" 2>"$work/batch.err"
      /usr/bin/time -v "$build/bench/import_reports" --data-folder "$work/data-batch-set" --import-manager \
        "$work"/batch/S_D_80012345_2012010[234].txt >"$work/batch-set.out" 2>"$work/batch-set.err"
      withFile=$(awk '/Maximum resident set size/ {printf "%.1f", $6 / 1024}' "$work/batch.err")
      without=$(awk '/Maximum resident set size/ {printf "%.1f", $6 / 1024}' "$work/batch-set.err")
      echo "batch: peak MB $withFile, without the 60 MB identifier's file $without, the file adds" \
        "$(awk -v a="$withFile" -v b="$without" 'BEGIN {printf "%.1f", a - b}') MB; $(grep -h 'reports imported' "$work/batch.out")" ;;
    reviews) run_case reviews "$one" 1 200 1000 ;;
    reviews-noids) run_case reviews-noids "$one" 1 200 1000 noids ;;
    iads) run_case iads "$four" 1 0 0 iads=249000 ;;
    *) echo "unknown case $c" >&2; exit 2 ;;
  esac
done
