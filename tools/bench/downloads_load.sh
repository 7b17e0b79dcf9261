#!/usr/bin/env bash
# The Downloads watch of KestruneAV.exe under load, in the benchmark's prefix with a
# home and a Downloads folder of its own, headless (the watch needs no window). One
# start of the program per scenario, each with an empty Downloads folder and a fresh
# data folder, measured from the Linux side by tools/bench/downloads_load.py, which
# writes the files and polls the folder:
#   single      five test files alone, a few seconds apart: median seconds to quarantine
#   burst       300 files at once, 30 of them test files: first written to last quarantined
#   stream      5 files a second (every tenth a test file): arrival to quarantine of each
#   encrypt400  400 text documents, judged, then all overwritten in place with noise:
#   encrypt100  how many hold their text again, and when the last did
# Figures go to build/bench/downloads-load-result.txt (key, what, value, unit, target,
# note), a summary to standard error; the program's output stays in
# build/bench/downloads-SCENARIO.log and its activity lines in
# build/bench/downloads-SCENARIO.activity.log for a person to check.
# Usage: bash tools/bench/downloads_load.sh APP_EXE [SCENARIO...]   (default: all)
# Environment: KAV_BENCH_STREAM_SECONDS (length of the stream, 480),
#   KAV_BENCH_ENCRYPT_PAUSE (seconds between saving the documents and the attack, 30),
#   KAV_BENCH_DEADLINE (seconds after the burst or the attack that the last test file or
#   document is waited for, 180), KAV_BENCH_SETTLE_SECONDS (least wait for the
#   start-up to settle, 20),
#   KAV_BENCH_DOWNLOADS_PREFIX (the prefix, build/bench/downloads-prefix).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 1 ] && [ -f "$1" ] || { echo "usage: bash tools/bench/downloads_load.sh APP_EXE [single|burst|stream|encrypt400|encrypt100...]" >&2; exit 2; }
app=$(realpath -- "$1")
shift
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(single burst stream encrypt400 encrypt100)
for s in "${scenarios[@]}"; do
  case $s in single | burst | stream | encrypt400 | encrypt100) ;; *) echo "downloads: unknown scenario $s" >&2; exit 2 ;; esac
done
stream_seconds=${KAV_BENCH_STREAM_SECONDS:-480}
encrypt_pause=${KAV_BENCH_ENCRYPT_PAUSE:-30}
settle=${KAV_BENCH_SETTLE_SECONDS:-20}
deadline=${KAV_BENCH_DEADLINE:-180}
[[ "$stream_seconds$encrypt_pause$settle$deadline" =~ ^[0-9]+$ ]] || {
  echo "downloads: KAV_BENCH_STREAM_SECONDS, _ENCRYPT_PAUSE, _SETTLE_SECONDS and _DEADLINE are whole seconds" >&2
  exit 2
}
# A prefix of its own: thousands of files pass through its Downloads folder, which
# must be a folder of the prefix, not Wine's link to the idle run's home.
export KAV_BENCH_PREFIX="${KAV_BENCH_DOWNLOADS_PREFIX:-$root/build/bench/downloads-prefix}"
# shellcheck source=tools/bench/common.sh
source "$root/tools/bench/common.sh"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
helper="$root/tools/bench/downloads_load.py"
result="$bench_out/downloads-load-result.txt"
home="$bench_out/downloads-home"
stage="$bench_out/downloads-stage"
data="$WINEPREFIX/drive_c/ProgramData/KestruneAV"
say() { echo "downloads: $*" >&2; }

# The lock, waited for while another benchmark holds it (bench_lock itself gives up).
lock="$bench_out/.lock"
mkdir -p "$bench_out"
waited_lock=0
while [ -d "$lock" ] && [ "${KAV_BENCH_LOCK_OWNER:-}" != "$PPID" ]; do
  owner=$(cat "$lock/pid" 2>/dev/null || true)
  if [ -z "$owner" ]; then
    sleep 1  # the owner may be between making the folder and writing its PID
    owner=$(cat "$lock/pid" 2>/dev/null || true)
    [ -n "$owner" ] || break
  fi
  kill -0 "$owner" 2>/dev/null || break  # an ended owner's lock is taken over
  [ "$waited_lock" = 1 ] || say "waiting for the benchmark run $owner to end ..."
  waited_lock=1
  sleep 5
done
bench_lock

