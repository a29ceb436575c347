#!/usr/bin/env bash
# The viewer tried as a new user meets it: a real X server (Xvfb) with a window manager,
# real key presses and mouse clicks sent by xdotool, and only what the user could see or
# find afterwards checked: window titles, windows on the screen, the picture of the main
# window changing or not, files written.
#
# Usage: scripts/gui-walkthrough.sh [VIEWER] [RESULTS]
#   VIEWER   the vistrane program (default build-test/viewer/vistrane)
#   RESULTS  folder for the screenshots and summary.txt (default walkthrough-results)
# Exit status: 0 every scenario passed, 1 one failed, 77 a tool it needs is missing (the
# packages come from scripts/install-deps.sh --tests; this script installs nothing).
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
VIEWER=$(realpath -m "${1:-$ROOT/build-test/viewer/vistrane}")
OUT=$(realpath -m "${2:-walkthrough-results}")
SCREEN_W=1280
SCREEN_H=800

for tool in Xvfb xdotool import compare convert pdfinfo pdftotext; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/install-deps.sh --tests)"
    exit 77
  fi
done
WM=""
for candidate in openbox fluxbox; do
  if command -v "$candidate" >/dev/null; then
    WM=$candidate
    break
  fi
done
if [[ -z "$WM" ]]; then
  echo "SKIP: no window manager (openbox or fluxbox) is installed"
  exit 77
fi
if [[ ! -x "$VIEWER" ]]; then
  echo "FAIL: no viewer program at $VIEWER"
  exit 1
fi

rm -rf "$OUT"
mkdir -p "$OUT"
WORK=$(mktemp -d)
XVFB_PID=""
WM_PID=""
APP_PID=""
cleanup() {
  for pid in $APP_PID $WM_PID $XVFB_PID; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# A first run: settings, help and recent files start empty, in a throw-away home.
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The desktop's "open this file" is a stand-in that notes what it was asked to open.
mkdir -p "$WORK/bin"
cat >"$WORK/bin/xdg-open" <<EOF
#!/bin/sh
echo "\$1" >>"$WORK/opened.txt"
EOF
chmod +x "$WORK/bin/xdg-open"
export PATH=$WORK/bin:$PATH
export QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORMTHEME
# Qt and fontconfig keep a few allocations for the life of the process.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

# ---- the display --------------------------------------------------------------------------

Xvfb -displayfd 3 -screen 0 ${SCREEN_W}x${SCREEN_H}x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 50); do
  [[ -s "$WORK/display" ]] && break
  sleep 0.1
done
if [[ ! -s "$WORK/display" ]]; then
  echo "FAIL: Xvfb did not start"
  cat "$WORK/xvfb.log"
  exit 1
fi
DISPLAY=:$(head -1 "$WORK/display")
export DISPLAY
"$WM" >"$WORK/wm.log" 2>&1 &
WM_PID=$!
sleep 1

# ---- helpers ------------------------------------------------------------------------------

PASSED=()
FAILED=()
SCENARIO=""
SCENARIO_OK=1

begin() {
  SCENARIO=$1
  SCENARIO_OK=1
  echo "== $SCENARIO"
}
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "   ok   $what"
  else
    echo "   FAIL $what"
    SCENARIO_OK=0
  fi
}
end() {
  if ((SCENARIO_OK)); then PASSED+=("$SCENARIO"); else FAILED+=("$SCENARIO"); fi
}

