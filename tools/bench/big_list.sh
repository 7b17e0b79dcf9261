#!/usr/bin/env bash
# The bad-hash list at the size of public feeds: a list of 1,000,000 lines made of the
# 5,000-line list's hashes and random ones, with the real SHA-256 of one corpus file
# (not in the 5,000-line list) on its last line. Measures the console scanner over the
# corpus with it and with the 5,000-line list (--jobs 1, best of KAV_BENCH_RUNS: time,
# peak memory, and whether the file on the last line came out as quarantine 10), and
# KestruneAV.exe's start-up step "init-paths" with either list: from the moment the
# step makes the data folder's Snapshots folder (its birth time) to its line
# "[SYSTEM] Detection core online", and from the program's start to the line
# "[ENGINE] Heuristic scan plus N local bad hashes" (which must name every line).
# Writes key TAB what TAB value TAB unit TAB note lines to
# build/bench/big-list-result.txt and a summary to standard error. tools/bench.sh
# calls it once its corpus and 5,000-line data folder exist; it runs on its own too.
# Usage: bash tools/bench/big_list.sh SCAN_EXE CORPUS_DIR HASH_DATA_DIR APP_EXE [SCAN_5000_SECONDS]
#   HASH_DATA_DIR holds the 5,000-line bad-hashes.txt; SCAN_5000_SECONDS, when given,
#   is the 5,000-line scan's time measured already (that scan is then not run again).
# Environment: KAV_BENCH_RUNS (runs per measurement, best kept; 3), KAV_BENCH_BIG_LINES
#   (the big list's lines; 1000000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
usage() { echo "usage: bash tools/bench/big_list.sh SCAN_EXE CORPUS_DIR HASH_DATA_DIR APP_EXE [SCAN_5000_SECONDS]" >&2; exit 2; }
[ $# -ge 4 ] || usage
scan=$(realpath -m -- "$1")
corpus=$(realpath -m -- "$2")
hash_data=$(realpath -m -- "$3")
app=$(realpath -m -- "$4")
given_5000=${5:-}
runs=${KAV_BENCH_RUNS:-3}
lines=${KAV_BENCH_BIG_LINES:-1000000}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] && [[ "$lines" =~ ^[0-9]+$ ]] && [ "$lines" -gt 5001 ] || usage
[ -z "$given_5000" ] || [[ "$given_5000" =~ ^[0-9]+(\.[0-9]+)?$ ]] || usage
[ -f "$scan" ] && [ -d "$corpus" ] && [ -f "$hash_data/bad-hashes.txt" ] && [ -f "$app" ] || usage
# shellcheck source=tools/bench/common.sh
source "$root/tools/bench/common.sh"
export LC_ALL=C
work="$bench_out/big-list"
big_data="$bench_out/data-big"
result="$bench_out/big-list-result.txt"
say() { echo "big list: $*" >&2; }
bench_lock
trap bench_unlock EXIT
mkdir -p "$work"
: >"$result"
record() { printf '%s\t%s\t%s\t%s\t%s\n' "$@" >>"$result"; }

# --- The list --------------------------------------------------------------------
# The last line's file: a corpus file of 1 KiB to 32 MiB (as the 5,000-line list's
# real ones) from the middle of the sorted list, whose hash that list does not hold,
# so that only the last line can match it.
tr -d '\r' <"$hash_data/bad-hashes.txt" | grep -E '^[0-9a-f]{64}$' >"$work/hashes-5000"
find "$corpus" -type f -size +1k -size -32769k -printf '%P\n' | sort >"$work/candidates"
n_candidates=$(wc -l <"$work/candidates")
[ "$n_candidates" -gt 0 ] || { say "no corpus file of 1 KiB to 32 MiB in $corpus"; exit 1; }
last_file="" last_hash=""
for k in $(seq 0 19); do
  candidate=$(sed -n "$(((n_candidates / 2 + k) % n_candidates + 1))p" "$work/candidates")
  hash=$(sha256sum <"$corpus/$candidate" | cut -c1-64)
  grep -qxF "$hash" "$work/hashes-5000" && continue
  last_file=$candidate last_hash=$hash
  break
done
[ -n "$last_hash" ] || { say "every file tried is in the 5,000-line list already"; exit 1; }
say "making a list of $lines lines; its last line is the hash of $last_file ..."
random=$((lines - $(wc -l <"$work/hashes-5000") - 1))
rm -rf "$big_data" && mkdir -p "$big_data"
{
  printf '# sha256 of confirmed bad files, one per line\r\n'
  sed 's/$/\r/' "$work/hashes-5000"
  { openssl enc -aes-256-ctr -pbkdf2 -iter 1 -md sha256 -nosalt -pass pass:kav-bench-big-list </dev/zero 2>/dev/null || true; } |
    head -c $((random * 32)) | od -An -v -tx1 -w32 | tr -d ' ' | sed 's/$/\r/'
  printf '%s\r\n' "$last_hash"
} >"$big_data/bad-hashes.txt"
listed=$(grep -c '^[0-9a-f]\{64\}'$'\r''$' "$big_data/bad-hashes.txt" || true)
[ "$listed" = "$lines" ] && [ "$(tail -n 1 "$big_data/bad-hashes.txt" | tr -d '\r')" = "$last_hash" ] ||
  { say "the list holds $listed hash lines, not $lines, or does not end with the chosen hash"; exit 1; }
