#!/usr/bin/env bash
# Measures how long the built application takes to end when it is told to quit while
# its first start copies the previous major version's data folder: a folder of FILES
# small report files, Ctrl+Q typed on an Xvfb display DELAY seconds into the copy,
# then SIGTERM likewise at a second start. After each quit the previous folder must be
# as it was and no data folder made; a third start must take the folder over whole.
#
#   bench/quit_during_take_over.sh [BUILD_DIR] [FILES] [DELAY]
#
# Defaults: build/, 300000 files, 3.5 s. The last line reads
#   Ctrl+Q to exit: N ms; SIGTERM to exit: N ms; previous folder as it was: yes|no; next start took over: yes|no
# (target: each quit under 5,000 ms, both yes).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
files="${2:-300000}"
delay="${3:-3.5}"
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "quit_during_take_over: $tool is missing" >&2; exit 2; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/quit_during_take_over-XXXXXX")"
xvfb=""
app=""
cleanup() {
  [ -n "$app" ] && kill -KILL "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

home="$work/home"
support="$home/.local/share/Tarvek"
previous="$home/.local/share/Tarvek 2/Tarvek 2.tarvek2data"
mkdir -p "$previous/Reports" "$home/.config" "$home/.cache" "$work/runtime"
chmod 700 "$work/runtime"
python3 - "$previous/Reports" "$files" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    sub = os.path.join(folder, str(i // 1000))
    if i % 1000 == 0:
        os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, "S_D_%d.txt" % i), "w") as f:
        f.write("Provider\tProvider Country\tSKU\tUnits\nAPPLE\tUS\tsku-%d\t1\n" % i)
EOF
listing() { (cd "$previous" && find . -printf '%p %s %m\n' | sort | md5sum); }
before="$(listing)"

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset 2>/dev/null)
xvfb=$!
read -r display <&3
export DISPLAY=":$display"
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

start_app() {
  env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/runtime" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
    TARVEK_SERVICE_URL=http://127.0.0.1:9/ TARVEK_RANKING_URL=http://127.0.0.1:9/ \
    TARVEK_PUBLIC_STORE_URL=http://127.0.0.1:9/ TARVEK_PRESS_ICON_URL=http://127.0.0.1:9/ \
    "$build/tarvek" >>"$work/output.txt" 2>&1 &
  app=$!
}

# The copy of this start: a staging folder beside the data folder that was not there before.
wait_for_copy() {
  local known="$1" t0
  t0="$(now_ms)"
  while [ $(( $(now_ms) - t0 )) -lt 300000 ]; do
    [ -e "$support/Data.tarvek" ] && return 1
    for name in $(ls -A "$support" 2>/dev/null | grep '^\.Data\.tarvek\.upgrade-' || true); do
      grep -qxF "$name" <<<"$known" || return 0
    done
    kill -0 "$app" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# Starts the application and quits it DELAY s into its copy, by "keys" or "signal";
# quit_ms is then the time from the quit to the end of the process.
quit_ms=""
quit_during_copy() {
  local how="$1" known
  known="$(ls -A "$support" 2>/dev/null || true)"
  start_app
  wait_for_copy "$known" || { echo "quit_during_take_over: no copy began" >&2; cat "$work/output.txt" >&2; exit 1; }
  sleep "$delay"
  [ -e "$support/Data.tarvek" ] && { echo "quit_during_take_over: the copy ended within $delay s; use more files" >&2; exit 1; }
  local window=""
  if [ "$how" = keys ]; then
    window="$(xdotool search --onlyvisible --name '^Tarvek$' | head -1)"
    [ -n "$window" ] || { echo "quit_during_take_over: no progress window" >&2; exit 1; }
    xdotool windowfocus "$window"
  fi
  local t0
  t0="$(now_ms)"
  if [ "$how" = keys ]; then xdotool key ctrl+q; else kill -TERM "$app"; fi
  # Ended: gone, or a zombie not yet waited for.
  while [ -r "/proc/$app/stat" ] && [ "$(cut -d' ' -f3 "/proc/$app/stat" 2>/dev/null)" != Z ]; do
    if [ $(( $(now_ms) - t0 )) -gt 120000 ]; then
      echo "quit_during_take_over: the $how quit was not carried out within 120 s" >&2
      kill -KILL "$app"
      break
    fi
    sleep 0.01
  done
  quit_ms=$(( $(now_ms) - t0 ))
  local status=0
  wait "$app" || status=$?
  app=""
  [ "$status" = 0 ] || echo "quit_during_take_over: exit status $status after the $how quit" >&2
}

quit_during_copy keys
keys_ms="$quit_ms"
echo "Ctrl+Q ${delay} s into the copy of $files files: ended after $keys_ms ms"
quit_during_copy signal
signal_ms="$quit_ms"
echo "SIGTERM ${delay} s into the copy of $files files: ended after $signal_ms ms"

untouched=no
[ "$(listing)" = "$before" ] && [ ! -e "$support/Data.tarvek" ] && untouched=yes

took_over=no
start_app
for _ in $(seq 12000); do
  [ -e "$support/Data.tarvek" ] && break
  kill -0 "$app" 2>/dev/null || break
  sleep 0.05
done
if [ -e "$support/Data.tarvek" ]; then
  copied="$(find "$support/Data.tarvek/Reports" -type f | wc -l)"
  left="$(ls -A "$support" | grep -c '^\.Data\.tarvek\.' || true)"
  [ "$copied" = "$files" ] && [ "$left" = 0 ] && took_over=yes
  echo "next start: $copied of $files files copied, $left folders left beside the data folder"
fi
kill -TERM "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
app=""

echo "Ctrl+Q to exit: $keys_ms ms; SIGTERM to exit: $signal_ms ms; previous folder as it was: $untouched; next start took over: $took_over"
