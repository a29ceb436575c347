#!/usr/bin/env bash
# The main job: converts the bundled reports and documents to PDF, and the sample invoice
# into every output format the converter offers, and says where each result went.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
OUT="${OUT_DIR:-$PWD/out}"
CONVERT="$BUILD/vistrane-convert"
if [[ ! -x "$CONVERT" ]]; then
  echo "demo: $CONVERT was not built" >&2
  exit 1
fi
mkdir -p "$OUT"
# Every sample of every input kind to PDF (the Cyrillic report reads in code page 1251).
for sample in samples/*.*; do
  case "$sample" in *.md) continue ;; esac
  name=$(basename "$sample")
  target="$OUT/${name%.*}-${name##*.}.pdf"
  extra=()
  [[ "$name" == cyrillic.* ]] && extra=(--codepage 1251)
  "$CONVERT" --quiet "${extra[@]}" "$sample" "$target" >/dev/null
  echo "demo: $sample -> $target"
done
# The invoice report into every format ("--format EXT     output format: pdf, rtf, ...").
formats=$("$CONVERT" --help | sed -n 's/.*output format: //p' | tr -d ' ' | tr ',' ' ')
for ext in $formats; do
  target="$OUT/invoice.$ext"
  "$CONVERT" --quiet samples/invoice.ace "$target" | sed 's/^wrote /demo: samples\/invoice.ace -> /'
done
echo "demo: every result is in $OUT"
if [[ -x "$BUILD/viewer/vistrane" ]]; then
  echo "demo: open the viewer with $BUILD/viewer/vistrane samples/invoice.ace"
fi
