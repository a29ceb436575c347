#!/bin/bash
# render-compare (../shared/tools/render-compare) held to tests/render/baseline.tsv, file by
# file, with a words check: a file scores its SSIM against LibreOffice only when our PDF
# shows at least half of the words the file holds (the text of its emf2svg / wmf2svg
# rendering, wherever placed); otherwise it scores 0, so a blank page compared with a blank
# reference cannot score.
#
# usage: tests/render/render-compare-check.sh PATH/TO/vistrane-convert [--write] [RUNDIR]
#        tests/render/render-compare-check.sh --from RUNDIR [--write]   (an earlier run's results)
#   --write   raise the render-compare rows of the baseline to this run's figures (reasons kept)
# Exit 0 when no file falls more than 0.02 below its row (SSIM or words), 1 otherwise.
set -u
CONV=${1:?usage: render-compare-check.sh PATH/TO/vistrane-convert [--write] [RUNDIR]}
shift
FROM=""
if [ "$CONV" = "--from" ]; then FROM=${1:?--from needs a run folder}; shift; fi
WRITE=0
if [ "${1:-}" = "--write" ]; then WRITE=1; shift; fi
HERE=$(cd "$(dirname "$0")" && pwd)
TOOL=${RENDER_COMPARE:-$HERE/../../../shared/tools/render-compare/render-compare.sh}
REF=${REF:-/tmp/render-compare/ref}
if [ -n "$FROM" ]; then
  RUN=$FROM
else
  RUN=${1:-/tmp/render-compare/run-$(date +%Y%m%d-%H%M%S)}
  "$TOOL" "$CONV" "$RUN" > "$RUN.log" 2>&1
  status=$?
  tail -6 "$RUN.log"
  [ $status -eq 0 ] || { echo "render-compare failed (exit $status): $RUN.log"; exit 1; }
fi
[ -s "$RUN/results.tsv" ] || { echo "no results in $RUN"; exit 1; }
REF="$REF" /usr/bin/python3 - "$RUN" "$HERE/baseline.tsv" "$WRITE" <<'PY'
import os, re, statistics, sys
run, baseline, write = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
ref = os.environ["REF"]
SLACK = 0.02

def words(path):
    try:
        t = open(path, encoding="utf-8", errors="replace").read().lower()
    except OSError:
        return set()
    return {w for w in re.findall(r"\w+", t) if len(w) >= 3 and not w.isdigit()}

rows, header, order = {}, [], []
for line in open(baseline, encoding="utf-8"):
    line = line.rstrip("\n")
    if not line or line.startswith("#"):
        header.append(line); continue
    f = line.split("\t")
    rows[(f[0], f[1])] = f[2:]
    order.append((f[0], f[1]))

now, scores, bad = {}, [], []
cols = None
for line in open(os.path.join(run, "results.tsv"), encoding="utf-8"):
    f = line.rstrip("\n").split("\t")
    if cols is None:
        cols = f; continue
    r = dict(zip(cols, f))
    name = r["name"]
    held = words(os.path.join(ref, name + ".svg.txt"))
    shown = words(os.path.join(run, "ours", name + ".txt"))
    recall = len(held & shown) / len(held) if held else None
    ssim = float(r["ssim_lo"]) if r.get("ssim_lo", "-") != "-" else 0.0
    score = 0.0 if recall is not None and len(held) >= 5 and recall < 0.5 else ssim
    scores.append(score)
    now[name] = (ssim, recall)
    row = rows.get((name, "render-compare"))
    if row is None:
        bad.append("%s: no row in the baseline (ssim %.3f, words %s)" % (name, ssim, "-" if recall is None else "%.3f" % recall))
        continue
    if ssim < float(row[0]) - SLACK:
        bad.append("%s: ssim %.3f below its row %s" % (name, ssim, row[0]))
    if row[1] != "-" and recall is not None and recall < float(row[1]) - SLACK:
        bad.append("%s: words %.3f below its row %s" % (name, recall, row[1]))

print("median SSIM vs LibreOffice, files that lose their words scoring 0: %.3f (%d files)" % (statistics.median(scores), len(scores)))
if write:
    for name, (ssim, recall) in now.items():
        key = (name, "render-compare")
        old = rows.get(key, ["", "", ""])
        reason = old[2:] or [""]
        # Rows only rise here: a figure within the slack below its row would lower the row a
        # little at every rewrite. A row moves down by hand, with its reason.
        def raised(value, was):
            value = int(value * 1000) / 1000
            try:
                return "%.3f" % max(value, float(was))
            except ValueError:
                return "%.3f" % value
        rows[key] = [raised(ssim, old[0]), "-" if recall is None else raised(recall, old[1])] + [r for r in reason if r]
        if key not in order: order.append(key)
    with open(baseline, "w", encoding="utf-8") as out:
        out.write("\n".join(header) + "\n")
        for key in sorted(order):
            out.write("\t".join([key[0], key[1]] + rows[key]) + "\n")
    print("rewrote the render-compare rows of " + baseline)
    sys.exit(0)
for b in bad: print("BELOW " + b)
print("%d files below their rows" % len(bad))
sys.exit(1 if bad else 0)
PY
