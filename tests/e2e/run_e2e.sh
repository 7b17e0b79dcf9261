#!/usr/bin/env bash
# End-to-end checks of the real KestruneAV.exe under Wine: first with no display
# (headless), then on an Xvfb desktop run by IceWM. Uses a fresh Wine prefix.
# Screenshots and program output are left in build/e2e for a person to look at.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe="$root/build/win/KestruneAV.exe"
out="$root/build/e2e"
passed=0
failed=0

check() {  # check "what" command...
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "PASS $what"
  else
    failed=$((failed + 1))
    echo "FAIL $what"
  fi
}

# Waits up to $2 seconds for the command in the remaining arguments to succeed.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  while ! "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.5
  done
}

logged() { grep -aF "OutputDebugStringA \"$2" "$1" >/dev/null; }
count_logged() { grep -acF "OutputDebugStringA \"$2" "$1"; }
not() { ! "$@"; }

# A folder an earlier run left unreadable would keep its tree from being removed.
[ -d "$out" ] && chmod -R u+rwX "$out" 2>/dev/null
rm -rf "$out"
mkdir -p "$out"
export WINEPREFIX="$out/prefix"
# A home of its own: Wine links the profile's Downloads to the home folder, and the
# tests drop files there that the program scans.
export HOME="$out/home"
mkdir -p "$HOME"
export WINEDEBUG=-all,warn+seh
# No Linux menu entries or desktop files for the shortcuts the programs make.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
data="$WINEPREFIX/drive_c/ProgramData/KestruneAV"
xvfb_pid=""
wm_pid=""
cleanup() {
  wineserver -k 2>/dev/null
  # The folder the Quick Scan could not list gets its mode back, so the next run can remove it.
  [ -n "${locked:-}" ] && [ -d "$locked" ] && chmod 755 "$locked"
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

[ -f "$exe" ] || { echo "FAIL no $exe"; echo "e2e: 0 passed, 1 failed"; exit 1; }

# A fresh prefix that reports Windows 10.
unset DISPLAY
wineboot -i >/dev/null 2>&1
wine winecfg -v win10 >/dev/null 2>&1
wineserver -w

# The Wine user's Downloads folder, watched by the running program.
downloads="$WINEPREFIX/drive_c/users/$(id -un)/Downloads"
[ -L "$downloads" ] && rm "$downloads"
mkdir -p "$downloads/archive"
# Enough older files in a sub-folder for the Quick Scan to stay on screen a while;
# the watch looks at Downloads itself only, so they wait for the scan.
for i in $(seq 1 1500); do printf 'meeting notes %s\r\n' "$i" >"$downloads/archive/notes-$i.txt"; done

# --- The console scanner, on files with known outcomes ----------------------
scanner="$root/build/win/KestruneScan.exe"
samples="$WINEPREFIX/drive_c/users/Public/Downloads/kav-e2e"
lists="$WINEPREFIX/drive_c/kav-lists"
mkdir -p "$samples" "$lists"
{ # a Windows executable with a writable and executable section named .evil, then 1 MiB of noise
  printf 'MZ'; head -c 58 /dev/zero; printf '\x80\x00\x00\x00'; head -c 64 /dev/zero
  printf 'PE\x00\x00\x64\x86\x01\x00'; head -c 12 /dev/zero; printf '\x00\x00\x02\x00'
  printf '.evil\x00\x00\x00'; head -c 28 /dev/zero; printf '\x20\x00\x00\xe0'; head -c 320 /dev/zero
  head -c 1048576 /dev/urandom
} >"$samples/packed.exe"
printf 'meeting at ten\r\n' >"$samples/notes.txt"
printf 'x' >"$samples/invoice.pdf.exe"
printf 'x' >"$samples/gold-miner.js"
printf 'abc' >"$samples/bad.bin"
printf 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\r\n' >"$lists/bad-hashes.txt"

WINEDEBUG=-all wine "$scanner" --data-dir 'C:\kav-lists' 'C:\users\Public\Downloads\kav-e2e' \
  >"$out/scan.txt" 2>"$out/scan.err"
rc=$?
tr -d '\r' <"$out/scan.txt" >"$out/scan.lf.txt"
outcome_of() { awk -F '\t' -v f="$1" '$5 ~ ("\\\\" f "$") { print $1 " " $2 }' "$out/scan.lf.txt"; }
check "scanner exits 1 when something reaches quarantine ($rc)" test "$rc" -eq 1
check "packed executable: quarantine 9 ($(outcome_of packed.exe))" test "$(outcome_of packed.exe)" = "quarantine 9"
check "listed bad hash: quarantine 10 ($(outcome_of bad.bin))" test "$(outcome_of bad.bin)" = "quarantine 10"
check "script with a miner name: warning 7 ($(outcome_of gold-miner.js))" test "$(outcome_of gold-miner.js)" = "warning 7"
check "double extension: review 5 ($(outcome_of invoice.pdf.exe))" test "$(outcome_of invoice.pdf.exe)" = "review 5"
check "plain note: none 2 ($(outcome_of notes.txt))" test "$(outcome_of notes.txt)" = "none 2"
check "scanner summary line" grep -qx 'Scanned 5 files: 2 quarantine, 1 warning, 1 review, 1 none; 0 unreadable.' \
  "$out/scan.lf.txt"
# One job or four: the same bytes, in the same order.
for jobs in 1 4; do
  WINEDEBUG=-all wine "$scanner" --jobs "$jobs" --data-dir 'C:\kav-lists' 'C:\users\Public\Downloads\kav-e2e' \
    'C:\no\such\file.exe' >"$out/scan-jobs$jobs.txt" 2>/dev/null
done
check "scanner --jobs 1 and --jobs 4 print the same lines" cmp -s "$out/scan-jobs1.txt" "$out/scan-jobs4.txt"
check "scanner --jobs 1 lists every file and the missing path" \
  test "$(grep -c $'\t' "$out/scan-jobs1.txt")" -eq 6
WINEDEBUG=-all wine "$scanner" --jobs 0 'C:\users\Public\Downloads\kav-e2e' >"$out/scan-badjobs.txt" 2>/dev/null
rc=$?
check "scanner --jobs 0 is a usage error ($rc)" test "$rc" -eq 2
WINEDEBUG=-all wine "$scanner" 'C:\users\Public\Downloads\kav-e2e\notes.txt' >/dev/null 2>&1
rc=$?
check "scanner exits 0 when nothing reaches quarantine ($rc)" test "$rc" -eq 0
WINEDEBUG=-all wine "$scanner" 'C:\no\such\file.exe' >/dev/null 2>&1
rc=$?
check "scanner exits 2 on a missing path ($rc)" test "$rc" -eq 2
check "scanner wrote no data folder" test ! -e "$data"

# --- No display: headless ---------------------------------------------------
(wine "$exe" >"$out/headless.log" 2>&1 &)
check "headless run logs the headless line" \
  wait_for 60 logged "$out/headless.log" "[SYSTEM] GUI unavailable"
check "headless run logs the engine line" logged "$out/headless.log" \
  "[SYSTEM] Kestrune 2.0 heuristic engine active (no signatures)."
check "OS profile names Windows 10 with two blanks before build" logged "$out/headless.log" \
  "[SYSTEM] OS profile: Windows 10  build 18362"
check "data folder line names the quarantine folder" logged "$out/headless.log" \
  '[SYSTEM] Detection core online. Quarantine=C:\\ProgramData\\KestruneAV\\Quarantine'
check "data folder exists with Quarantine and Snapshots" \
  test -d "$data/Quarantine" -a -d "$data/Snapshots"
check "its own fresh data folder raises no security line" not logged "$out/headless.log" "[SECURITY] "
check "the bad-hash list is loaded and reported" logged "$out/headless.log" \
  "[ENGINE] Heuristic scan plus 0 local bad hashes. No cloud lookup, so a dead network cannot stall a scan."
check "engine marker written as 40 bytes of CR LF text" \
  test "$(od -An -c "$data/engine.marker" | tr -d ' \n')" = 'kestrune.engine=heuristic\r\nversion=2.0\r\n'
check "start-up refreshes the marker backup" logged "$out/headless.log" \
  "[INTEGRITY] Definition backup refreshed."
check "the backup holds the healthy 40-byte marker" cmp -s "$data/engine.marker.bak" "$data/engine.marker"
check "the backup is read-only ($(stat -c %A "$data/engine.marker.bak" 2>/dev/null))" \
  test -z "$(stat -c %A "$data/engine.marker.bak" | tr -cd w)"
check "bad-hash list created with its header line" \
  test "$(od -An -c "$data/bad-hashes.txt" | tr -d ' \n')" = '#sha256ofconfirmedbadfiles,oneperline\r\n'
check "Wine's token is an administrator's: admin mode is on" logged "$out/headless.log" \
  "[ADMIN] Admin mode ON. HKLM, services, and all-user folders enabled."
check "no updater beside the program is reported" logged "$out/headless.log" \
  "[UPDATE] KestruneUpdater.exe not found next to the AV: "
wineserver -k
wineserver -w 2>/dev/null
# A saved "no" does not hold against an administrator's run.
printf 'no' >"$data/admin_preference.txt"

# --- A desktop: Xvfb with IceWM ----------------------------------------------
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
wait_for 20 xdpyinfo >/dev/null 2>&1 || echo "Xvfb did not start"
icewm >"$out/icewm.log" 2>&1 &
wm_pid=$!
sleep 2

visible_window() { xdotool search --onlyvisible --name '^Kestrune AV$' >/dev/null 2>&1; }
window_id() { xdotool search --onlyvisible --name '^Kestrune AV$' 2>/dev/null | head -n 1; }
running() { pgrep -f 'KestruneAV.exe' >/dev/null; }
# Share of pure white pixels in the window: the dashboard's shield is white, the Terms page is not.
white_share() { convert "$1" -crop 1092x653+84+83 +repage -fill black +opaque white -format '%[fx:int(10000*mean)]' info:; }
# Clicks at a point given relative to the window's client area.
click_in_window() { xdotool mousemove --window "$(window_id)" "$1" "$2" click "${3:-1}"; sleep 0.6; }
# The tray icon: the drawn icon's blue ring in the notification area.
tray_spot() {
  import -window root "$out/tray.png"
  convert "$out/tray.png" -crop 400x30+880+770 +repage txt:- | awk -F '[,:]' '/#1E90FF/ { print $1 + 880 + 3, $2 + 770 + 5; exit }'
}
click_tray() { local spot; spot=$(tray_spot); [ -n "$spot" ] && xdotool mousemove $spot click "$1"; sleep 1; }
terms="$data/terms_accepted.txt"

(wine "$exe" >"$out/windowed.log" 2>&1; echo $? >"$out/windowed.rc") &
check "window titled Kestrune AV is shown" wait_for 60 visible_window
sleep 3
import -window root "$out/terms.png"
colours=$(convert "$out/terms.png" -crop 1000x200+90+90 +repage -format '%k' info: 2>/dev/null || echo 0)
check "screenshot of the window is not blank ($colours colours)" test "${colours:-0}" -ge 2
check "first start shows the Terms page ($(white_share "$out/terms.png") white)" test "$(white_share "$out/terms.png")" -lt 50
check "windowed run logs the engine line" logged "$out/windowed.log" \
  "[SYSTEM] Kestrune 2.0 heuristic engine active (no signatures)."
run_value=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v KestruneAV 2>/dev/null | tr -d '\r')
check "the logon start is the quoted program path and /background ($(echo $run_value | tr -s ' '))" \
  grep -qE 'KestruneAV +REG_SZ +"[A-Z]:\\.*\\KestruneAV\.exe" /background$' <<<"$run_value"
