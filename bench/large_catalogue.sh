#!/usr/bin/env bash
# A large catalogue as a person meets it, on the built application under a virtual
# display (Xvfb, keys and clicks by xdotool), against the large-answers fake of the
# maker's service, the ranking server and the store, under a keyring of its own:
#
#   bench/large_catalogue.sh [BUILD_DIR]
#
# A signed-in data folder with 30 products (download_run), then in the application:
# Download All (Ctrl+D) of a listing with one daily report of 12,000 new products,
# each with a title of 20 characters; the Finances module clicked; a second Download
# All (the next day's report of the same products) with Ctrl+Q pressed five seconds
# after its report was served (its import or rebuild); a new start (with its own
# rebuild when the quit left one to do) and a third Download All with SIGTERM during
# its icon lookups; then a last start until idle. The store's review pages are
# refused (403), so the reviews step asks the feed without its half-second pause per
# product and a download ends within minutes. After the first download and after
# each later start it reads the Dashboard header as a reader hears it and compares it
# with the sums of the store's product totals, formatted as the header formats them.
#
# Main-thread pauses are the application's own measure (TARVEK_MAIN_THREAD_PAUSES,
# desktop/app/main_thread_pauses.h: a 10 ms timer on the main thread; the time
# before the event loop first runs is a start, not a pause, and is printed apart). A
# pause still going on when a bound runs out counts up to then. Peak is the largest
# resident set of the application's runs (/usr/bin/time). Every wait is bounded
# (a quit 30 s, Finances 60 s, a download 600 s); the whole takes 5 to 15 minutes.
# Everything it started is stopped and its work folder removed on every way out
# (TARVEK_KEEP_WORK=1 keeps the folder and says where, with pictures of the display).
# TARVEK_LARGE_CATALOGUE_SKIP_FINANCES=1 leaves Finances out, to see the later steps
# on a build whose Finances screen does not answer.
#
# The last line: "header equals store: yes|no; longest main-thread pause: N ms;
# Ctrl+Q to exit: N ms; SIGTERM to exit: N ms; peak: N MB" (targets: yes, under
# 1,000 ms, under 5,000 ms, under 5,000 ms, under 300 MB). A quit that did not end
# within its bound shows the bound, and a line before says so.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"

# A keyring of its own (its daemons stopped when the run ends), as a signed-in
# person's session has.
if [ -z "${TARVEK_LARGE_CATALOGUE_INSIDE:-}" ]; then
  for tool in "$build/tarvek" "$build/bench/download_run"; do
    [ -x "$tool" ] || { echo "missing $tool: build it first (scripts/build)" >&2; exit 2; }
  done
  for tool in Xvfb xdotool python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps" >&2; exit 2; }
  done
  export TARVEK_LARGE_CATALOGUE_INSIDE=1 TARVEK_LARGE_CATALOGUE_KEEP="${TARVEK_KEEP_WORK:-0}"
  exec "$here/../scripts/with-keyring" bash "${BASH_SOURCE[0]}" "$build"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/large_catalogue-XXXXXX")"
xvfb=""; fake=""; timer=""; app=""; helper=""

# Ends a process it started, by its id: TERM, then KILL after five seconds.
stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  [ -n "$app" ] && kill -KILL "$app" 2>/dev/null
  stop_pid "$helper"
  stop_pid "$timer"
  stop_pid "$fake"
  stop_pid "$xvfb"
  if [ "${TARVEK_LARGE_CATALOGUE_KEEP:-0}" = 1 ]; then echo "work folder kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# With the work folder kept, a picture of the display at each moment named.
