#!/usr/bin/env bash
# `make run`: starts the local stack (when corvane-server is built), opens the application
# against it, and stops the stack when the application closes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
APP="$BUILD_DIR/app/corvane"

if [ ! -x "$APP" ]; then
  echo "The application was not built ($APP is missing)." >&2
  exit 1
fi

started_stack=0
# A stack already running belongs to another run (a second start only hands its link to the
# window that is open): leave it up when this one ends.
if [ -f .local/server.pid ] && kill -0 "$(cat .local/server.pid)" 2>/dev/null; then
  stack_was_running=1
else
  stack_was_running=0
fi
if [ -x "$BUILD_DIR/server/corvane-server" ] && [ -f scripts/stack.sh ] && [ -z "${CORVANE_NO_STACK:-}" ]; then
  bash scripts/stack.sh up "$BUILD_DIR"
  started_stack=1
fi

stop_stack() {
  if [ "$started_stack" -eq 1 ] && [ "$stack_was_running" -eq 0 ]; then bash scripts/stack.sh down "$BUILD_DIR" || true; fi
}
trap stop_stack EXIT INT TERM

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found; starting the application under Xvfb." >&2
  xvfb-run -a -s "-screen 0 1280x800x24" "$APP"
else
  "$APP"
fi
