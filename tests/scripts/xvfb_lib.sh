# Shared pieces of the window tests, sourced by their scripts: a private
# Xvfb server, clean-up of it and of one program under test, and failure.
# The sourcing script sets `work` (a scratch folder) before start_xvfb and
# may set `app_pid` to the program it started.
xvfb_pid=
app_pid=

cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  [[ -n "${work:-}" ]] && rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Starts Xvfb on a free display (it writes the number once it is ready)
# and exports DISPLAY.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x1024x24 -nolisten tcp 3>"$work/display.txt" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s "$work/display.txt" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
  done
  [[ -s "$work/display.txt" ]] || fail "Xvfb gave no display"
  export DISPLAY=:$(head -n1 "$work/display.txt")
}

# Runs the program's Escape-ended window with the leak check off: a
# sanitizer build would report the GL driver's own allocations (a module
# loaded and unloaded at run time).
without_leak_check() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$@"
}