picture() { if [ "${TARVEK_LARGE_CATALOGUE_KEEP:-0}" = 1 ]; then xwd -root -silent >"$work/$1.xwd" 2>/dev/null || true; fi; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
began=$(now_ms)
note() { printf '[%6.1f s] %s\n' "$(awk -v a="$(now_ms)" -v b="$began" 'BEGIN {print (a - b) / 1000}')" "$*"; }

# --- The display -------------------------------------------------------------
# -noreset: a client that leaves last does not reset the server under the next.
: >"$work/display"
Xvfb -displayfd 3 -noreset -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "the virtual display did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

# --- The reports and the fake ---------------------------------------------------
# The 30 products the folder begins with (identifiers 300000000 on, a day before the
# large report), and the report of 12,000 new products the service lists later.
python3 "$here/large_report.py" 0 "$work/large.txt" 12000 >/dev/null
python3 "$here/large_report.py" 0 "$work/first.txt" 30 >/dev/null
mkdir -p "$work/first"
python3 - "$work/first.txt" "$work/first/S_D_80012345_20111231.txt" <<'PY'
import sys
text = open(sys.argv[1]).read().replace("\t01/01/2012\t01/01/2012\t", "\t12/31/2011\t12/31/2011\t")
out = []
for n, line in enumerate(text.splitlines(True)):
    if n:
        cells = line.split("\t")
        cells[2] = "FIRST" + cells[2]
        cells[4] = cells[4].replace("Catalogue", "Beginning")
        cells[14] = str(int(cells[14]) - 100000000)
        line = "\t".join(cells)
    out.append(line)
open(sys.argv[2], "w").write("".join(out))
PY
port=$((20000 + RANDOM % 20000))
python3 "$here/large_answers_fake.py" "$port" 1 0 0 "$work/first/S_D_80012345_20111231.txt" \
  later_days=3 "later_file=$work/large.txt" log_requests reviews_forbidden >"$work/fake.log" 2>&1 &
fake=$!
# A loaded machine can take seconds to start it.
listening=""
for _ in $(seq 600); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && { listening=1; break; }
  kill -0 "$fake" 2>/dev/null || break
  sleep 0.1
done
[ -n "$listening" ] || { echo "the fake did not listen on port $port:" >&2; tail -5 "$work/fake.log" >&2; exit 1; }
url="http://127.0.0.1:$port"
requests() { grep -c '^[0-9]' "$work/fake.log" || true; }

# --- The signed-in folder -----------------------------------------------------------
folder="$work/Data.tarvek"
echo secret >"$work/password"
# In the background, so that a signal ends the run at once.
TARVEK_DOWNLOAD_RUN_FAST=1 "$build/bench/download_run" --service-url "$url/api/" --data-folder "$folder" \
  --email me@example.com --password-file "$work/password" --keychain \
  --ranking-url "$url/" --store-url "$url/" >"$work/download_run.out" 2>"$work/download_run.err" &
helper=$!
wait "$helper" || { echo "download_run failed:" >&2; tail -5 "$work/download_run.err" >&2; exit 1; }
helper=""
store="$folder/Tarvek.storedata"
# A person's folder has been through the first launch.
python3 -c 'import sqlite3, sys
db = sqlite3.connect(sys.argv[1]); db.execute("update TVKTarvekAccount set firstLaunchFinished = 1"); db.commit()' "$store"
note "signed-in folder with $(python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("select count(*) from TVKProduct").fetchone()[0])' "$store") products"

# --- The application ----------------------------------------------------------------
# From here a step that fails is told and measured, never the end of the run.
set +e
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
export QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 LANG=C.UTF-8 \
  TARVEK_SERVICE_URL="$url/api/" TARVEK_RANKING_URL="$url/" TARVEK_PUBLIC_STORE_URL="$url/" \
  TARVEK_PRESS_ICON_URL="http://127.0.0.1:9/icon.png"

runs=0; window=""; pauses=""
longest=0; longestWhere=""
startups=""
# Starts the application (run N), and waits for its account window.
start_app() {
  runs=$((runs + 1))
  pauses="$work/pauses-$runs"
  TARVEK_MAIN_THREAD_PAUSES="$pauses" /usr/bin/time -f '%M' -o "$work/peak-$runs" \
    "$build/tarvek" --data-folder "$folder" >"$work/app-$runs.log" 2>&1 &
  timer=$!
  app=""
  for _ in $(seq 300); do
    app=$(awk '{print $1}' "/proc/$timer/task/$timer/children" 2>/dev/null)
    [ -n "$app" ] && break
    kill -0 "$timer" 2>/dev/null || break
    sleep 0.1
  done
  window=""
  if [ -z "$app" ]; then note "start $runs: the application did not start: $(head -c 300 "$work/app-$runs.log")"; return 1; fi
  local deadline=$((SECONDS + 90))
  while [ $SECONDS -lt $deadline ] && kill -0 "$app" 2>/dev/null; do
    window=$(xdotool search --all --onlyvisible --pid "$app" --class tarvek 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.5
  done
  if [ -z "$window" ]; then note "start $runs: no window within 90 s"; return 1; fi
  note "start $runs: window $(xdotool getwindowname "$window" 2>/dev/null) (before its event loop ran: $(figure before_event_loop_ms) ms)"
}

# A figure of the instrument's file of this run.
figure() { awk -v k="$1" '$1 == k {print $2}' "$pauses" 2>/dev/null | tail -1; }
# The longest pause of this run, a pause still going on (no tick for a while) counted
# up to now.
pause_now() {
  local p last ongoing
  p=$(figure longest_pause_ms); p=${p:-0}
  last=$(figure last_tick_at)
  if [ -n "$last" ] && [ "$last" -gt 0 ] && kill -0 "$app" 2>/dev/null; then
    # The file is written twice a second while the thread runs.
    ongoing=$(( $(now_ms) - last - 500 ))
    [ "$ongoing" -gt "$p" ] && p=$ongoing
  fi
  echo "$p"
}
# Keeps the run's longest pause and where it came.
take_pauses() {
  local p
  p=$(pause_now)
  if [ "$p" -gt "$longest" ]; then longest=$p; longestWhere="$1"; fi
  note "$1: longest main-thread pause so far ${p} ms ($(figure pauses_over_100ms) over 100 ms)"
}

# Waits (at most the given seconds) until the application is idle: its processor
# time and the fake's requests unchanged for three seconds. 0 when idle.
wait_idle() {
  local limit=$1 last=-1 lastRequests=-1 still=0 now r
  [ -n "$app" ] || return 1
  local deadline=$((SECONDS + limit))
  while [ $SECONDS -lt $deadline ]; do
    sleep 1
    now=$(awk '{print $14 + $15}' "/proc/$app/stat" 2>/dev/null) || return 1
    r=$(requests)
    # At most 10 ticks (100 ms) a second: the timers of an idle window, on a busy machine.
    if [ "$last" -ge 0 ] && [ $((now - last)) -le 10 ] && [ "$r" = "$lastRequests" ]; then
      still=$((still + 1)); [ $still -ge 3 ] && return 0
    else still=0; fi
    last=$now; lastRequests=$r
  done
  return 1
}

key() {
  timeout 10 xdotool windowactivate --sync "$window" >/dev/null 2>&1 || timeout 10 xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
  timeout 10 xdotool key --clearmodifiers "$1"
}
# Clicks a module in the window's sidebar column (Dashboard, Stats, Details, Finances).
module_y() { case "$1" in Dashboard) echo 0 ;; Stats) echo 1 ;; Details) echo 2 ;; Finances) echo 3 ;; esac; }
click_module() {
  timeout 10 xdotool windowactivate --sync "$window" >/dev/null 2>&1 || timeout 10 xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
  timeout 10 xdotool mousemove --window "$window" "$columnX" $((columnY + $(module_y "$1") * rowHeight)) click 1
}
# The last value the module's header was heard to show in this run.
header_of() { awk -F'\t' -v m=", $1" 'index($1, "header ") == 1 && substr($1, length($1) - length(m) + 1) == m {v = $2} END {print v}' "$pauses" 2>/dev/null; }
header_seen() { grep -q "^header [0-9]* .*, $1	" "$pauses" 2>/dev/null; }

