# shellcheck shell=bash
# The tests' own corner of the machine. Sourced by the scripts that run tests.

# Runs a command (as a child, so that the namespace's first process reaps what it leaves) in
# namespaces of its own where it can be had (root, with unshare): a network namespace with its
# own loopback (the machine's servers, 3050 among them, are out of reach; private servers
# started inside listen there), a process namespace (no process of the machine's can be seen,
# let alone signalled; whatever the command leaves running ends with it), and a mount namespace
# in which folders of WORK stand over /tmp, over /var/log/firebird, where Debian's Firebird
# engine writes its log by a compiled-in path, and over /var/lib/xkb, where an X server run as
# root writes the keyboard map it compiles, named after its display (server-0.xkm). With a /tmp
# of their own nothing the tests make there (their folders, an X server's lock file and socket,
# an engine's lock folder) meets the machine's: an X server in a process namespace could not
# tell a live display of the machine's from a dead one by its lock file's process id, and would
# take it over. With their own /var/lib/xkb the X servers of the tests (display 0 in every
# namespace) neither read nor remove the keyboard map of another's display 0 (the machine's, or
# another test run's), which would end one of them as it starts or leave its clients
# unanswered. Elsewhere it runs the command as it is and says so in one line.
#   run_isolated WHO WORK COMMAND [ARGUMENT...]
run_isolated() {
    local who=$1 work=$2
    shift 2
    local namespaces=(unshare --mount --net --pid --fork --mount-proc --propagation private --)
    if [ "$(id -u)" -ne 0 ] || ! "${namespaces[@]}" true 2>/dev/null; then
        echo "$who: no private namespaces here (they take root and unshare): the tests run" \
            "beside the machine's own network, processes and Firebird folders"
        "$@"
        return
    fi
    rm -rf "$work"
    mkdir -p "$work/tmp" "$work/var/log/firebird" "$work/var/lib/xkb"
    chmod 1777 "$work/tmp"
    # shellcheck disable=SC2016 # the script is the inner shell's, its variables are its own
    "${namespaces[@]}" bash -c '
        set -euo pipefail
        work=$1
        shift
        ip link set lo up
        if [ -d /var/log/firebird ]; then mount --bind "$work/var/log/firebird" /var/log/firebird; fi
        if [ -d /var/lib/xkb ]; then mount --bind "$work/var/lib/xkb" /var/lib/xkb; fi
        # Not where the work itself lies in /tmp (a checkout there): it would vanish under it.
        case "$work/" in
            /tmp/*) echo "run_isolated: $work is in /tmp, which the tests then share with the machine" ;;
            *) mount --bind "$work/tmp" /tmp ;;
        esac
        status=0
        "$@" || status=$?
        exit "$status"' bash "$work" "$@"
}