check "the logon start was logged" logged "$out/windowed.log" "[STARTUP] One background start at logon."
check "an administrator's run saves yes over a saved no" test "$(cat "$data/admin_preference.txt")" = yes

click_in_window 544 374  # Accept before ticking: nothing happens
click_in_window 149 245
click_in_window 544 374  # one box ticked: still nothing
check "accepting needs both boxes" test ! -e "$terms"
click_in_window 149 294
click_in_window 544 374
check "accepting writes exactly yes" wait_for 10 test "$(cat "$terms" 2>/dev/null)" = yes
sleep 2
import -window root "$out/dashboard.png"
check "the dashboard follows the Terms page ($(white_share "$out/dashboard.png") white)" \
  test "$(white_share "$out/dashboard.png")" -ge 100

# The quarantine screen while nothing is stored yet, for a person to look at.
click_in_window 123 527  # the rail's "Quarantined"
sleep 1.5
import -window root "$out/quarantine-empty.png"
click_in_window 550 543  # its "Back"
sleep 1

# --- The engine marker turned into noise while the window is shown ------------
cp "$data/engine.marker" "$out/marker.orig"
head -c 4096 /dev/urandom >"$data/engine.marker"
check "the scrambled marker is found within the visible pulse period" \
  wait_for 30 logged "$out/windowed.log" "[INTEGRITY] Engine marker looks scrambled (event 1). Restoring backup."
check "the healthy marker is back on disk" wait_for 5 cmp -s "$data/engine.marker" "$out/marker.orig"

# --- Real-time protection of Downloads, and the dashboard's Quick Scan --------
# The colour of one pixel of the window's client area, as "r,g,b".
pixel_in_window() {
  import -window root "$out/pixel.png"
  convert "$out/pixel.png" -crop "1x1+$((84 + $1))+$((83 + $2))" +repage -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}
printf 'x' >"$downloads/invoice.pdf.exe"
check "a double-extension download gets its review line" \
  wait_for 30 logged "$out/windowed.log" "[HEURISTIC] Heuristic review score=5"
yes 'quarterly figures, second draft' | head -c 20000 >"$out/report.orig"
cp "$out/report.orig" "$downloads/report.txt"
snapshot() { ls "$data/Snapshots/"*_downloads_report.txt~*.snapshot 2>/dev/null | head -n 1; }
has_snapshot() { test -n "$(snapshot)"; }
check "a new text file in Downloads gets its snapshot" wait_for 30 has_snapshot
sleep 1
dd if=/dev/urandom of="$downloads/report.txt" bs=20000 count=1 conv=notrunc 2>/dev/null
check "the text file overwritten with noise is rolled back" \
  wait_for 30 logged "$out/windowed.log" "[ROLLBACK] Restored after change: "
check "the rolled-back file has its old content" wait_for 10 cmp -s "$downloads/report.txt" "$out/report.orig"
check "what the rollback replaced is kept beside the snapshot" test -s "$(snapshot).replaced"
# Two more saves of noise: each is rolled back, and each replaced content is kept.
rollbacks_reach() { [ "$(count_logged "$out/windowed.log" "[ROLLBACK] Restored after change: ")" -ge "$1" ]; }
for round in 2 3; do
  sleep 1
  dd if=/dev/urandom of="$downloads/report.txt" bs=20000 count=1 conv=notrunc 2>/dev/null
  check "noise saved over the text again is rolled back again ($round)" wait_for 30 rollbacks_reach "$round"
  check "the text is back after rollback $round" wait_for 10 cmp -s "$downloads/report.txt" "$out/report.orig"
done
check "three rollbacks keep three replaced versions" \
  test -s "$(snapshot).replaced" -a -s "$(snapshot).replaced.2" -a -s "$(snapshot).replaced.3"
kept_versions_differ() {
  ! cmp -s "$(snapshot).replaced" "$(snapshot).replaced.2" && ! cmp -s "$(snapshot).replaced.2" "$(snapshot).replaced.3"
}
check "the three kept versions are three different saves" kept_versions_differ

