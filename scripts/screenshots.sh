#!/usr/bin/env bash
# `make screenshots`: every page for an admin and a staff member, light and dark, 1280 and 650
# wide, into BUILD_DIR/screenshots/ with an index.html. Starts the local stack when it is not
# running and stops it again afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
TOUR="$BUILD_DIR/app/tests/tour/screenshot_tour"
[ -x "$TOUR" ] || { echo "screenshots: $TOUR is not built" >&2; exit 1; }

if [ -f .local/server.pid ] && kill -0 "$(cat .local/server.pid)" 2>/dev/null; then was_running=1; else was_running=0; fi
bash scripts/stack.sh up "$BUILD_DIR" >/dev/null
stop_stack() { if [ "$was_running" -eq 0 ]; then bash scripts/stack.sh down "$BUILD_DIR" >/dev/null || true; fi; }
trap stop_stack EXIT INT TERM

out="$BUILD_DIR/screenshots"
rm -rf "$out"
runtime=$(mktemp -d)
chmod 700 "$runtime"
XDG_RUNTIME_DIR="$runtime" xvfb-run -a -s "-screen 0 1400x900x24" \
  "$TOUR" "$BUILD_DIR/app/assets/env" .local/demo-account "$out"
rm -rf "$runtime"
echo "Open $out/index.html"
