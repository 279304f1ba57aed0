# shellcheck shell=bash
# An X display of the script's own, on Xvfb. Sourced by the scripts that drive windows (after
# wait.sh).

xvfb_pid=""

# Xvfb up or down: the display number written, or the server gone.
xvfb_settled() { [ -s "$1" ] || process_gone "$xvfb_pid"; }

# Starts Xvfb on a display number it picks itself (it writes the number once it accepts
# clients), TCP off, and exports DISPLAY. Its messages go to WORK/xvfb.log. Never reset: an X
# server resets when its last client leaves, and refuses whoever connects meanwhile (the next
# xdotool, the tool itself), which a loaded machine makes long enough to meet.
start_xvfb() {  # WORK SCREEN (e.g. 1280x1024x24)
    local work=$1 screen=$2
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" \
        2>"$work/xvfb.log" &
    xvfb_pid=$!
    wait_until 60 xvfb_settled "$work/display" || true
    if [ ! -s "$work/display" ]; then
        cat "$work/xvfb.log" >&2
        return 1
    fi
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
}

stop_xvfb() {
    [ -n "$xvfb_pid" ] || return 0
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
}
