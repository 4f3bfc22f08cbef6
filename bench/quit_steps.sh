#!/usr/bin/env bash
# Quits the built application during the store steps of a large catalogue, as a
# person (Ctrl+Q) and the system (SIGTERM, a log-out) do, and prints how long each
# quit took and the application's peak memory:
#
#   bench/quit_steps.sh [BUILD_DIR]
#
# download_run puts one daily report of 12,000 new products (20-character titles)
# from the service's loopback fake (bench/large_answers_fake.py) into a signed-in
# data folder; the application then starts on a copy of it under Xvfb and a keyring
# of its own, every remote at the fake:
# - rankings: first launch finished; the automatic rankings download asks the ranking
#   server (which knows none of the products) about every product; Ctrl+Q as its
#   first request arrives;
# - icons: first launch not finished: the walk (Return on its accounts page), its own
#   download; SIGTERM at the icons step's 1,000th store lookup (the store knows none
#   of the products); then the store is checked and whether the next start walks the
#   first launch again.
# Each quit should end the process within 5,000 ms, each peak stay under 300 MB.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
for tool in Xvfb xdotool sqlite3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "quit_steps: $tool is missing" >&2; exit 2; }
done
work="$(mktemp -d)"
fakes=""
display_pid=""
# Only what it started: "kill 0" would end the caller's whole process group.
trap 'for pid in $fakes $display_pid; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
port=$((20000 + RANDOM % 20000))
display=$((300 + RANDOM % 300))
mkdir -p "$work/report" "$work/home/runtime"
chmod 700 "$work/home/runtime"
python3 "$here/large_report.py" 0 "$work/report/S_D_80012345_20120101.txt" 12000 >/dev/null
echo secret >"$work/password"
# Two fakes: one whose ranking server has news of every product, one whose has none
# (its rankings end at once, and the walk's download reaches its icons).
python3 -u "$here/large_answers_fake.py" "$port" 1 0 0 "$work/report/S_D_80012345_20120101.txt" rankings=1 trace \
  >"$work/fake.log" 2>&1 &
fakes="$!"
python3 -u "$here/large_answers_fake.py" $((port + 1)) 1 0 0 "$work/report/S_D_80012345_20120101.txt" trace \
  >>"$work/fake.log" 2>&1 &
fakes="$fakes $!"
Xvfb ":$display" -noreset >/dev/null 2>&1 &
display_pid=$!
for _ in $(seq 100); do [ "$(grep -c '^index bytes' "$work/fake.log")" -ge 2 ] && break; sleep 0.1; done
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
  XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/home/runtime"
service="http://127.0.0.1:$port/api/"
closed="http://127.0.0.1:9/"
# The folder as a download leaves it (its icon lookups refused at once).
TARVEK_PUBLIC_STORE_URL="$closed" TARVEK_RANKING_URL="$closed" "$here/../scripts/with-keyring" \
  "$build/bench/download_run" --service-url "$service" --data-folder "$work/downloaded" --email me@example.com \
  --password-file "$work/password" --keychain >"$work/download.out" 2>&1 || { tail -5 "$work/download.out"; exit 1; }

# The lines the fake printed since the mark; the count of the last line naming the path.
mark() { wc -l <"$work/fake.log"; }
seen() { tail -n +$(($1 + 1)) "$work/fake.log" | awk -v p="$2" '$1 == p {n = $2} END {print n + 0}'; }
# The application on a copy of the folder, with the fake on the port, in the
# background; sets app (its pid).
start_application() {
  local port=$2
  rm -rf "$work/data" "$work/home/config" "$work/home/data" "$work/home/cache"
  cp -a "$work/downloaded" "$work/data"
  [ "$1" = finished ] && sqlite3 "$work/data/Tarvek.storedata" "UPDATE TVKTarvekAccount SET firstLaunchFinished = 1"
  TARVEK_SERVICE_URL="http://127.0.0.1:$port/api/" TARVEK_RANKING_URL="http://127.0.0.1:$port/" TARVEK_PUBLIC_STORE_URL="http://127.0.0.1:$port/" \
    "$here/../scripts/with-keyring" sh -c "TARVEK_QUIT_ROAD_PASSWORD_CHILD=1 QT_QPA_PLATFORM=offscreen \"$build/tests/desktop_tests\" \
      --gtest_filter=QuitDuringImportKeyring.* >/dev/null && exec env DISPLAY=:$display QT_QPA_PLATFORM=xcb \
      /usr/bin/time -v -o \"$work/time.txt\" \"$build/tarvek\" --data-folder \"$work/data\"" >"$work/application.log" 2>&1 &
  wrapper=$!
  app=""
  for _ in $(seq 300); do
    app=$(pgrep -f "^$build/tarvek --data-folder $work/data" | head -1 || true)
    [ -n "$app" ] && break
    sleep 0.1
  done
  [ -n "$app" ] || { echo "the application did not start"; cat "$work/application.log"; exit 1; }
  window=""
  for _ in $(seq 300); do
    window=$(DISPLAY=":$display" xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.2
  done
  sleep 2
  DISPLAY=":$display" xdotool windowfocus "$window" 2>/dev/null || true
}
# Waits for the application to end; sets ended (ms since $1, in ns) and peak (MB).
await_end() {
  while kill -0 "$app" 2>/dev/null; do sleep 0.01; done
  ended=$((($(date +%s%N) - $1) / 1000000))
  wait "$wrapper" || true
  peak=$(awk '/Maximum resident set size/ {printf "%.0f", $6 / 1024}' "$work/time.txt")
}

# Ctrl+Q as the rankings step sends its first request (the automatic download, 12 s in).
before=$(mark)
start_application finished "$port"
limit=$((SECONDS + 300))
while [ "$(seen "$before" /rankings/request_rankings)" -eq 0 ] && [ $SECONDS -lt $limit ]; do sleep 0.01; done
pressed=$(date +%s%N)
DISPLAY=":$display" xdotool key ctrl+q
await_end "$pressed"
echo "Ctrl+Q as the rankings step begins: ended $ended ms, $(seen "$before" /rankings/request_rankings) ranking requests, peak $peak MB"

# SIGTERM during the first launch's icon lookups.
before=$(mark)
start_application walk $((port + 1))
sleep 2  # the walk on its accounts page
DISPLAY=":$display" xdotool key Return || true  # its Next
limit=$((SECONDS + 300))
while [ "$(seen "$before" /lookup)" -lt 1000 ] && [ $SECONDS -lt $limit ]; do sleep 0.05; done
signalled=$(date +%s%N)
kill -TERM "$app" 2>/dev/null || echo "the application had ended before the signal" >&2
await_end "$signalled"
lookups=$(seen "$before" /lookup)
whole=$(sqlite3 "$work/data/Tarvek.storedata" "PRAGMA integrity_check")
again=$(sqlite3 "$work/data/Tarvek.storedata" "SELECT CASE WHEN firstLaunchFinished = 1 THEN 'no' ELSE 'yes' END FROM TVKTarvekAccount")
echo "SIGTERM during the first launch's icon lookups: ended $ended ms, about $lookups lookups, peak $peak MB, store $whole, first launch walked again: $again"