# --- A burst of saves, then all of them encrypted at once ------------------------
# As a mail client saves a batch of attachments: 40 documents and 4 test files at
# once. Every test file leaves Downloads and every document gets its snapshot; then
# all 40 are overwritten in place with noise at once, as file-encrypting malware
# does, and every one is rolled back.
burst="$out/burst"
mkdir -p "$burst"
for i in $(seq -w 1 40); do
  yes "minutes of meeting $i, action items" | head -c $((3000 + 500 * 10#$i)) >"$burst/minutes$i.txt"
done
for i in 1 2 3 4; do
  printf '%sEICAR%s\r\n' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' '-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$burst/burst-test$i.com"
done
cp "$burst"/* "$downloads/"
burst_tests_gone() { ! ls "$downloads"/burst-test*.com >/dev/null 2>&1; }
check "all 4 test files saved in a burst of 44 leave Downloads" wait_for 30 burst_tests_gone
sleep 2
click_in_window 632 382  # the restart card the threats raised: "Close"
burst_snapshots() { [ "$(ls "$data/Snapshots/"*_downloads_minutes*.txt~*.snapshot 2>/dev/null | wc -l)" -ge 40 ]; }
check "all 40 documents of the burst get their snapshots" wait_for 30 burst_snapshots
sleep 1
for f in "$burst"/minutes*.txt; do
  dd if=/dev/urandom of="$downloads/${f##*/}" bs="$(stat -c %s "$f")" count=1 conv=notrunc 2>/dev/null
done
burst_restored() { for f in "$burst"/minutes*.txt; do cmp -s "$f" "$downloads/${f##*/}" || return 1; done; }
check "all 40 documents overwritten with noise at once are rolled back" wait_for 60 burst_restored

# --- Downloads swapped for a link between a change and its scan ----------------
# What a program of the user's can try against an elevated run: let two files be seen,
# then make the folder on their way a link to a folder of somebody else's, whose files
# by the same names are a packed program and a file that scores as a threat.
vendor="$WINEPREFIX/drive_c/Vendor"
mkdir -p "$vendor"
yes 'ledger line' | head -c 20000 >"$downloads/ledger.txt"
ledger_snapshot() { ls "$data/Snapshots/"*_downloads_ledger.txt~*.snapshot 2>/dev/null | head -n 1; }
has_ledger_snapshot() { test -n "$(ledger_snapshot)"; }
check "a ledger in Downloads gets its snapshot" wait_for 30 has_ledger_snapshot
sleep 1
head -c 20000 /dev/urandom >"$vendor/ledger.txt"
# The industry's test file, from pieces, so that this script does not hold it whole.
printf '%sEICAR%s\r\n' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' '-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$vendor/swapped.com"
cp "$vendor/ledger.txt" "$out/vendor-ledger.orig"
cp "$vendor/swapped.com" "$out/vendor-swapped.orig"
cp "$out/vendor-swapped.orig" "$downloads/swapped.com"
printf 'one more line\r\n' >>"$downloads/ledger.txt"
mv "$downloads" "$downloads.before"
ln -s "$vendor" "$downloads"
user_downloads='C:\\users\\'"$(id -un)"'\\Downloads'
check "a rollback through the swapped folder is refused" wait_for 30 logged "$out/windowed.log" \
  "[ROLLBACK] Refused, the file's path now leads elsewhere (a link): $user_downloads"'\\ledger.txt'
check "a quarantine through the swapped folder is refused" wait_for 30 logged "$out/windowed.log" \
  "[QUARANTINE] Failed: $user_downloads"'\\swapped.com'
sleep 2
check "the packed file behind the link is unchanged byte for byte" cmp -s "$vendor/ledger.txt" "$out/vendor-ledger.orig"
check "the threat-like file behind the link is still there, unchanged" cmp -s "$vendor/swapped.com" "$out/vendor-swapped.orig"
check "nothing behind the link went into the quarantine folder" test ! -e "$data/Quarantine/swapped.com"
rm "$downloads"
rm -f "$downloads.before/swapped.com"
mv "$downloads.before" "$downloads"

# True when the pixel is the window's bare background: the overlay hides the dashboard.
background_at() {
  local r g b
  IFS=, read -r r g b <<<"$(pixel_in_window "$1" "$2")"
  [ "${r:-255}" -lt 30 ] && [ "${g:-255}" -lt 30 ] && [ "${b:-255}" -lt 34 ]
}
# Sub-folders of Downloads the program cannot list, and a test file in one that sorts
# after them (Wine lists a folder sorted by name, as NTFS does); the watch looks at
# Downloads itself only, so only the Quick Scan's walk can find what is below it.
# - b-deep: folders with 240-character names, deeper than the host takes: Wine lists
#   the first 16 levels (past MAX_PATH from the second on) and fails on the 17th, whose
#   Unix path passes 4096 bytes. A file on the third level is judged on the way.
# - a-locked: a Unix folder of mode 000, which nobody but root can list.
deep_name=$(printf 'n%.0s' $(seq 1 240))
mkdir -p "$downloads/b-deep"
(
  cd "$downloads/b-deep" || exit 1
  for level in $(seq 1 18); do
    mkdir "$deep_name" && cd "$deep_name" || exit 1
    [ "$level" = 3 ] && printf 'z' >deep.pdf.exe
  done
)
locked="$downloads/a-locked"
mkdir -p "$locked" "$downloads/c-after"
printf 'meeting at ten\r\n' >"$locked/inside.txt"
chmod 000 "$locked"
printf '%sEICAR%s\r\n' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' '-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$downloads/c-after/walk-test.com"
skipped_folder() {  # skipped_folder LOG PATH: the path as the log writes it, its start is enough
  grep -aF 'OutputDebugStringA "[SCAN] Folder skipped, it cannot be listed (' "$1" | grep -qF "$2"
}

check "the Quick Scan button is drawn ($(pixel_in_window 885 127))" not background_at 885 127
click_in_window 885 127  # "Quick Scan"
sleep 1.5
import -window root "$out/scan-overlay.png"
sleep 1.5
check "Quick Scan shows the overlay over the dashboard ($(pixel_in_window 885 127))" background_at 885 127
check "Quick Scan ends with its completion line" \
  wait_for 60 logged "$out/windowed.log" "Quick Scan Complete. System Clean."
sleep 3
import -window root "$out/scan-complete.png"
check "the scan wrote telemetry.txt with files scanned ($(head -c 60 "$data/telemetry.txt" 2>/dev/null))" \
  grep -qE '^scanned=[1-9]' "$data/telemetry.txt"
click_in_window 1056 32  # the overlay's close button
sleep 2
import -window root "$out/after-scan.png"
check "closing the overlay brings the dashboard back ($(pixel_in_window 885 127))" \
  not background_at 885 127
click_in_window 632 382  # the restart card the quarantine below raised
sleep 1
check "the Quick Scan names the folder deeper than the host takes" \
  skipped_folder "$out/windowed.log" 'Downloads\\b-deep\\'
if [ "$(id -u)" -ne 0 ]; then
  check "the Quick Scan names the folder of mode 000" skipped_folder "$out/windowed.log" 'Downloads\\a-locked"'
else
  echo "     (run as root, which lists a folder of mode 000 like any other: the /background run below checks it)"
fi
check "the walk went on past them: the test file after them is quarantined" \
  wait_for 30 test -f "$data/Quarantine/walk-test.com"
check "it has left its folder" test ! -e "$downloads/c-after/walk-test.com"
check "a file in a folder past MAX_PATH was judged" grep -qaF 'deep.pdf.exe' "$data/scan-index.dat"

# --- One taskbar identity: the Start-menu shortcut of a normal start ----------
# Under Wine every run is elevated: it keeps the all-users shortcut and leaves the
# user's own Start menu, where any program of the user's could plant a link, alone.
start_link="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kestrune AV.lnk"
user_start_link="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kestrune AV.lnk"
exe_windows=$(winepath -w "$exe" 2>/dev/null)
check "the all-users Start-menu programs folder holds Kestrune AV.lnk" test -s "$start_link"
check "the elevated run wrote nothing into the user's own Start menu" test ! -e "$user_start_link"
check "the shortcut points at the running program ($exe_windows)" \
  bash -c 'strings "$1" | grep -qixF "$2"' _ "$start_link" "$exe_windows"

# --- The VPN panel: its screen, random spots, and Back -------------------------
click_in_window 885 343  # "VPN"
sleep 1.5
import -window root "$out/vpn-panel.png"
# Right of the panel, where the dashboard draws its Quick Scan button.
check "the VPN button opens the panel in place of the dashboard ($(pixel_in_window 997 127))" background_at 997 127
spot_shot() { import -window root "$out/spot.png"; convert "$out/spot.png" -crop 600x22+236+384 +repage "$out/spot-$1.png"; }
spot_shot 0
repeats=0
changes=0
for press in 1 2 3 4 5 6; do
  click_in_window 545 272  # "Random spot"
  sleep 0.8
  spot_shot "$press"
  diff=$(compare -metric AE "$out/spot-$((press - 1)).png" "$out/spot-$press.png" null: 2>&1 || true)
  if [ "${diff%% *}" = 0 ]; then repeats=$((repeats + 1)); else changes=$((changes + 1)); fi
done
import -window root "$out/vpn-spot.png"
check "six Random spot presses never show the same city twice in a row ($changes changes)" test "$repeats" -eq 0
click_in_window 545 480  # "Back"
sleep 1.5
check "Back returns to the dashboard ($(pixel_in_window 997 127))" not background_at 997 127

# --- A threat in Downloads is isolated; a reviewed file goes to one decision ---
quarantine="$data/Quarantine"
# Another program of the same name, started from another folder with other bytes:
# the threats below share its name but not its file, so it must keep running.
mkdir -p "$WINEPREFIX/drive_c/Tools"
cp "$root/build/win/tests/kav_sleeper.exe" "$WINEPREFIX/drive_c/Tools/keylog-miner.exe"
(wine 'C:\Tools\keylog-miner.exe' >/dev/null 2>&1 &)
same_named_running() { pgrep -f 'Tools.keylog-miner[.]exe' >/dev/null; }
check "a same-named program from another folder runs" wait_for 20 same_named_running
stored_count() { ls "$quarantine" 2>/dev/null | grep -c '^keylog-miner\.exe\(\.[0-9.]*\)\?$'; }
stored_are() { test "$(stored_count)" -eq "$1"; }
for n in 1 2 3; do
  printf 'MZ threat number %s\r\n' "$n" >"$out/threat-$n.exe"
  cp "$out/threat-$n.exe" "$downloads/keylog-miner.exe"
  check "threat $n is moved into the quarantine folder" wait_for 30 stored_are "$n"
  check "threat $n has left Downloads" wait_for 10 test ! -e "$downloads/keylog-miner.exe"
done
check "the first threat is stored byte for byte" cmp -s "$quarantine/keylog-miner.exe" "$out/threat-1.exe"
check "the same-named program from another folder keeps running" same_named_running
check "its sidecar names where it came from" test "$(od -An -c "$quarantine/keylog-miner.exe.log" | tr -d ' \n')" = \
  'original=C:\users\'"$(id -un)"'\Downloads\keylog-miner.exe\r\nreason=heuristic-disinfect\r\n'
kept=0
for n in 1 2 3; do
  for f in "$quarantine"/keylog-miner.exe*; do
    case "$f" in *.log) continue ;; esac
    cmp -s "$f" "$out/threat-$n.exe" && kept=$((kept + 1))
  done
