#!/usr/bin/env bash
# Imports one daily report of PRODUCTS products (12,000 unless told), a line each,
# twice: with every title just under the bound on names (4,090 characters, kept
# whole) and just over it (4,100, every one cut and told; the titles alike up to
# their number, 4,080 characters in), each into a fresh data
# folder through import_reports (the batch import of the application, without the
# import manager's rebuild of the cached totals), and prints both runs and the
# ratio of the cut run to the whole one: of the import's queue's processor time,
# and of the whole process's (user + system: the reading ahead, where the names are
# cut, and the untimed rebuild among it). --manager also runs both through the
# import manager (its steps, the rebuild among them), the ratio of its processor
# time too. The two reports differ by 10 characters a line, well under 1% of bytes:
#
#   bench/cut_titles.sh [BUILD_DIR] [PRODUCTS] [--manager]
#
# The cut run should stay within 1.5 times the whole one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/../build"
products=12000
manager=0
for arg in "$@"; do
  case "$arg" in
    --manager) manager=1 ;;
    [0-9]*) products=$arg ;;
    *) build=$arg ;;
  esac
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for length in 4090 4100; do
  mkdir -p "$work/r$length"
  python3 - "$work/r$length/S_D_80012345_20120101.txt" "$products" "$length" <<'PY'
import sys
path, products, length = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
head = ("Provider\tProvider Country\tSKU\tDeveloper\tTitle\tVersion\tProduct Type Identifier\tUnits\tDeveloper Proceeds\t"
        "Begin Date\tEnd Date\tCustomer Currency\tCountry Code\tCurrency of Proceeds\tApple Identifier\tCustomer Price\t"
        "Promo Code\tParent Identifier\tSubscription\tPeriod\n")
with open(path, "w") as out:
    out.write(head)
    for n in range(products):
        # Alike up to their number, just before the bound: telling two kept texts
        # apart by comparing them reads them whole.
        title = ("Product " + "t" * 4072 + "%05d" % n).ljust(length, "t")
        out.write("APPLE\tUS\tSKU%d\tGenerated Co\t%s\t1.0\t1\t%d\t0.70\t01/01/2012\t01/01/2012\tUSD\tUS\tUSD\t%d\t0.99\t\t\t\t\n"
                  % (n, title, 1 + n % 7, 400000000 + n))
PY
done

field() { grep -h "$1" "$2" | tail -1 | sed -E "s/.*$1 ?//; s/[ ,].*//"; }
# The process's processor seconds (user + system) and peak memory from /usr/bin/time -v.
processCpu() { awk '/User time/ {u=$4} /System time/ {s=$4} END {print u + s}' "$1"; }
processPeak() { awk '/Maximum resident set size/ {printf "%.1f", $6 / 1024}' "$1"; }
declare -A seconds cpu peak total
for length in 4090 4100; do
  out="$work/batch$length"
  /usr/bin/time -v -o "$out.time" "$build/bench/import_reports" --data-folder "$work/data$length" "$work/r$length" \
    >"$out.out" 2>"$out.err" || { echo "import_reports failed"; tail -5 "$out.err"; exit 1; }
  seconds[$length]=$(field "import seconds" "$out.err")
  cpu[$length]=$(field "processor seconds of the import's queue" "$out.err")
  peak[$length]=$(field "peak memory MB" "$out.out")
  total[$length]=$(processCpu "$out.time")
  echo "titles of $length characters ($(wc -c <"$work/r$length/S_D_80012345_20120101.txt") bytes):" \
    "$(grep -h '^reports imported' "$out.out"); import seconds ${seconds[$length]}," \
    "processor seconds of the import's queue ${cpu[$length]}, of the process ${total[$length]}, peak memory MB ${peak[$length]}"
done
awk -v a="${seconds[4100]}" -v b="${seconds[4090]}" -v c="${cpu[4100]}" -v d="${cpu[4090]}" \
  -v e="${total[4100]}" -v f="${total[4090]}" -v g="${peak[4100]}" -v h="${peak[4090]}" \
  'BEGIN { printf "cut / whole: import seconds %.2f, processor seconds of the queue %.2f, of the process %.2f, peak memory %.2f\n",
           a / b, c / d, e / f, g / h }'

if [ "$manager" = 1 ]; then
  declare -A managed managedCpu managedPeak
  for length in 4090 4100; do
    out="$work/manager$length"
    /usr/bin/time -v -o "$out.time" "$build/bench/import_reports" --data-folder "$work/managed$length" --import-manager \
      "$work/r$length" >"$out.out" 2>"$out.err" || { echo "import manager run failed"; tail -5 "$out.err"; exit 1; }
    managed[$length]=$(field "import manager seconds" "$out.out")
    managedCpu[$length]=$(processCpu "$out.time")
    managedPeak[$length]=$(processPeak "$out.time")
    echo "titles of $length characters through the import manager: $(grep -h '^reports imported' "$out.out");" \
      "seconds ${managed[$length]}, processor seconds ${managedCpu[$length]}, peak memory MB ${managedPeak[$length]}"
  done
  awk -v a="${managed[4100]}" -v b="${managed[4090]}" -v c="${managedCpu[4100]}" -v d="${managedCpu[4090]}" \
    -v e="${managedPeak[4100]}" -v f="${managedPeak[4090]}" \
    'BEGIN { printf "cut / whole through the import manager: seconds %.2f, processor seconds %.2f, peak memory %.2f\n",
             a / b, c / d, e / f }'
fi
