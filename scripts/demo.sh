#!/usr/bin/env bash
# The main job: converts the bundled sample metafile into every output format the converter
# offers and says where each result went.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build}"
OUT="${OUT_DIR:-$PWD/out}"
SAMPLE="samples/invoice.emf"
CONVERT="$BUILD/vistrane-convert"
if [[ ! -x "$CONVERT" ]]; then
  echo "demo: $CONVERT was not built" >&2
  exit 1
fi
mkdir -p "$OUT"
# The formats are the ones listed by --help ("--format EXT     output format: txt, ...").
formats=$("$CONVERT" --help | sed -n 's/.*output format: //p' | tr -d ' ' | tr ',' ' ')
for ext in $formats; do
  target="$OUT/invoice.$ext"
  "$CONVERT" "$SAMPLE" "$target" >/dev/null
  echo "demo: $SAMPLE -> $target"
done
echo "demo: every result is in $OUT"
if [[ -x "$BUILD/viewer/vistrane" ]]; then
  echo "demo: open the viewer with $BUILD/viewer/vistrane"
fi