record big-list-lines "hash lines in the big list" "$lines" lines \
  "$(stat -c %s "$big_data/bad-hashes.txt") bytes; last line: $last_hash ($last_file)"

# --- Wine ------------------------------------------------------------------------
bench_prefix
unset DISPLAY  # the scanner needs none, and the program's step comes before its window
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true; bench_unlock' EXIT

# --- The scanner -----------------------------------------------------------------
# Peak memory as tools/bench.sh takes it: GNU time's largest resident set of the wine
# launcher, which execs into the program, and the program's VmHWM watched as a guard.

# scan_runs DATA_DIR TAG: best seconds and largest peak KiB over $runs runs, as
# "seconds kib"; the output of the last run in $work/scan-TAG.txt.
scan_runs() {
  local data=$1 tag=$2 run start end rc best="" peak=0 m watcher
  wineserver -p  # one server for the runs, so that none pays for its start
  wine cmd /c exit >/dev/null 2>&1 || true
  for run in $(seq 1 "$runs"); do
    rm -f "$work/peak.watch"
    watch_peak KestruneScan.exe "$work/peak.watch" 0.2 &
    watcher=$!
    start=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$work/time.txt" wine "$scan" --data-dir "$(win_path "$data")" --jobs 1 \
      "$(win_path "$corpus")" >"$work/scan-$tag.txt" 2>"$work/scan-$tag.err" && rc=0 || rc=$?
    end=$EPOCHREALTIME
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    [ "$rc" -le 1 ] || { say "scanner with the $tag list ended with exit code $rc (see $work/scan-$tag.err)"; break; }
    m=$(tail -n 1 "$work/time.txt")
    [ "$m" -gt "$peak" ] && peak=$m
    [ -f "$work/peak.watch" ] && [ "$(cat "$work/peak.watch")" -gt "$peak" ] && peak=$(cat "$work/peak.watch")
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; printf "%.3f", b }')
    say "  scanner, $tag list, run $run: $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }') s, exit $rc"
  done
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  echo "${best:--} $peak"
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
say "warming the page cache with the corpus and the list ..."
find "$corpus" -type f -print0 | xargs -0 cat >/dev/null
cat "$big_data/bad-hashes.txt" >/dev/null

if [ -n "$given_5000" ]; then
  seconds_5000=$given_5000
  record scan-5000 "scanner --jobs 1, 5,000-line list" "$seconds_5000" s "as measured by the caller"
else
  read -r seconds_5000 peak_5000 < <(scan_runs "$hash_data" 5000)
  record scan-5000 "scanner --jobs 1, 5,000-line list" "$seconds_5000" s "best of $runs"
  record scan-5000-peak "peak memory of the scanner, 5,000-line list" "$(mib "$peak_5000")" MiB ""
