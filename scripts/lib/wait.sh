# shellcheck shell=bash
# Waiting for a condition, never for a fixed time. Sourced by the scripts.

# Polls a command ten times a second until it succeeds or the seconds given (of the clock,
# however long each try takes) are up. It is tried at least once, and once more after the
# limit, so that a condition that came true during the last pause still counts.
#   wait_until SECONDS COMMAND [ARGUMENT...]
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    while [ "$SECONDS" -lt "$deadline" ]; do
        "$@" && return 0
        sleep 0.1 # between two looks at the condition
    done
    "$@"
}

# True once the process has ended: gone from /proc, or a zombie its parent has not reaped.
process_gone() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    # "pid (name) state ...": the name may hold blanks and parentheses itself.
    stat=${stat##*) }
    [ "${stat%% *}" = Z ]
}
