#!/usr/bin/env bash
# pictures.sh [NAME...] — makes the README's pictures in docs/ again from the
# program as built now, on an X server of its own (Xvfb): the settings screen
# in an xterm of 80 x 25 cells in the terminal's own colours and in each
# phosphor (look-*.png), and the program's own window in each phosphor
# (window-*.png), and DOSBox's window with the DOS stand-in resident at its
# prompt, CHECK answered (dosbox-resident.png, the program started in an
# xterm as scripts/dos-demo.sh starts it). With names (look-green
# window-amber ...), only those.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh pictures.sh cmake g++ xvfb xterm xdotool imagemagick nasm dosbox \
  faketime

build=${BUILD_DIR:-build}
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target product dos-product >/dev/null

names=("$@")
if ((${#names[@]} == 0)); then
  names=(look-terminal look-green look-amber look-white window-green window-amber window-white
    dosbox-resident)
fi

work=$(mktemp -d)
pids=()
# Everything this script started ends with it, by its pid.
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody holds.
for n in $(seq 70 140); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$n"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# The first visible window of process $1 (or, for the program's own, named
# KAVENTIR: the server is this script's alone), within 10 seconds.
window_of() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] || id=$(xdotool search --onlyvisible --name KAVENTIR 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "pictures.sh: no window appeared" >&2; exit 1; }
  echo "$id"
}

# Keys typed into window $1 as the user types them (xterm ignores keys
# sent to a window that is not focused).
type_into() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key --delay 50 "${@:2}"
}

# True when picture $1 shows the settings screen: the emblem's K has a
# solid stem at the top left, unlike the blank row below the emblem; the
# notice (one start in five) has no more than a few letters there.
shows_emblem() {
  local w h stem blank
  read -r w h < <(identify -format '%w %h' "$1")
  # The stem: columns 3 and 4, rows 2 to 4; the blank: row 9, columns 3 and 4.
  stem=$(convert "$1" -crop "$((w * 2 / 80 / 2))x$((h * 2 / 25))+$((w * 5 / 160))+$((h / 25 + h / 50))" \
    +repage -format '%[fx:mean]' info:)
  blank=$(convert "$1" -crop "$((w * 2 / 80 / 2))x$((h / 50))+$((w * 5 / 160))+$((h * 8 / 25 + h / 100))" \
    +repage -format '%[fx:mean]' info:)
  awk -v a="$stem" -v b="$blank" 'BEGIN { d = a - b; exit !(d > 0.15 || d < -0.15) }'
}

# The picture of window $1 at the settings screen, into $2; then Esc ends
# the program.
picture() {
  sleep 1.5
  import -window "$1" "$work/first.png"
  if ! shows_emblem "$work/first.png"; then
    type_into "$1" Return
    sleep 1.5
  fi
  import -window "$1" "$2"
  type_into "$1" Escape
}

# $work/run, which xterm starts: the program in product directory $1 with
# the environment's NAME=VALUE pairs $2...; every word quoted, so a name
# on the command line stays data.
run_script() {
  local product=$1
  shift
  printf '#!/usr/bin/env bash\ncd %q\nexec env' "$product" >"$work/run"
  (($#)) && printf ' %q' "$@" >>"$work/run"
  printf ' ./melquard.exe\n' >>"$work/run"
  chmod +x "$work/run"
}

# The settings screen in an xterm; $1: the phosphor, empty for the
# terminal's own colours.
look() {
  local phosphor=$1 out=$2 product=$work/product-$RANDOM
  cp -r "$build/product" "$product"
  run_script "$product" ${phosphor:+KAVENTIR_MONITOR="$phosphor"}
  xterm -geometry 80x25 -e "$work/run" >/dev/null 2>&1 &
  local xterm=$!
  pids+=("$xterm")
  picture "$(window_of "$xterm")" "$out"
  wait "$xterm" 2>/dev/null || true
}

# The program's own window, started without a terminal.
window() {
  local phosphor=$1 out=$2 product=$work/product-$RANDOM
  cp -r "$build/product" "$product"
  (cd "$product" && exec env KAVENTIR_MONITOR="$phosphor" KAVENTIR_DISPLAY=window \
    ./melquard.exe </dev/null >/dev/null 2>&1) &
  local program=$!
  pids+=("$program")
  picture "$(window_of "$program")" "$out"
  wait "$program" 2>/dev/null || true
}

# DOSBox's window after Space in the DOS demo's product: the stand-in's
# report, a key, then CHECK typed at the prompt and its answer.
dosbox_resident() {
  local out=$1 product=$work/dos-product-$RANDOM
  cp -r "$build/dos-product" "$product"
  run_script "$product"
  xterm -geometry 80x25 -e "$work/run" >/dev/null 2>&1 &
  local xterm=$!
  pids+=("$xterm")
  local settings
  settings=$(window_of "$xterm")
  sleep 1.5
  import -window "$settings" "$work/first.png"
  shows_emblem "$work/first.png" || { type_into "$settings" Return; sleep 1.5; }
  type_into "$settings" space
  # DOSBox's window: the only other one on this server.
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --class dosbox 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "pictures.sh: no DOSBox window appeared" >&2; exit 1; }
  sleep 5
  type_into "$id" Return
  sleep 1
  type_into "$id" c h e c k Return
  sleep 2
  import -window "$id" "$out"
  kill "$xterm" 2>/dev/null || true
  wait "$xterm" 2>/dev/null || true
}

for name in "${names[@]}"; do
  case $name in
    look-terminal) look "" "docs/$name.png" ;;
    look-*) look "${name#look-}" "docs/$name.png" ;;
    window-*) window "${name#window-}" "docs/$name.png" ;;
    dosbox-resident) dosbox_resident "docs/$name.png" ;;
    *) echo "pictures.sh: no picture named $name" >&2; exit 2 ;;
  esac
  echo "docs/$name.png"
done