helper_pid=""
cleanup() {
  [ -n "$helper_pid" ] && kill "$helper_pid" 2>/dev/null
  wineserver -k 2>/dev/null || true
  bench_unlock
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The prefix, made once with this home (its shell folders link to it at first).
mkdir -p "$home"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "creating the Wine prefix $WINEPREFIX ..."
  (
    unset DISPLAY
    export HOME="$home"
    wineboot -i >/dev/null 2>&1 || true
    wine winecfg -v win10 >/dev/null 2>&1 || true
    wineserver -w || true
  )
  [ -f "$WINEPREFIX/system.reg" ] || { say "could not create $WINEPREFIX"; exit 1; }
fi
export HOME="$home"
unset DISPLAY
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
downloads="$WINEPREFIX/drive_c/users/$(id -un)/Downloads"
# Wine's link to the home folder becomes a folder of the prefix (an update of Wine
# may have made it again).
[ -L "$downloads" ] && rm "$downloads"
mkdir -p "$downloads"

# The files the scenarios write, made before the program runs so that making them
# takes nothing from it; kept between runs (the same seeds give the same bytes).
stage_of() {  # stage_of KIND N
  local dir="$stage/$1-$2"
  if [ ! -f "$dir.done" ]; then
    say "making the $1 files ($2) in $dir ..."
    python3 "$helper" stage "$1" "$dir" "$2"
    touch "$dir.done"
  fi
  echo "$dir"
}

# Starts the program with an empty Downloads folder and a fresh data folder, and
# waits until its start-up has settled: the engine line is there, then at least
# $settle seconds and 5 s without new output (at most 90 s more).
start_program() {  # start_program NAME
  local name=$1 log="$bench_out/downloads-$1.log" pid="" waited=0 late=0
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  find "$downloads" -mindepth 1 -delete
  rm -rf "$data" && mkdir -p "$data" && printf 'yes' >"$data/terms_accepted.txt"
  # The activity lines go to the Windows debug channel, which Wine prints with warn+seh.
  (WINEDEBUG=-all,warn+seh exec wine "$app" >"$log" 2>&1) &
  disown  # ended by wineserver -k, which the shell need not report
  pid=$(first_pid_of_exe KestruneAV.exe)
  [ -n "$pid" ] || { say "$name: the program did not start (see $log)"; return 1; }
  wait_until_output_settles "$log" "$pid" "$settle" 5 'heuristic engine active' ||
    { say "$name: the program ended during start-up (see $log)"; return 1; }
  [ "$late" = 0 ] || say "$name: output still growing after $waited s; measuring anyway"
  grep -aqF 'heuristic engine active' "$log" || { say "$name: no engine line after $waited s (see $log)"; return 1; }
  say "$name: program $pid settled after $waited s"
  program_pid=$pid
}

stop_program() {  # stop_program NAME: ends it and keeps its activity lines readable
  local name=$1 log="$bench_out/downloads-$1.log"
  kill -0 "$program_pid" 2>/dev/null || say "$name: the program had ended before the scenario did (see $log)"
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  LC_ALL=C awk -f "$root/tools/activity_lines.awk" "$log" >"$bench_out/downloads-$name.activity.log" || true
  say "$name: $(grep -c '^\[QUARANTINE\]' "$bench_out/downloads-$name.activity.log" || true) quarantine lines," \
    "$(grep -c '^\[ROLLBACK\]' "$bench_out/downloads-$name.activity.log" || true) rollback lines," \
    "$(grep -ci 'overflow\|faster than they could be read' "$bench_out/downloads-$name.activity.log" || true) overflow lines" \
    "(build/bench/downloads-$name.activity.log)"
}

# Runs the helper in the background and waits for it, so that a signal reaches the
# trap at once and the cleanup ends the helper too.
run_helper() {
  python3 "$helper" "$@" --downloads "$downloads" --quarantine "$data/Quarantine" >>"$result" &
  helper_pid=$!
  wait "$helper_pid" || say "the helper ended with exit code $?"
  helper_pid=""
}

failed() { printf '%s\t%s\t-\t-\t-\t%s\n' "$1" "$2" "$3" >>"$result"; }

: >"$result"
say "app $app; prefix $WINEPREFIX; Downloads folder $downloads"
program_pid=""
for s in "${scenarios[@]}"; do
  case $s in
    single)
      start_program single || { failed single-median "one test file alone" "the program did not start"; continue; }
      run_helper single
      ;;
    burst)
      dir=$(stage_of burst 270)
      start_program burst || { failed burst-last "burst" "the program did not start"; continue; }
      run_helper burst --stage "$dir" --tests 30 --deadline "$deadline"
      ;;
    stream)
      dir=$(stage_of stream 240)
      start_program stream || { failed stream-max "steady stream" "the program did not start"; continue; }
      run_helper stream --stage "$dir" --seconds "$stream_seconds"
      ;;
    encrypt400 | encrypt100)
      n=${s#encrypt}
      dir=$(stage_of docs 400)
      start_program "$s" || { failed "$s-lost" "mass encryption of $n documents" "the program did not start"; continue; }
      run_helper encrypt --stage "$dir" --n "$n" --pause "$encrypt_pause" --deadline "$deadline" --snapshots "$data/Snapshots"
      ;;
  esac
  stop_program "$s"
done
find "$downloads" -mindepth 1 -delete

{
  echo "Downloads watch under load: $app"
  echo "  $(date -u '+%Y-%m-%d %H:%M:%S UTC'), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
  awk -F '\t' '{
    ok = "";
    if ($3 ~ /^[0-9.]+$/ && $5 ~ /^(<=|=) [0-9.]+$/) { split($5, t, " "); ok = (t[1] == "<=" ? $3 + 0 <= t[2] + 0 : $3 + 0 == t[2] + 0) ? "PASS" : "MISS" }
    else if ($5 != "-" && $5 != "") ok = "MISS"
    printf "  %-66s %8s %-5s %-7s %-4s %s\n", $2, $3, $4, $5, ok, $6 }' "$result"
} >&2
cat "$result"
