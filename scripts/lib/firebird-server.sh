# shellcheck shell=bash
# Private Firebird servers: started detached, recognised by their binary and their root, and
# stopped by their pid alone. Sourced by scripts/test-server and scripts/firebird-version
# (after wait.sh).

# True when the process runs the binary with FIREBIRD set to the root: the one server started
# from that root, and no other (pids are reused, and the system's own server runs the same
# binary, from another root).
fb_server_is() {  # PID BINARY ROOT
    local pid=$1 binary=$2 root=$3
    [ -n "$pid" ] && ! process_gone "$pid" || return 1
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$binary" ] || return 1
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "FIREBIRD=$root"
}

# Starts a server command in a session of its own (a terminal's or a test runner's signals do
# not reach it), its input and output away from the caller's (a test runner waits for the
# end of every pipe it hands out), and prints its pid.
fb_server_launch() {  # OUTPUT_FILE COMMAND [ARGUMENT...]
    local output=$1
    shift
    setsid "$@" </dev/null >>"$output" 2>&1 &
    echo $!
}

# Asks the server to stop (SIGTERM: it closes its databases), waits until it has gone, and
# kills it only when it does not go within the seconds given.
fb_server_end() {  # PID SECONDS WHAT
    local pid=$1 seconds=$2 what=$3
    kill -TERM "$pid" 2>/dev/null || return 0
    wait_until "$seconds" process_gone "$pid" && return 0
    echo "$what: the server (pid $pid) did not stop within $seconds s; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
    wait_until 30 process_gone "$pid"
}

# A password of letters and digits only: it needs no quoting in a KEY=VALUE file, an INI file
# or SQL.
fb_make_password() {  # LENGTH
    local length=$1 password=""
    while [ ${#password} -lt "$length" ]; do
        password+=$(head -c 64 /dev/urandom | tr -dc 'A-Za-z0-9')
    done
    echo "${password:0:$length}"
}
