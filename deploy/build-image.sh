#!/usr/bin/env bash
# Builds the container image where a container engine runs (docker or podman), then starts
# it on a loopback port and asks /health. Exits 77 (skipped) without a working engine.
# Usage: deploy/build-image.sh [SOURCE_DIR]
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
engine=""
for e in podman docker; do
  if command -v "$e" >/dev/null && "$e" info >/dev/null 2>&1; then engine="$e"; break; fi
done
if [[ -z "$engine" ]]; then
  echo "no container engine runs here: the image build is skipped"
  exit 77
fi
tag="vistrane-server:test-$$"
"$engine" build -f "$src/deploy/Containerfile" -t "$tag" "$src"
id=$("$engine" run -d --rm --read-only --tmpfs /tmp -p 127.0.0.1::8080 "$tag")
trap '"$engine" rm -f "$id" >/dev/null 2>&1; "$engine" rmi "$tag" >/dev/null 2>&1 || true' EXIT
port=$("$engine" port "$id" 8080 | head -n1 | sed 's/.*://')
for _ in $(seq 1 30); do
  if exec 3<>"/dev/tcp/127.0.0.1/$port" 2>/dev/null; then
    printf 'GET /health HTTP/1.0\r\n\r\n' >&3
    if head -n1 <&3 | grep -q ' 200 '; then echo "the image serves /health"; exit 0; fi
  fi
  sleep 1
done
echo "the image does not answer /health"
exit 1
