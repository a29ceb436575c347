#!/usr/bin/env bash
# Lists the C++ files that drift from .clang-format and fails when there is one.
# Usage: scripts/check-format.sh   (from anywhere inside the repository)
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (scripts/install-deps.sh --tests installs it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
# One clang-format run over every file; each drifting file is named in its warnings.
mapfile -t drift < <(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: .*/\1/p' | sort -u)
if ((${#drift[@]})); then
  echo "${#drift[@]} file(s) differ from .clang-format (run: clang-format -i FILE):" >&2
  printf '  %s\n' "${drift[@]}" >&2
  exit 1
fi
echo "formatting: ${#files[@]} files follow .clang-format"