done
check "all three same-named threats are kept ($kept)" test "$kept" -eq 3
# The industry's test file, assembled here so that this script does not hold it whole.
test_head='X5O!P%@AP[4\PZX54(P^)7CC)7}$'
test_tail='-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'
test_file_line="[AI] Manager taking over: Test file score=10 (EICAR anti-malware test file, harmless by design)"
named_before=$(count_logged "$out/windowed.log" "$test_file_line")  # the Quick Scan's copy was one
named_again() { [ "$(count_logged "$out/windowed.log" "$test_file_line")" -gt "$named_before" ]; }
printf '%sEICAR%s\r\n' "$test_head" "$test_tail" >"$downloads/eicar.com"
check "the anti-malware test file is named as such" wait_for 30 named_again
check "the test file is moved into the quarantine folder" wait_for 30 test -f "$quarantine/eicar.com"
check "the test file has left Downloads" wait_for 10 test ! -e "$downloads/eicar.com"
sleep 2
import -window root "$out/restart-card.png"
click_in_window 632 382  # the restart card's "Close"
sleep 1

# --- The quarantine screen: a threat from Downloads is put back with Restore ----
# Its own threat, so that it is the newest entry: the screen's first row.
printf 'MZ payroll threat %s\r\n' "$$" >"$out/qscreen-threat.exe"
cp "$out/qscreen-threat.exe" "$downloads/payroll-keylog-miner.exe"
check "the screen's threat is moved into the quarantine folder" \
  wait_for 30 test -f "$quarantine/payroll-keylog-miner.exe" -a -f "$quarantine/payroll-keylog-miner.exe.log"
check "the screen's threat has left Downloads" wait_for 10 test ! -e "$downloads/payroll-keylog-miner.exe"
sleep 2
click_in_window 632 382  # the restart card it raised: "Close"
sleep 1
click_in_window 123 527  # the rail's "Quarantined"
sleep 2
import -window root "$out/quarantine-screen.png"
check "Quarantined opens its screen in place of the dashboard ($(pixel_in_window 997 127))" background_at 997 127
# The first row's "Restore" takes the hovered buttons' blue under the pointer, which
# a disabled button (a row without its origin) would not.
hovered_button_at() {
  local r g b
  IFS=, read -r r g b <<<"$(pixel_in_window "$1" "$2")"
  [ "${b:-0}" -gt 150 ] && [ "${r:-255}" -lt 80 ]
}
xdotool mousemove --window "$(window_id)" 222 289
sleep 1
check "the newest row's Restore is enabled under the pointer ($(pixel_in_window 167 289))" hovered_button_at 167 289
click_in_window 222 289  # the first (newest) row's "Restore"
restored="$downloads/payroll-keylog-miner.exe"
check "Restore puts the file back where it came from" wait_for 20 test -f "$restored"
check "the restored file is byte for byte the one isolated" cmp -s "$restored" "$out/qscreen-threat.exe"
check "its stored file and sidecar have left the quarantine folder" \
  test ! -e "$quarantine/payroll-keylog-miner.exe" -a ! -e "$quarantine/payroll-keylog-miner.exe.log"
check "Restore trusts it: its hash is in safe-hashes.txt" \
  grep -qi "$(sha256sum "$out/qscreen-threat.exe" | cut -c1-64)" "$data/safe-hashes.txt"
check "Restore logs the line of a kept file" logged "$out/windowed.log" \
  '[DISINFECT] Restored C:\\users\\'"$(id -un)"'\\Downloads\\payroll-keylog-miner.exe'
check "the other stored files stay" test -f "$quarantine/keylog-miner.exe" -a -f "$quarantine/eicar.com"
sleep 5
check "the restored file is not isolated again" cmp -s "$restored" "$out/qscreen-threat.exe"
import -window root "$out/quarantine-restored.png"
click_in_window 550 543  # "Back"
sleep 1.5
check "Back returns to the dashboard ($(pixel_in_window 997 127))" not background_at 997 127
rm -f "$restored"