fi
read -r seconds_big peak_big < <(scan_runs "$big_data" big)
record scan-big "scanner --jobs 1, $lines-line list" "$seconds_big" s "best of $runs"
record scan-big-peak "peak memory of the scanner, $lines-line list" "$(mib "$peak_big")" MiB ""
# The file on the last line, as the scanner names it: its path under Downloads.
found=$(tr -d '\r' <"$work/scan-big.txt" | awk -F '\t' -v want="$last_file" '
  $1 == "quarantine" && $2 == 10 { p = $5; sub(/^.*\\Downloads\\/, "", p); gsub(/\\/, "/", p); if (p == want) n = 1 }
  END { print n + 0 }')
summary=$(tr -d '\r' <"$work/scan-big.txt" | grep -E '^Scanned [0-9]+ files' | tail -n 1 || true)
record scan-big-found "the last line's file came out as quarantine 10 (1 yes, 0 no)" "$found" - "$last_file; ${summary:-no summary line}"
ratio=$(awk -v a="$seconds_big" -v b="$seconds_5000" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.3f", a / b; else print "-" }')
record scan-ratio "scanner time, $lines-line list / 5,000-line list" "$ratio" - ""

# --- The program's start-up step ------------------------------------------------------
# The program runs elevated under Wine, so its data folder is ProgramData's; a fresh
# one with the list and the terms accepted. Its activity lines go to the debug channel,
# which Wine prints with warn+seh; each line is stamped as it arrives.
app_data="$WINEPREFIX/drive_c/ProgramData/KestruneAV"
stamp_lines() { local line; while IFS= read -r line; do printf '%s\t%s\n' "$EPOCHREALTIME" "$line"; done; }
first_stamp() { awk -F '\t' -v t="$2" 'index($0, t) { print $1; exit }' "$1"; }

# app_run LIST_FILE TAG: "init_seconds engine_seconds count" of one start, or "- - -".
app_run() {
  local list=$1 tag=$2 log="$work/app-$2.log" start born t_engine t_online count pid waited=0
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$app_data" && mkdir -p "$app_data"
  cp "$list" "$app_data/bad-hashes.txt"
  printf 'yes' >"$app_data/terms_accepted.txt"
  rm -f "$log"  # the last run's lines must not end this one's wait
  start=$EPOCHREALTIME
  (HOME="$idle_home" WINEDEBUG=-all,warn+seh wine "$app" /background 2>&1 | stamp_lines >"$log") &
  pid=$!
  until grep -q '"\[SYSTEM\] Detection core online' "$log" 2>/dev/null; do
    sleep 0.2
    waited=$((waited + 1))
    [ "$waited" -lt 600 ] || break
  done
  # Ended with the prefix's server; asked again while the program still runs.
  for _ in $(seq 1 20); do
    wineserver -k 2>/dev/null || true
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || break
  done
  wait "$pid" 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  born=$(stat -c %.9W "$app_data/Snapshots" 2>/dev/null || echo 0)
  t_engine=$(first_stamp "$log" '"[ENGINE] Heuristic scan plus ')
  t_online=$(first_stamp "$log" '"[SYSTEM] Detection core online')
  count=$(grep -o '"\[ENGINE\] Heuristic scan plus [0-9]*' "$log" | head -n 1 | grep -o '[0-9]*$' || true)
  awk -v s="$start" -v b="$born" -v e="$t_engine" -v o="$t_online" -v c="${count:--}" 'BEGIN {
    init = (b + 0 > 0 && o != "") ? sprintf("%.3f", o - b) : "-"
    engine = (e != "") ? sprintf("%.3f", e - s) : "-"
    print init, engine, c }'
}

for tag in 5000 big; do
  if [ "$tag" = 5000 ]; then list="$hash_data/bad-hashes.txt" want=5000; else list="$big_data/bad-hashes.txt" want=$lines; fi
  best_init="" best_engine="" note=""
  for run in $(seq 1 "$runs"); do
    read -r init engine count < <(app_run "$list" "$tag")
    say "  KestruneAV.exe, $tag list, run $run: init-paths $init s, start to the [ENGINE] line $engine s, $count hashes"
    [ "$count" = "$want" ] || note="the [ENGINE] line named ${count:-no} hashes, not $want (see $work/app-$tag.log)"
    best_init=$(awk -v a="$init" -v b="$best_init" 'BEGIN { if (a == "-") { print b; exit } if (b == "" || a + 0 < b + 0) b = a; print b }')
    best_engine=$(awk -v a="$engine" -v b="$best_engine" 'BEGIN { if (a == "-") { print b; exit } if (b == "" || a + 0 < b + 0) b = a; print b }')
  done
  record "app-init-$tag" "KestruneAV.exe init-paths, $want-line list" "${best_init:--}" s \
    "best of $runs; the Snapshots folder's birth to \"[SYSTEM] Detection core online\"${note:+; $note}"
  record "app-engine-$tag" "KestruneAV.exe start to the [ENGINE] line, $want-line list" "${best_engine:--}" s \
    "best of $runs; includes Wine's start of the program"
done
rm -rf "$app_data"

# --- Summary -------------------------------------------------------------------------
{
  echo "big list: figures (also in $result):"
  awk -F '\t' '{ printf "  %-66s %10s %-5s %s\n", $2, $3, $4, $5 }' "$result"
  value() { awk -F '\t' -v k="$1" '$1 == k { print $3 }' "$result"; }
  check() {  # check WHAT VALUE OP TARGET
    awk -v w="$1" -v v="$2" -v o="$3" -v t="$4" 'BEGIN {
      if (v !~ /^[0-9.]+$/) { printf "  %-58s %8s  %-2s %-5s skipped\n", w, "-", o, t; exit }
      ok = (o == "<=" && v <= t) || (o == "<" && v < t) || (o == ">=" && v >= t)
      printf "  %-58s %8.3f  %-2s %-5s %s\n", w, v, o, t, ok ? "PASS" : "MISS" }'
  }
  check "last line's file found (1 yes)" "$(value scan-big-found)" ">=" 1
  check "scanner --jobs 1, big list / 5,000-line list" "$(value scan-ratio)" "<=" 1.5
  check "peak memory of the scanner, big list (MiB)" "$(value scan-big-peak)" "<=" 96
  check "KestruneAV.exe init-paths, big list (s)" "$(value app-init-big)" "<" 2
} >&2
