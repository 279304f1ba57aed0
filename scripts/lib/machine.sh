# shellcheck shell=bash
# What of the machine's own Firebird the tests must leave as it was. Sourced by the scripts that
# run tests.

# The machine's own Firebird folders: the system server's lock folder, log and databases.
machine_folders=(/tmp/firebird /var/log/firebird /var/lib/firebird/3.0)

# The system's own Firebird processes: Debian's guardian and server, recognised as those of its
# binaries that run without FIREBIRD (every private server here has one). A process whose
# environment this user may not read (another account's, seen by a user other than root) is
# the system's too: a private server started by this user is readable.
machine_servers() {
    local exe pid binary
    for exe in /proc/[0-9]*/exe; do
        pid=${exe#/proc/}
        pid=${pid%/exe}
        binary=$(readlink "$exe" 2>/dev/null) || binary=""
        case "$binary" in
            /usr/sbin/firebird | /usr/sbin/fbguard) ;;
            "")
                # Another account's process, unreadable here: its name says what it is.
                case "$(cat "/proc/$pid/comm" 2>/dev/null)" in firebird | fbguard) ;; *) continue ;; esac
                ;;
            *) continue ;;
        esac
        if [ -r "/proc/$pid/environ" ] &&
            tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -q '^FIREBIRD='; then
            continue
        fi
        echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)"
    done | sort -n
}

# Writes what the check compares to FILE: the system's Firebird processes, then every entry of
# the machine's folders with its owner, inode, size, time and mode (never its contents).
machine_snapshot() {  # FILE
    local folder
    {
        machine_servers | sed 's/^/process /'
        for folder in "${machine_folders[@]}"; do
            [ -e "$folder" ] || continue
            find "$folder" -xdev -printf 'entry %p\t%u\t%i\t%s\t%T@\t%m\n' 2>/dev/null || true
        done
    } >"$1"
}

# Compares two snapshots and prints what the tests did to the machine: a system server that was
# running before and is not now the same process, and the entries of the user running the tests
# that are new or changed. Another program may use the system server meanwhile, so the
# server's own entries (its log, its lock files) count for nothing. Fails when it printed
# anything.
machine_compare() {  # BEFORE AFTER
    local before=$1 after=$2 me found=0 line
    me=$(id -un)
    while read -r line; do
        grep -qxF "$line" "$after" && continue
        echo "the system's Firebird process ${line#process } is gone or was replaced"
        found=1
    done < <(grep '^process ' "$before")
    while IFS= read -r line; do
        grep -qxF "$line" "$before" && continue
        echo "changed by $me: ${line#entry }"
        found=1
    done < <(awk -F'\t' -v me="$me" '/^entry / && $2 == me' "$after")
    [ "$found" = 0 ]
}
