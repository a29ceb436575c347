#!/bin/bash
# Side-by-side pictures of corpus metafiles: our PDF, LibreOffice's rendering and the SVG
# reference (emf2svg / wmf2svg), left to right, from a render-compare run.
# usage: scripts/side-by-side.sh RUNDIR OUTDIR NAME...   (NAME: a corpus file name, e.g. libwmf-text.wmf)
# RUNDIR is the folder given to ../shared/tools/render-compare/render-compare.sh; REF is its
# reference cache (default /tmp/render-compare/ref). Needs ImageMagick.
set -eu
RUN=${1:?usage: side-by-side.sh RUNDIR OUTDIR NAME...}
OUT=${2:?usage: side-by-side.sh RUNDIR OUTDIR NAME...}
shift 2
REF=${REF:-/tmp/render-compare/ref}
mkdir -p "$OUT"
for n in "$@"; do
  parts=()
  for f in "$RUN/ours/$n.png" "$REF/$n.lo.png" "$REF/$n.svg.png"; do
    [ -e "$f" ] && parts+=("$f")
  done
  if [ ${#parts[@]} -eq 0 ]; then echo "$n: no pictures in $RUN or $REF" >&2; continue; fi
  # each picture scaled to one height, with a grey rule between them
  convert "${parts[@]}" -resize x400 -bordercolor grey60 -border 2 +append "$OUT/$n.png"
  echo "$OUT/$n.png (ours, LibreOffice${parts[2]:+, SVG reference})"
done
