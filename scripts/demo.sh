#!/usr/bin/env bash
# The main job: draws a sample document through an engine and says where it went.
set -euo pipefail
BUILD="${1:-build}"
OUT="${OUT_DIR:-$PWD/out}"
mkdir -p "$OUT"
if [[ -x "$BUILD/vistrane-convert" ]]; then
  "$BUILD/vistrane-convert" --demo "$OUT"
else
  echo "vistrane-convert was not built" >&2
  exit 1
fi