# The store's sums of the account's product totals, as the header writes them.
store_sums() {
  python3 - "$store" <<'PY'
import sqlite3, sys
from decimal import Decimal, ROUND_HALF_EVEN
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True, timeout=30)
revenue, units = Decimal(0), 0
for r, u in db.execute("select totalRevenueWithIAds, totalUnits from TVKProductTotals"):
    revenue += Decimal(r) if r not in (None, "") else 0
    units += u or 0
db.close()
print("%s total sales, $%s total revenue" % ("{:,}".format(units),
      "{:,}".format(int(revenue.quantize(Decimal(1), rounding=ROUND_HALF_EVEN)))))
PY
}
headerChecks=0; headerFails=0
check_header() {
  local moment=$1 shown stored
  click_module Dashboard
  for _ in $(seq 40); do header_seen Dashboard && break; sleep 0.25; done
  sleep 1  # a change of the figures is written within half a second
  shown=$(header_of Dashboard)
  stored=$(store_sums)
  headerChecks=$((headerChecks + 1))
  if [ -n "$shown" ] && [ "$shown" = "$stored" ]; then
    note "$moment: Dashboard header \"$shown\" equals the store"
  else
    headerFails=$((headerFails + 1))
    note "$moment: Dashboard header \"${shown:-(not heard)}\" but the store \"$stored\""
  fi
}