# A reviewed file, sent to quarantine by hand, comes back on "No" and is trusted.
dialog() { xdotool search --onlyvisible --name 'Delete or keep' 2>/dev/null | head -n 1; }
has_dialog() { test -n "$(dialog)"; }
answer_dialog() {  # answer_dialog yes|no
  local asked=$SECONDS
  wait_for 90 has_dialog || return 1
  echo "     (the question came after $((SECONDS - asked)) s)"
  import -window root "$out/decision-$1.png"
  # Yes holds the focus when the box opens; Tab moves it to No; the space bar presses
  # the focused button. A box that did not take the keys yet is given them again.
  local id attempt
  for attempt in 1 2 3 4 5; do
    id=$(dialog)
    [ -n "$id" ] || return 0
    xdotool windowactivate --sync "$id" 2>/dev/null
    xdotool windowfocus --sync "$id" 2>/dev/null
    sleep 0.5
    # Only once: a second Tab would bring the focus back to Yes.
    if [ "$1" = no ] && [ "$attempt" = 1 ]; then xdotool key Tab; sleep 0.3; fi
    xdotool key space
    sleep 2
  done
  ! has_dialog
}
printf 'x' >"$downloads/statement.pdf.exe"
reviewed() { grep -aF 'OutputDebugStringA "[HEURISTIC] Heuristic review score=5' "$out/windowed.log" | grep -qF "$1"; }
check "the reviewed file gets its review line" wait_for 30 reviewed statement.pdf.exe
click_in_window 885 226  # "Quarantine target"
check "Quarantine target stores the reviewed file" wait_for 20 test -e "$quarantine/statement.pdf.exe"
check "the Delete-or-keep question comes, answered No" answer_dialog no
check "No puts the file back" wait_for 60 test -e "$downloads/statement.pdf.exe"
check "No trusts it: its hash is in safe-hashes.txt" wait_for 10 grep -qi "$(sha256sum "$downloads/statement.pdf.exe" | cut -c1-64)" \
  "$data/safe-hashes.txt"
check "No logs the keep line" logged "$out/windowed.log" "[AI] User chose KEEP ALL for 1 file(s)"
# The restored file keeps its stamp, so it is not scanned again; another reviewed
# file is the next target.
printf 'y' >"$downloads/receipt.pdf.exe"
check "a second reviewed file gets its review line" wait_for 30 reviewed receipt.pdf.exe
click_in_window 885 226  # "Quarantine target"
check "the second request stores that file" wait_for 20 test -e "$quarantine/receipt.pdf.exe"
check "the question comes again, answered Yes" answer_dialog yes
check "Yes deletes the stored file" wait_for 20 test ! -e "$quarantine/receipt.pdf.exe"
check "Yes deletes its sidecar" test ! -e "$quarantine/receipt.pdf.exe.log"
check "Yes leaves the earlier kept file alone" test -e "$downloads/statement.pdf.exe"
check "Yes logs the delete line" wait_for 10 logged "$out/windowed.log" "[AI] User chose DELETE ALL for 1 file(s)"
sleep 1
click_in_window 632 382  # close the restart card again

# --- An autostart entry found by the Quick Scan; the disinfection pass after it ---
user=$(id -un)
appdata="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/kav-e2e"
mkdir -p "$appdata"
printf 'MZ spy setup\r\n' >"$appdata/spysetup-xmrig.exe"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
wine reg add "$run_key" /v KavE2ESpy /t REG_SZ /f \
  /d "\"C:\\users\\$user\\AppData\\Roaming\\kav-e2e\\spysetup-xmrig.exe\" /quiet" >/dev/null 2>&1
value_there() { wine reg query "$run_key" /v KavE2ESpy >/dev/null 2>&1; }
check "the Run value is in place before the scan" value_there
scans_done() { test "$(count_logged "$out/windowed.log" "Quick Scan Complete. System Clean.")" -ge 2; }
scan_start=$SECONDS
click_in_window 885 127  # "Quick Scan"
check "the Quick Scan lists the Run value" wait_for 60 logged "$out/windowed.log" "[REGISTRY] HKCU Run 'KavE2ESpy' -> "
check "the Quick Scan ends within two minutes" wait_for 120 scans_done
echo "     (the scan took $((SECONDS - scan_start)) s)"
check "the program the value starts is quarantined" wait_for 20 test -e "$quarantine/spysetup-xmrig.exe"
check "it has left AppData" test ! -e "$appdata/spysetup-xmrig.exe"
check "its Run value is removed" wait_for 20 not value_there
if wait_for 20 has_dialog; then answer_dialog yes >/dev/null; fi
sleep 2
import -window root "$out/run-key-scan.png"
click_in_window 1056 32  # the overlay's close button
sleep 1
click_in_window 632 382  # the restart card's "Close"
sleep 1
click_in_window 885 418  # "Run disinfection"
check "Run disinfection ends with nothing new contained" \
  wait_for 120 logged "$out/windowed.log" "[DISINFECT] Pass finished. New contains this run: 0"
sleep 1
import -window root "$out/disinfection.png"
check "no step failed with a fault line" test "$(count_logged "$out/windowed.log" "[FAULT] ")" -eq 0
click_in_window 632 382  # the restart card the pass raises

