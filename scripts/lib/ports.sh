# shellcheck shell=bash
# TCP ports on 127.0.0.1. Sourced by the scripts.

# True when something accepts a connection on the port.
port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# True when any TCP socket of this machine (of this network namespace) has the port, whatever
# its state: listening, connected, or closing (TIME_WAIT).
port_taken() { [ -n "$(ss -H -t -a -n "( sport = :$1 )" 2>/dev/null)" ]; }

# True when a socket listens on the port (what is left of a server's closed connections, in
# TIME_WAIT, does not keep a new server from it: Firebird binds with SO_REUSEADDR).
port_listened() { [ -n "$(ss -H -t -l -n "( sport = :$1 )" 2>/dev/null)" ]; }

# Prints a port that no socket has now, below the range the kernel hands out to outgoing
# connections (so that none takes it meanwhile) and away from Firebird's own 3050. Whoever
# binds it may still lose a race to another program: a server that fails to bind is started
# again on another port by its caller.
free_port() {
    local low port try
    read -r low _ </proc/sys/net/ipv4/ip_local_port_range
    [ "$low" -gt 12000 ] || low=32768
    for ((try = 0; try < 200; try++)); do
        port=$((10000 + RANDOM % (low - 10000)))
        [ "$port" != 3050 ] || continue
        port_taken "$port" || { echo "$port"; return 0; }
    done
    echo "free_port: no free port found" >&2
    return 1
}