# Sends the quit and waits for the process to end: sets quitMs (the bound when it
# did not end, and quitEnded=0).
quit_and_time() {
  local how=$1 bound=30000 t0
  if [ -z "$app" ]; then
    quitMs=$bound; quitEnded=0; note "$how: no application to quit (the start failed)"; return
  fi
  t0=$(now_ms)
  if [ "$how" = ctrl+q ]; then key ctrl+q; else kill -TERM "$app"; fi
  quitEnded=0
  while [ $(( $(now_ms) - t0 )) -lt $bound ]; do
    kill -0 "$app" 2>/dev/null || { quitEnded=1; break; }
    sleep 0.02
  done
  quitMs=$(( $(now_ms) - t0 ))
  if [ $quitEnded = 0 ]; then
    take_pauses "still running $((bound / 1000)) s after $how"
    quitMs=$bound
    kill -KILL "$app" 2>/dev/null || true
    note "$how: the application had not ended after $((bound / 1000)) s: killed"
  else
    take_pauses "after $how"
  fi
  wait "$timer" 2>/dev/null || true
  timer=""; app=""
}

# The moment of a run from the fake's log: waits until a request matching the
# pattern comes after line FROM, or SECONDS pass. Sets landed to what it saw.
wait_request() {
  local from=$1 pattern=$2 count=$3 limit=$4 n
  local deadline=$((SECONDS + limit))
  while [ $SECONDS -lt $deadline ]; do
    n=$(tail -n +"$((from + 1))" "$work/fake.log" | grep -cE "$pattern" || true)
    [ "$n" -ge "$count" ] && return 0
    kill -0 "$app" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
publish() { python3 -c "import urllib.request as u; u.urlopen('$url/bench/publish').read()"; }
last_request() { tail -n 1 "$work/fake.log" | awk '{print $2}' | cut -d'?' -f1; }

# --- 1. The download of 12,000 new products --------------------------------------
start_app
# The sidebar column (in the window, which has no frame without a window manager):
# its first row's middle, and the rows' height.
read -r columnX columnY rowHeight < <(echo "36 115 56")
wait_idle 60 || true
publish
from=$(wc -l <"$work/fake.log")
downloadStart=$(now_ms)
key ctrl+d
wait_request "$from" 'download_report.*[?&]id=1000(&|$)' 1 60 || note "the report was not asked for within 60 s"
wait_idle 600 || note "the first download did not end within 600 s"
note "first download: $(( ($(now_ms) - downloadStart) / 1000 )) s, $(( $(wc -l <"$work/fake.log") - from )) requests, $(python3 -c 'import sqlite3, sys
print(sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True).execute("select count(*) from TVKProduct").fetchone()[0])' "$store") products stored"
take_pauses "first download"
picture first-download
check_header "after the first download"

# --- 2. Finances ---------------------------------------------------------------------
if [ "${TARVEK_LARGE_CATALOGUE_SKIP_FINANCES:-0}" = 1 ]; then
  note "Finances left out (TARVEK_LARGE_CATALOGUE_SKIP_FINANCES=1)"
else
  financesStart=$(now_ms)
  click_module Finances
  seen=0
  for _ in $(seq 240); do header_seen Finances && { seen=1; break; }; sleep 0.25; done
  if [ $seen = 1 ] && wait_idle 60; then
    note "Finances shown and idle after $(( ($(now_ms) - financesStart) / 1000 )) s"
  else
    last=$(figure last_tick_at)
    note "Finances: $([ $seen = 1 ] && echo "shown, not idle" || echo "not shown") after $(( ($(now_ms) - financesStart) / 1000 )) s; the main thread's last tick $(( $(now_ms) - ${last:-0} )) ms ago"
  fi
  take_pauses "Finances"
  picture finances
