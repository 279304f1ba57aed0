# shellcheck shell=bash
# The tests' own corner of the machine. Sourced by the scripts that run tests.

# Runs a command (as a child, so that the namespace's first process reaps what it leaves) in
# namespaces of its own where it can be had (root, with unshare): a network namespace with its
# own loopback (the machine's servers, 3050 among them, are out of reach; private servers
# started inside listen there), a process namespace (no process of the machine's can be seen,
# let alone signalled; whatever the command leaves running ends with it), and a mount namespace
# in which empty folders of WORK stand over the folders Debian's Firebird engine writes to by
# compiled-in paths: /var/log/firebird (its log) and /tmp/firebird (the lock folder of an
# engine without FIREBIRD_LOCK). Elsewhere it runs the command as it is and says so in one line.
#   run_isolated WHO WORK COMMAND [ARGUMENT...]
run_isolated() {
    local who=$1 work=$2 path
    shift 2
    local namespaces=(unshare --mount --net --pid --fork --mount-proc --propagation private --)
    if [ "$(id -u)" -ne 0 ] || ! "${namespaces[@]}" true 2>/dev/null; then
        echo "$who: no private namespaces here (they take root and unshare): the tests run" \
            "beside the machine's own network, processes and Firebird folders"
        "$@"
        return
    fi
    rm -rf "$work"
    for path in /var/log/firebird /tmp/firebird; do mkdir -p "$work$path"; done
    # shellcheck disable=SC2016 # the script is the inner shell's, its variables are its own
    "${namespaces[@]}" bash -c '
        set -euo pipefail
        work=$1
        shift
        ip link set lo up
        for path in /var/log/firebird /tmp/firebird; do
            if [ -d "$path" ]; then mount --bind "$work$path" "$path"; fi
        done
        status=0
        "$@" || status=$?
        exit "$status"' bash "$work" "$@"
}