start=$SECONDS
timeout 20 wine "$exe" >"$out/second.log" 2>&1
rc=$?
check "a second start exits with code 0 ($rc)" test "$rc" -eq 0
check "a second start ends within a few seconds" test $((SECONDS - start)) -le 5
check "a second start logs nothing" test "$(count_logged "$out/second.log" "[")" -eq 0
check "the first instance still shows its window" visible_window

xdotool windowactivate --sync "$(window_id)" key alt+F4
sleep 1.5
check "Alt+F4 hides the window" bash -c '! xdotool search --onlyvisible --name "^Kestrune AV$" >/dev/null 2>&1'
check "the program keeps running hidden" running
check "hiding logs the tray line" logged "$out/windowed.log" "[TRAY] Window hidden. Low-power watch mode."
check "the tray icon sits in the notification area" test -n "$(tray_spot)"
click_tray 1
check "a click on the tray icon shows the window again" wait_for 5 visible_window
click_in_window 1079 -10  # the title bar's close box
sleep 1.5
check "the close box hides the window" bash -c '! xdotool search --onlyvisible --name "^Kestrune AV$" >/dev/null 2>&1'
check "closing logs the tray line again" test "$(count_logged "$out/windowed.log" "[TRAY] Window hidden.")" -eq 2
check "the program still runs after the close box" running
spot=$(tray_spot)
click_tray 3
import -window root "$out/tray-menu.png"
# The menu opens above the icon; its last item, Exit, sits just above the cursor.
[ -n "$spot" ] && set -- $spot && xdotool mousemove $(($1 + 30)) $(($2 - 26)) click 1
check "Exit ends the process" wait_for 15 test -f "$out/windowed.rc"
check "Exit ends with code 0 ($(cat "$out/windowed.rc" 2>/dev/null))" test "$(cat "$out/windowed.rc" 2>/dev/null)" = 0
check "Exit leaves the token PERMITTED_CLOSE" test "$(cat "$data/user_shutdown.token" 2>/dev/null)" = PERMITTED_CLOSE
check "the windowed run logged no fault" test "$(count_logged "$out/windowed.log" "[FAULT] ")" -eq 0

(wine "$exe" >"$out/accepted.log" 2>&1 &)
check "a start with accepted terms shows the window" wait_for 60 visible_window
sleep 3
import -window root "$out/dashboard-again.png"
check "a start with accepted terms goes straight to the dashboard" \
  test "$(white_share "$out/dashboard-again.png")" -ge 100

wineserver -k
wineserver -w 2>/dev/null

# --- A program that squats the single-instance name does not stop protection ---
(wine "$root/build/win/tests/kav_mutex_squatter.exe" >/dev/null 2>&1 &)
sleep 3
(wine "$exe" >"$out/squatted.log" 2>&1 &)
check "with the instance name squatted the dashboard still opens" wait_for 60 visible_window
check "the squatted name is reported" logged "$out/squatted.log" \
  "[SYSTEM] Another program holds the single-instance name; no running instance of Kestrune answers, so this one starts."
sleep 2
import -window root "$out/squatted.png"
check "it opens on the dashboard ($(white_share "$out/squatted.png") white)" \
  test "$(white_share "$out/squatted.png")" -ge 100
check "the squatter still runs beside it" pgrep -f 'kav_mutex_squatter[.]exe' >/dev/null

wineserver -k
wineserver -w 2>/dev/null
# Run as an account that cannot read a folder of mode 000: root without its power to
# pass over file modes (it still owns everything else here).
as_account=()
if [ "$(id -u)" -eq 0 ] && setpriv --bounding-set -dac_override,-dac_read_search true 2>/dev/null; then
  as_account=(setpriv --bounding-set -dac_override,-dac_read_search)
fi
("${as_account[@]}" wine "$exe" /background >"$out/background.log" 2>&1 &)
check "/background logs the background line" \
  wait_for 60 logged "$out/background.log" "[STARTUP] Background protection on. Silent scan started."
check "/background logs the engine line" \
  wait_for 10 logged "$out/background.log" "[SYSTEM] Kestrune 2.0 heuristic engine active (no signatures)."
check "/background runs its silent scan to the end" \
  wait_for 60 logged "$out/background.log" "Quick Scan Complete. System Clean."
if [ "$(id -u)" -ne 0 ] || [ "${#as_account[@]}" -gt 0 ]; then
  check "its walk names the folder of mode 000 it could not list" \
    skipped_folder "$out/background.log" 'Downloads\\a-locked"'
else
  echo "     (root that cannot drop its power over file modes: a folder of mode 000 is listed)"
fi
sleep 2
check "/background shows no window" bash -c '! xdotool search --onlyvisible --name "^Kestrune AV$" >/dev/null 2>&1'
import -window root "$out/background.png"

# --- The installer: silent install, a start of the installed program, silent uninstall ---
wineserver -k
wineserver -w 2>/dev/null
setup="$root/build/win/KestruneAV-Setup.exe"
installed="$WINEPREFIX/drive_c/Program Files/Kestrune AV"
user_home="$WINEPREFIX/drive_c/users/$(id -un)"
start_menu_link="$user_home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kestrune AV.lnk"
desktop_link="$user_home/Desktop/Kestrune AV.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KestruneAV'
check "the build made the installer" test -s "$setup"
# The data folder of the runs above waits aside: the installer makes the folder itself.
mv "$data" "$out/data-kept"
wine "$setup" /S
check "a silent install puts both programs under Program Files" \
  wait_for 30 test -f "$installed/KestruneAV.exe" -a -f "$installed/KestruneScan.exe" -a -f "$installed/uninstall.exe"
# Made with its access list in one call (CreateDirectoryW with the descriptor); Wine
# keeps no access lists, so only that the call succeeded shows here.
check "it makes the data folder before the program ever ran" test -d "$data" -a ! -L "$data"
check "it makes the Start-menu and desktop shortcuts" test -s "$start_menu_link" -a -s "$desktop_link"
entry=$(wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
check "Apps & features lists it with name, version, publisher and uninstall string" \
  bash -c 'grep -q "DisplayName *REG_SZ *Kestrune AV" <<<"$1" && grep -q "DisplayVersion *REG_SZ *2.0.0" <<<"$1" &&
           grep -q "Publisher *REG_SZ *Kestrune" <<<"$1" && grep -qF "\"C:\\Program Files\\Kestrune AV\\uninstall.exe\"" <<<"$1"' _ "$entry"
# Explorer's "Scan with Kestrune AV" on files and on folders: caption, icon, and a
# command that runs the installed scanner by its full path on the quoted selection.
scan_command='"C:\Program Files\Kestrune AV\KestruneScan.exe" --pause "%1"'
for verb_key in 'HKLM\Software\Classes\*\shell\KestruneScan' 'HKLM\Software\Classes\Directory\shell\KestruneScan'; do
  verb=$(wine reg query "$verb_key" /s 2>/dev/null | tr -d '\r')
  check "the install registers the Explorer verb under $verb_key" \
    bash -c 'grep -qxF "    (Default)    REG_SZ    Scan with Kestrune AV" <<<"$1" &&
             grep -qxF "    Icon    REG_SZ    C:\Program Files\Kestrune AV\KestruneAV.exe,0" <<<"$1" &&
             grep -A1 -xF "$2\\command" <<<"$1" | grep -qxF "    (Default)    REG_SZ    $3"' \
    _ "$verb" "HKEY_LOCAL_MACHINE${verb_key#HKLM}" "$scan_command"
done
# The registered command lines as Explorer runs them, on a file and on a folder with
# spaces in their names: split as Windows splits them (a quoted part is one
# argument, backslashes stay), %1 replaced by the selection.
verb_dir="$WINEPREFIX/drive_c/kav verb/Q3 report"
mkdir -p "$verb_dir"
printf '%s%s%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' 'EICAR-STANDARD-ANTIVIRUS-' 'TEST-FILE!$H+H*' >"$verb_dir/test file.com"
printf 'meeting at ten\r\n' >"$verb_dir/notes.txt"
verb_words() {  # verb_words VERB-KEY WINDOWS-PATH: the words of the key's command, one a line
  wine reg query "$1\\command" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p' |
    python3 -c 'import shlex, sys; print("\n".join(w.replace("%1", sys.argv[1]) for w in shlex.split(sys.stdin.read())))' "$2"
}
# run_verb VERB-KEY WINDOWS-PATH [REDIRECT]: the command in a terminal of its own, as
# the console window Explorer gives it; REDIRECT sends its output to a file there.
run_verb() {
  local words=() word quoted
  while IFS= read -r word; do words+=("$word"); done < <(verb_words "$1" "$2")
  printf -v quoted '%q ' wine "${words[@]}"
  # A wide terminal, so that no report line is wrapped.
  SHELL=/bin/bash WINEDEBUG=-all timeout 120 script -qefc "stty cols 400; $quoted${3:+ >$(printf '%q' "$3")}" /dev/null
}
# What the terminal showed, without carriage returns and Wine's cursor sequences
# (its tabs are spaces there).
plain_text() { tr -d '\r' <"$1" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g'; }
# Its keys come through a pipe that stays open: the window waits until a key is sent.
rm -f "$out/verb-keys"
mkfifo "$out/verb-keys"
run_verb 'HKLM\Software\Classes\*\shell\KestruneScan' 'C:\kav verb\Q3 report\test file.com' \
  <"$out/verb-keys" >"$out/verb-file.txt" 2>&1 &
verb_pid=$!
exec {verb_keys}>"$out/verb-keys"
verb_window_asks() {
  plain_text "$out/verb-file.txt" | grep -qx "Scanned 1 files: 1 quarantine, 0 warning, 0 review, 0 none; 0 unreadable." &&
    plain_text "$out/verb-file.txt" | tail -n 1 | grep -qx "Press any key to close this window\."
}
check "the verb's console window ends with the summary and the question for a key" wait_for 60 verb_window_asks
verb_open() { kill -0 "$verb_pid" 2>/dev/null; }
sleep 3
check "it stays open until a key is pressed" verb_open
printf 'x' >&"$verb_keys"
wait_for 30 not verb_open
wait "$verb_pid"
rc=$?
plain_text "$out/verb-file.txt" >"$out/verb-file.lf.txt"
check "a key closes it, with the scanner's exit code ($rc)" test "$rc" -eq 1
check "the verb scanned the selected file, a name with a space" \
  grep -qE '^quarantine +10 .* C:\\kav verb\\Q3 report\\test file\.com$' "$out/verb-file.lf.txt"
check "it only reported: the file is where it was" test -s "$verb_dir/test file.com"
# On a folder, with the output sent to a file: nobody can press a key there, so
# --pause must not wait (the pipe of keys stays open and silent).
run_verb 'HKLM\Software\Classes\Directory\shell\KestruneScan' 'C:\kav verb\Q3 report' "$out/verb-folder.txt" \
  <"$out/verb-keys" >/dev/null 2>&1
rc=$?
exec {verb_keys}>&-
check "on a folder with its output redirected, --pause does not wait ($rc)" \
  bash -c 'test "$1" -eq 1 && tr -d "\r" <"$2" | tail -n 1 |
           grep -qx "Scanned 2 files: 1 quarantine, 0 warning, 0 review, 1 none; 0 unreadable." && ! grep -q "Press any key" "$2"' \
  _ "$rc" "$out/verb-folder.txt"
(wine "C:\\Program Files\\Kestrune AV\\KestruneAV.exe" /background >"$out/installed.log" 2>&1 &)
check "the installed program starts" \
  wait_for 60 logged "$out/installed.log" "[SYSTEM] Kestrune 2.0 heuristic engine active (no signatures)."
run_value=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v KestruneAV 2>/dev/null | tr -d '\r')
check "its logon start names the installed program" grep -qF '"C:\Program Files\Kestrune AV\KestruneAV.exe" /background' <<<"$run_value"
installed_running() { pgrep -f "Kestrune A[V].KestruneAV[.]exe" >/dev/null; }
check "the installed program is running before the uninstall" installed_running
printf 'MZ' >"$quarantine/held.bin"  # in the Quarantine folder the program made at its start
wine "$installed/uninstall.exe" /S
check "a silent uninstall ends the running program" wait_for 30 not installed_running
check "it removes the programs and their folder" wait_for 30 test ! -e "$installed"
check "it removes both shortcuts" test ! -e "$start_menu_link" -a ! -e "$desktop_link"
check "it removes the logon start" not bash -c 'wine reg query "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run" /v KestruneAV >/dev/null 2>&1'
check "it removes the Apps & features entry" not bash -c 'wine reg query "$1" >/dev/null 2>&1' _ "$uninstall_key"
for verb_key in 'HKLM\Software\Classes\*\shell\KestruneScan' 'HKLM\Software\Classes\Directory\shell\KestruneScan'; do
  check "it removes the Explorer verb under $verb_key" not bash -c 'wine reg query "$1" >/dev/null 2>&1' _ "$verb_key"
done
check "it keeps the data folder with the quarantine" test -f "$quarantine/held.bin"
wineserver -k
wineserver -w 2>/dev/null

# A second install and an uninstall that removes the data, with links planted in the
# data folder: to a folder outside (Wine shows a Unix symbolic link to a folder as a
# reparse point, as Windows shows a junction) and to a file outside.
wine "$setup" /S
check "a second install moves the earlier data folder aside and makes a fresh one" \
  wait_for 30 bash -c 'test -d "$1" -a ! -e "$1/Quarantine" && ls "$1".moved-*/Quarantine/held.bin >/dev/null 2>&1' _ "$data"
local_data="$user_home/AppData/Local/KestruneAV"
mkdir -p "$out/outside/inner" "$quarantine" "$local_data/Snapshots"
printf 'not ours\r\n' >"$out/outside/inner/notes.txt"
printf 'not ours either\r\n' >"$out/outside-file.txt"
cp "$out/outside/inner/notes.txt" "$out/notes.expected"
cp "$out/outside-file.txt" "$out/outside-file.expected"
printf 'MZ' >"$quarantine/held.bin"
printf 'kept' >"$data/scan-index.dat"
chmod a-w "$data/scan-index.dat"  # read-only: still removed
printf 'snapshot' >"$local_data/Snapshots/one.txt"
ln -s "$out/outside" "$quarantine/junction"
ln -s "$out/outside-file.txt" "$data/filelink"
wine "$installed/uninstall.exe" /S /REMOVEDATA
check "an uninstall with /REMOVEDATA removes the programs" wait_for 30 test ! -e "$installed"
# The uninstaller runs on from a copy of itself; the local folder is the last it removes.
check "it removes the user's local data folder" wait_for 30 test ! -e "$local_data"
# Windows removes a link as itself; Wine cannot (deleting or renaming a Unix link
# reaches what it points to), so there the two links, and the folders holding them,
# are left and nothing else.
left=$(find "$data" 2>/dev/null | sort | tr '\n' ' ')
check "it removes the ProgramData data folder, a link at most left as it is" \
  bash -c 'test -z "$1" -o "$1" = "$2"' _ "$left" "$(printf '%s\n' "$data" "$data/filelink" "$quarantine" "$quarantine/junction" | sort | tr '\n' ' ')"
check "the folder a link pointed to keeps its file, byte for byte" cmp -s "$out/outside/inner/notes.txt" "$out/notes.expected"
check "the file a link pointed to keeps its bytes" cmp -s "$out/outside-file.txt" "$out/outside-file.expected"
# Installed in a folder every account may change, the verb would have every account
# run whatever scanner one of them put there: it is not registered then.
elsewhere="$WINEPREFIX/drive_c/users/Public/Kestrune"
wine "$setup" /S '/D=C:\users\Public\Kestrune'
check "an install outside Program Files puts the programs there" \
  wait_for 30 test -f "$elsewhere/KestruneScan.exe" -a -f "$elsewhere/uninstall.exe"
check "and registers no Explorer verb" \
  not bash -c 'wine reg query "HKLM\\Software\\Classes\\*\\shell\\KestruneScan" >/dev/null 2>&1 ||
               wine reg query "HKLM\\Software\\Classes\\Directory\\shell\\KestruneScan" >/dev/null 2>&1'
wine "$elsewhere/uninstall.exe" /S
check "its uninstall removes the programs" wait_for 30 test ! -e "$elsewhere"
wineserver -k
wineserver -w 2>/dev/null
rm -rf "$data" "$data".moved-*
mv "$out/data-kept" "$data"

# --- A link planted in the data folder is refused ---------------------------------
# Wine shows a Unix symbolic link to a folder as a reparse point, as Windows shows a junction.
mv "$data/Snapshots" "$out/snapshots-kept"
mkdir -p "$out/link-target"
ln -s "$out/link-target" "$data/Snapshots"
(wine "$exe" /background >"$out/linked.log" 2>&1 &)
check "a Snapshots folder that is a link is refused" wait_for 60 logged "$out/linked.log" \
  '[SECURITY] Folder refused, it is a link (junction or symbolic link): C:\\ProgramData\\KestruneAV\\Snapshots'
check "the rest of the data folder is still used" wait_for 30 logged "$out/linked.log" \
  '[SYSTEM] Detection core online. Quarantine=C:\\ProgramData\\KestruneAV\\Quarantine'
wineserver -k
wineserver -w 2>/dev/null
check "nothing was written through the link" test -z "$(ls -A "$out/link-target")"
rm "$data/Snapshots"
mv "$out/snapshots-kept" "$data/Snapshots"

# --- tools/run.sh with a home folder of somebody's: the first run a person tries ---
# The README's first command, on the program built above, in a prefix of its own,
# with no display, under a pseudo-terminal that takes Ctrl+C as a person's would.
run_home="$out/run-home"
run_prefix="$out/run-prefix"
run_data="$run_prefix/drive_c/ProgramData/KestruneAV"
run_user=$(id -un)
run_profile="$run_prefix/drive_c/users/$run_user"
# A home with its own Downloads (Wine links the profile's Downloads there, and the
# rest of the shell folders to the home itself), a test file in it and a text file.
mkdir -p "$run_home/Downloads"
printf '%sEICAR%s\r\n' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' '-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$run_home/Downloads/sample.com"
yes 'household budget, do not share' | head -c 6000 >"$run_home/budget.txt"
cp -a "$run_home" "$out/run-home.orig"
start_run() {  # start_run NAME: tools/run.sh in the background, its terminal in $out/NAME.log, keys through fd 7
  rm -f "$out/$1.keys" "$out/$1.rc"
  mkfifo "$out/$1.keys"
  (
    unset DISPLAY
    HOME="$run_home" KAV_SKIP_BUILD=1 KAV_RUN_PREFIX="$run_prefix" \
      script -qfec "bash $(printf %q "$root/tools/run.sh")" "$out/$1.log" <"$out/$1.keys" >/dev/null 2>&1
    echo $? >"$out/$1.rc"
  ) &
  exec 7>"$out/$1.keys"
}
shows() { tr -d '\r' 2>/dev/null <"$out/$1.log" | grep -qxF -- "$2"; }       # shows NAME LINE: the whole line on the terminal
shows_start() { tr -d '\r' 2>/dev/null <"$out/$1.log" | grep -qF -- "$2"; }  # the start of a line is enough
shell_folders_own() {
  local f
  for f in Desktop Documents Downloads Music Pictures Videos AppData/Roaming/Microsoft/Windows/Templates; do
    [ -d "$run_profile/$f" ] && [ ! -L "$run_profile/$f" ] || { echo "     ($f is not a folder of the prefix)"; return 1; }
  done
}
home_untouched() { diff -r "$out/run-home.orig" "$run_home" >"$out/run-home.diff" 2>&1; }
# The program runs from its copy in the prefix; the one of this prefix is asked for.
run_program_running() {
  local pid
  for pid in $(pgrep -f 'KestruneBuild.KestruneAV[.]exe'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$run_prefix" && return 0
  done
  return 1
}
only_drive_c() { test "$(cd "$run_prefix/dosdevices" && ls -d ?: 2>/dev/null)" = c:; }

# The terminal filter on lines as Wine prints them: what it shows of each, if anything.
filter_cases=(
  '0124:warn:seh:OutputDebugStringA "[QUARANTINE] C:\\users\\a\\x.com -> C:\\Q\\x.com"'
  '[QUARANTINE] C:\users\a\x.com -> C:\Q\x.com'
  '0124:warn:seh:dispatch_exception "[QUARANTINE] the same line again"'  # Wine's second copy
  ''
  '0124:warn:seh:OutputDebugStringA "[SYSTEM] GUI unavailable \x97 engine on"'
  '[SYSTEM] GUI unavailable — engine on'
  '0124:warn:seh:OutputDebugStringA "[SCAN] caf\xe9 \x80 \"quoted\" tab\there\r\n"'
  '[SCAN] café € "quoted" tab here'
  '0124:warn:seh:OutputDebugStringA "[SCAN] a long line cut by Wine"...'
  '[SCAN] a long line cut by Wine ...'
  'wine: Read access denied for device L"\\??\\Z:\\", FS volume label and serial are not available.'
  ''
  '0128:warn:seh:dispatch_exception unknown exception (code=6ba) raised'
  ''
)
filter_ok=0
for ((i = 0; i < ${#filter_cases[@]}; i += 2)); do
  shown=$(printf '%s\n' "${filter_cases[i]}" | LC_ALL=C awk -f "$root/tools/activity_lines.awk")
  if [ "$shown" = "${filter_cases[i + 1]}" ]; then filter_ok=$((filter_ok + 1)); else
    echo "     (filter: '${filter_cases[i]}' shows '$shown')"
  fi
done
check "the terminal filter shows each line as the program wrote it ($filter_ok of $((${#filter_cases[@]} / 2)))" \
  test "$filter_ok" -eq $((${#filter_cases[@]} / 2))

run_start=$SECONDS
start_run run
check "run.sh shows the program's headless line live, one readable line" \
  wait_for 90 shows run '[SYSTEM] GUI unavailable — engine stays on in headless mode.'
check "its activity lines have single backslashes" \
  shows run '[SYSTEM] Detection core online. Quarantine=C:\ProgramData\KestruneAV\Quarantine'
check "it names the prefix's Downloads folder" \
  shows_start run "Downloads folder: $run_profile/Downloads (C:\\users\\$run_user\\Downloads inside Wine)."
check "each activity line shows once" \
  test "$(tr -d '\r' <"$out/run.log" | grep -cxF '[SYSTEM] Kestrune 2.0 heuristic engine active (no signatures).')" -eq 1
check "none of Wine's own output reaches the terminal" \
  not grep -aqE 'OutputDebugString|dispatch_exception|:(warn|fixme|err):|wine32 is missing' "$out/run.log"
check "the links Wine made to the home folder are reported as replaced" \
  shows_start run "drive_c/users/$run_user/Downloads was a link to $run_home/Downloads; it is now a folder of the prefix"
check "the prefix's shell folders are folders of its own" shell_folders_own
check "the prefix has no drive but C: (Wine's Z: is the whole file system)" only_drive_c
check "the drive taken away is reported" shows run "Drive z: (a link to /) is taken out of the prefix."
check "the headless Quick Scan ends" wait_for 90 shows_start run "Quick Scan Complete. System Clean."
[ $((SECONDS - run_start)) -lt 65 ] && sleep $((65 - (SECONDS - run_start)))
check "after a minute the home folder is untouched, byte for byte, nothing added" home_untouched
check "nothing is in the quarantine folder" test -z "$(ls -A "$run_data/Quarantine" 2>/dev/null)"
check "every snapshot is of a file on C: ($(ls "$run_data/Snapshots" | tr '\n' ' '))" \
  not bash -c 'ls "$1" | grep -qv "^c__"' _ "$run_data/Snapshots"
check "no snapshot names a file of the home folder" \
  not bash -c 'ls "$1" | grep -qiE "budget|sample"' _ "$run_data/Snapshots"
check "no copy of either home file is anywhere in the data folder" \
  not grep -rqE 'household budget|STANDARD-ANTIVIRUS' "$run_data"
# Protection at work, in the Downloads folder the terminal named.
named_downloads=$(tr -d '\r' <"$out/run.log" | sed -n 's/^Downloads folder: \(.*\) (C:.*$/\1/p' | head -n 1)
printf '%sEICAR%s\r\n' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' '-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$named_downloads/try-me.com"
check "a test file saved there shows its quarantine line" wait_for 30 shows run \
  "[QUARANTINE] C:\\users\\$run_user\\Downloads\\try-me.com -> C:\\ProgramData\\KestruneAV\\Quarantine\\try-me.com"
check "it is in the quarantine folder and gone from Downloads" \
  test -f "$run_data/Quarantine/try-me.com" -a ! -e "$named_downloads/try-me.com"
check "the program runs from its copy in the prefix" run_program_running
printf '\003' >&7  # Ctrl+C
check "Ctrl+C ends run.sh" wait_for 30 test -s "$out/run.rc"
check "with the status of an interrupted command ($(cat "$out/run.rc" 2>/dev/null))" test "$(cat "$out/run.rc" 2>/dev/null)" = 130
check "and ends the program" wait_for 10 not run_program_running
exec 7>&-

# A prefix as an earlier run.sh left it, its shell folders links to the home folder,
# that Wine updates at the next start.
WINEPREFIX="$run_prefix" timeout 30 wineserver -w 2>/dev/null
rmdir "$run_profile/Downloads" "$run_profile/Documents"
ln -s "$run_home/Downloads" "$run_profile/Downloads"
ln -s "$run_home" "$run_profile/Documents"
ln -s / "$run_prefix/dosdevices/z:"
echo 1 >"$run_prefix/.update-timestamp"
start_run run-again
check "a start in that prefix shows the program's headless line" \
  wait_for 120 shows run-again '[SYSTEM] GUI unavailable — engine stays on in headless mode.'
check "it reports the two links replaced" \
  bash -c 'grep -aqF "Downloads was a link to $2/Downloads;" "$1" && grep -aqF "Documents was a link to $2;" "$1"' _ "$out/run-again.log" "$run_home"
check "Wine updated the prefix at that start" test "$(cat "$run_prefix/.update-timestamp")" != 1
sleep 20
check "after Wine's update the shell folders are still folders of the prefix" shell_folders_own
check "and C: is still its only drive" only_drive_c
check "the home folder is still untouched" home_untouched
printf '\003' >&7
check "Ctrl+C ends that run too" wait_for 30 test -s "$out/run-again.rc"
check "again with status 130 ($(cat "$out/run-again.rc" 2>/dev/null))" test "$(cat "$out/run-again.rc" 2>/dev/null)" = 130
exec 7>&-
WINEPREFIX="$run_prefix" wineserver -k 2>/dev/null

echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