fi

# --- 3. A second download, Ctrl+Q while it takes the report in -----------------------------
# Five seconds after the report was served: its import or the rebuild of the totals.
publish
from=$(wc -l <"$work/fake.log")
downloadStart=$(now_ms)
key ctrl+d
if wait_request "$from" 'download_report.*[?&]id=1001(&|$)' 1 60; then
  sleep 5
  if tail -n +"$((from + 1))" "$work/fake.log" | grep -q ' /lookup'; then moment="5 s after its report was served, in its icon lookups"
  else moment="5 s after its report was served, before its icon lookups (the import or the rebuild)"; fi
else
  moment="before its report was asked for (last request $(last_request))"
fi
pressedAt=$(( ($(now_ms) - downloadStart) ))
quit_and_time ctrl+q
ctrlq=$quitMs; ctrlqEnded=$quitEnded
note "Ctrl+Q ${pressedAt} ms into the second download, $moment: $( [ $ctrlqEnded = 1 ] && echo "ended in ${ctrlq} ms" || echo "not ended")"

# --- 4. A new start, then a third download with SIGTERM during its icon lookups ------------
sigterm=30000; sigtermEnded=0
if start_app; then
  wait_idle 180 || note "the start did not become idle within 180 s"
  take_pauses "start after Ctrl+Q"
  check_header "after the start that followed Ctrl+Q"
  publish
  from=$(wc -l <"$work/fake.log")
  downloadStart=$(now_ms)
  key ctrl+d
  if wait_request "$from" 'download_report.*[?&]id=1002(&|$)' 1 60 && wait_request "$from" '^[0-9.]+ /lookup' 100 180; then
    moment="during the icon lookups ($(tail -n +"$((from + 1))" "$work/fake.log" | grep -c ' /lookup') asked)"
  else
    moment="before any icon lookup (last request $(last_request))"
  fi
  pressedAt=$(( ($(now_ms) - downloadStart) ))
  quit_and_time sigterm
  sigterm=$quitMs; sigtermEnded=$quitEnded
  note "SIGTERM ${pressedAt} ms into the third download, $moment: $( [ $sigtermEnded = 1 ] && echo "ended in ${sigterm} ms" || echo "not ended")"
else
  take_pauses "start after Ctrl+Q"
  headerChecks=$((headerChecks + 1)); headerFails=$((headerFails + 1))
  quit_and_time sigterm
  sigterm=$quitMs; sigtermEnded=$quitEnded
  note "SIGTERM to the start that showed no window: $( [ $sigtermEnded = 1 ] && echo "ended in ${sigterm} ms" || echo "not ended")"
fi

# --- 5. A last start until idle: its header ---------------------------------------------------
# Not after a start that showed no window: it would show none either.
if [ -z "$window" ]; then
  note "no last start: the one before showed no window"
elif start_app; then
  wait_idle 180 || note "the last start did not become idle within 180 s"
  take_pauses "last start"
  check_header "after the last start"
  quit_and_time sigterm
else
  take_pauses "last start"
  headerChecks=$((headerChecks + 1)); headerFails=$((headerFails + 1))
  quit_and_time sigterm
fi

peak=0
for n in $(seq "$runs"); do
  p=$(cat "$work/peak-$n" 2>/dev/null | grep -E '^[0-9]+$' | tail -1)
  note "run $n: peak $(( ${p:-0} / 1024 )) MB"
  [ "${p:-0}" -gt "$peak" ] && peak=$p
done
note "longest main-thread pause: $longest ms ($longestWhere); header checks $headerChecks, failed $headerFails"
[ "$ctrlqEnded" = 1 ] || note "Ctrl+Q: not ended within the bound; the figure is the bound"
[ "$sigtermEnded" = 1 ] || note "SIGTERM: not ended within the bound; the figure is the bound"
[ "${TARVEK_LARGE_CATALOGUE_SKIP_FINANCES:-0}" = 1 ] && note "Finances was left out"
echo "header equals store: $( [ "$headerFails" = 0 ] && [ "$headerChecks" -gt 0 ] && echo yes || echo no); longest main-thread pause: $longest ms; Ctrl+Q to exit: $ctrlq ms; SIGTERM to exit: $sigterm ms; peak: $((peak / 1024)) MB"