# until SECONDS COMMAND...: runs COMMAND until it succeeds, at most that long.
until_ok() {
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# The visible window whose title matches the regular expression, or nothing.
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
window_shown() { [[ -n "$(window_named "$1")" ]]; }
window_gone() { [[ -z "$(window_named "$1")" ]]; }
main_title() { xdotool getwindowname "$MAIN" 2>/dev/null; }
title_has() { [[ "$(main_title)" == *"$1"* ]]; }
title_lacks() { [[ "$(main_title)" != *"$1"* ]]; }
active_is() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$(window_named "$1")" ]]; }

# Waits until the screen stops changing (pages drawn, dialogs placed), at most 4 seconds.
settle() {
  import -window root "$WORK/settle-a.png"
  for _ in $(seq 20); do
    sleep 0.2
    import -window root "$WORK/settle-b.png"
    same "$WORK/settle-a.png" "$WORK/settle-b.png" && return 0
    mv "$WORK/settle-b.png" "$WORK/settle-a.png"
  done
}
# The number of pixels two pictures differ in.
pixels_apart() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
same() { [[ "$(pixels_apart "$1" "$2")" == "0" ]]; }
differ() { ! same "$1" "$2"; }
shot() {  # shot NAME [WINDOW]: a picture of the main window (or WINDOW) into the results
  settle
  import -window "${2:-$MAIN}" "$OUT/$1.png"
}
keys() {
  xdotool key --delay 60 "$@"
  settle
}
type_text() { xdotool type --delay 15 "$1"; }
# The pixels of the current find match's orange mark in a screenshot.
match_pixels() {
  convert "$1" -fuzz 6% -fill black +opaque 'rgb(255,176,105)' -fill white -opaque 'rgb(255,176,105)' \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}
more_than() { [[ "$1" =~ ^[0-9]+$ && "$2" =~ ^[0-9]+$ ]] && (($1 > $2)); }
# The window wholly on the screen, its frame included.
on_screen() {
  local id x y w h
  id=$(window_named "$1")
  [[ -n "$id" ]] || return 1
  eval "$(xdotool getwindowgeometry --shell "$id")"
  x=$X y=$Y w=$WIDTH h=$HEIGHT
  # The title bar lies above the client area: at least 10 pixels of it must show.
  ((x >= 0 && y >= 10 && x + w <= SCREEN_W && y + h <= SCREEN_H))
}
# Presses KEY until the window TITLE shows: a key pressed while the viewer is still busy
# (a long text being cut into pages under its own window) is lost, and a user presses again.
press_for_window() {
  for _ in 1 2 3; do
    xdotool key "$1"
    until_ok 10 window_shown "$2" && return 0
  done
  return 1
}
# Opens a file through File > Open: Ctrl+O, the path typed, Enter.
open_through_dialog() {
  press_for_window ctrl+o '^Open$' || return 1
  sleep 0.3
  type_text "$1"
  xdotool key Return
  until_ok 10 window_gone '^Open$' || return 1
  # A long text is cut into pages under a window of its own first.
  settle
  until_ok 120 window_gone '^Opening$'
}
# Answers the setup dialog of a Save As with its default button, when it shows.
accept_setup_dialog() {
  if until_ok 5 window_shown 'Engine Setup$'; then
    settle
    xdotool key Return
    until_ok 10 window_gone 'Engine Setup$'
  fi
}
setup_dialog_accepted() {
  until_ok 10 window_shown 'Engine Setup$' || return 1
  accept_setup_dialog
}
pdf_readable() { pdfinfo "$1" >"$OUT/pdfinfo.txt" 2>&1; }
pdf_has() { pdftotext "$1" - 2>/dev/null | grep -qF "$2"; }
# Saves the active document through File > Save As under NAME.
save_as() {
  press_for_window ctrl+s '^Save As$' || return 1
  sleep 0.3
  xdotool key ctrl+a
  type_text "$1"
  xdotool key Return
  until_ok 10 window_gone '^Save As$'
}

# The documents of the walk, copied where the walk may change them.
cp "$ROOT/samples/invoice.ace" "$ROOT/samples/letter.rtf" "$ROOT/samples/notes.txt" "$WORK/"
# A text of 300 pages: long enough to cancel its Save As while the pages are written.
for ((line = 1; line <= 300 * 60; ++line)); do echo "Line $line of a long delivery log, kept for the walkthrough."; done \
  >"$WORK/long.txt"
printf 'First version of the changing note.\n' >"$WORK/changing.txt"
SAVED=$OUT/saved
mkdir -p "$SAVED"

# ---- 1. the first start, a report named on the command line ----------------------------

begin "start: the welcome window and a report from the command line"
"$VIEWER" "$WORK/invoice.ace" >"$OUT/viewer.log" 2>&1 &
APP_PID=$!
until_ok 30 window_shown '^Vistrane - \[invoice.ace\]$'
MAIN=$(window_named '^Vistrane - \[invoice.ace\]$')
check "the main window shows invoice.ace in its title" [ -n "$MAIN" ]
if [[ -z "$MAIN" ]]; then
  echo "FAIL: the viewer did not open its window; its output:"
  cat "$OUT/viewer.log"
  exit 1
fi
check "the welcome window shows on the first start" until_ok 10 window_shown '^Getting Started with Vistrane$'
settle
import -window root "$OUT/01-first-start.png"
check "the welcome window lies wholly on the screen" on_screen '^Getting Started with Vistrane$'
check "the welcome window is in front, with the keyboard" active_is '^Getting Started with Vistrane$'
xdotool windowactivate --sync "$(window_named '^Getting Started with Vistrane$')" 2>/dev/null
xdotool key Return
check "Enter closes the welcome window" until_ok 5 window_gone '^Getting Started with Vistrane$'
end

begin "paging and zoom: PgDn, End, Home, Ctrl+wheel"
xdotool windowactivate --sync "$MAIN"
shot 02-page-1
keys Next
shot 02-pgdn
check "PgDn moves the pages" differ "$OUT/02-page-1.png" "$OUT/02-pgdn.png"
keys End
shot 02-end
check "End moves on to the last page" differ "$OUT/02-pgdn.png" "$OUT/02-end.png"
keys Home
shot 02-home
check "Home comes back to the first page as it was" same "$OUT/02-page-1.png" "$OUT/02-home.png"
xdotool mousemove --window "$MAIN" 640 400
xdotool keydown ctrl click --repeat 3 --delay 80 5 keyup ctrl
settle
shot 02-ctrl-wheel
check "Ctrl+wheel zooms the pages" differ "$OUT/02-home.png" "$OUT/02-ctrl-wheel.png"
keys ctrl+0
shot 02-actual-size
check "Ctrl+0 brings back the actual size" same "$OUT/02-page-1.png" "$OUT/02-actual-size.png"
end

# ---- 2. File > Open ---------------------------------------------------------------------

begin "Ctrl+O: a path typed into the open dialog opens the document"
check "the open dialog opens and closes with Enter" open_through_dialog "$WORK/letter.rtf"
check "the RTF document opens in front" until_ok 15 title_has '[letter.rtf]'
shot 03-letter
end

# ---- 3. keys right after a text file opens ---------------------------------------------

begin "keys work right after a text file opens"
check "notes.txt opens through the dialog" open_through_dialog "$WORK/notes.txt"
check "the text opens in front" until_ok 15 title_has '[notes.txt]'
shot 04-notes
keys Next
shot 04-notes-pgdn
check "PgDn scrolls the text at once" differ "$OUT/04-notes.png" "$OUT/04-notes-pgdn.png"
keys Home
shot 04-notes-home
check "Home brings its top back" same "$OUT/04-notes.png" "$OUT/04-notes-home.png"
keys ctrl+w
check "Ctrl+W closes it" until_ok 5 title_lacks '[notes.txt]'
check "the RTF document is in front again" title_has '[letter.rtf]'
end

# ---- 4. find ------------------------------------------------------------------------------

begin "Ctrl+F, a word, Enter: the matches are marked"
keys ctrl+f
shot 05-find-bar
check "Ctrl+F opens the find bar" differ "$OUT/04-notes-home.png" "$OUT/05-find-bar.png"
type_text "Tarvelle"
xdotool key Return
shot 05-find
UNMARKED=$(match_pixels "$OUT/05-find-bar.png")
check "the match found is marked on the page" more_than "$(match_pixels "$OUT/05-find.png")" "$UNMARKED"
keys Escape
shot 05-find-closed
check "Escape closes the bar and its marks" [ "$(match_pixels "$OUT/05-find-closed.png")" = "$UNMARKED" ]
end

# ---- 5. Save As ---------------------------------------------------------------------------

begin "Save As to PDF, and a Save As cancelled"
check "the save dialog takes a name and Enter" save_as "$SAVED/letter.pdf"
check "the PDF setup dialog shows and Enter (OK) goes on" setup_dialog_accepted
until_ok 30 test -s "$SAVED/letter.pdf"
check "the PDF is written and pdfinfo reads it" pdf_readable "$SAVED/letter.pdf"
check "the PDF holds the document in front (the letter)" pdf_has "$SAVED/letter.pdf" "Tarvelle Office Supplies"
check "the PDF is handed to the desktop to open (Open After Create)" until_ok 10 grep -qF "$SAVED/letter.pdf" "$WORK/opened.txt"
shot 06-saved
check "long.txt opens" open_through_dialog "$WORK/long.txt"
check "the long text opens in front" until_ok 60 title_has '[long.txt]'
check "the save dialog takes a name and Enter" save_as "$SAVED/long.pdf"
accept_setup_dialog
if until_ok 30 window_shown '^Saving$'; then
  import -window root "$OUT/06-save-progress.png"
  xdotool windowactivate --sync "$(window_named '^Saving$')" 2>/dev/null
  xdotool key Escape
  check "Escape in the progress window ends the save" until_ok 30 window_gone '^Saving$'
else
  check "the progress window shows while the pages are written" false
fi
settle
check "the cancelled save leaves no file" [ ! -e "$SAVED/long.pdf" ]
shot 06-cancelled
end

# ---- 6. recent files, the Window menu, reload ---------------------------------------------

begin "recent files, the Window menu and F5"
# Most recent first: long.txt, notes.txt, letter.rtf, invoice.ace.
xdotool key alt+f
settle
xdotool key r
settle
import -window root "$OUT/07-recent-files.png"
xdotool key 2
check "the second recent file (notes.txt) opens from the menu" until_ok 15 title_has '[notes.txt]'
xdotool key alt+w
settle
import -window root "$OUT/07-window-menu.png"
xdotool key 1
check "the first window of the Window menu (invoice.ace) comes in front" until_ok 5 title_has '[invoice.ace]'
check "changing.txt opens" open_through_dialog "$WORK/changing.txt"
check "the changing text opens in front" until_ok 15 title_has '[changing.txt]'
shot 07-before-reload
printf 'Second version, longer than the first one, after a reload.\n\nIt has a second paragraph too.\n' \
  >"$WORK/changing.txt"
keys F5
shot 07-after-reload
check "F5 keeps the document in front" title_has '[changing.txt]'
check "F5 shows the file as it is now" differ "$OUT/07-before-reload.png" "$OUT/07-after-reload.png"
end

# ---- 7. help and welcome windows ------------------------------------------------------------

begin "help and welcome windows open on the screen"
keys F1
check "F1 opens the help window" until_ok 10 window_shown '^Vistrane Help$'
settle
import -window root "$OUT/08-help.png"
check "the help window lies wholly on the screen" on_screen '^Vistrane Help$'
xdotool windowactivate --sync "$(window_named '^Vistrane Help$')" 2>/dev/null
xdotool key alt+F4
check "the window manager closes the help window" until_ok 5 window_gone '^Vistrane Help$'
xdotool windowactivate --sync "$MAIN"
xdotool key alt+h
settle
xdotool key w
check "Help > Welcome Screen opens the welcome window" until_ok 10 window_shown '^Getting Started with Vistrane$'
settle
import -window root "$OUT/08-welcome.png"
check "the welcome window lies wholly on the screen" on_screen '^Getting Started with Vistrane$'
check "the welcome window is in front" active_is '^Getting Started with Vistrane$'
xdotool key Return
check "Enter closes it" until_ok 5 window_gone '^Getting Started with Vistrane$'
end

# ---- the end: Ctrl+Q and its question --------------------------------------------------------

begin "Ctrl+Q asks, Enter quits"
xdotool windowactivate --sync "$MAIN"
xdotool key ctrl+q
settle
import -window root "$OUT/09-exit.png"
xdotool key Return
check "the viewer quits" until_ok 15 bash -c "! kill -0 $APP_PID 2>/dev/null"
end

# ---- summary -------------------------------------------------------------------------------

{
  echo "Walkthrough of $VIEWER on $WM"
  for s in "${PASSED[@]}"; do echo "PASS  $s"; done
  for s in "${FAILED[@]}"; do echo "FAIL  $s"; done
  echo "${#PASSED[@]} passed, ${#FAILED[@]} failed; screenshots in $OUT"
} | tee "$OUT/summary.txt"
((${#FAILED[@]} == 0))
