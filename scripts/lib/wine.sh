# shellcheck shell=bash
# A Wine prefix of the script's own, made anew. Sourced by the scripts that run the Windows build
# under Wine.

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

# The prefix and what every Windows program here runs with.
use_wine_prefix() {  # PREFIX
    export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko prompts
    unset WINEPATH
}

# Every Wine process of this prefix (a program, a box left up), and its server; only this
# prefix's.
stop_wine() {
    [ -d "${WINEPREFIX:-}" ] || return 0
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
}

# Makes the prefix anew: booted, crashes ending at once, and the window's font.
new_wine_prefix() {  # LOG
    local log=$1
    # A server an earlier run of this prefix left (it lingers a moment after its last program)
    # would serve the new prefix from the old one's files.
    stop_wine
    rm -rf "$WINEPREFIX"
    if ! "$wine" wineboot -i >"$log" 2>&1; then
        cat "$log" >&2
        return 1
    fi
    "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
    # A program that crashes ends at once with its failure, instead of waiting in a debugger
    # (which would also keep its Firebird objects and hang the programs after it).
    "$wine" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
        /f >/dev/null 2>&1 || true
    # Every Windows has Tahoma in its Fonts folder; a fresh Wine prefix has none there.
    cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
        "$WINEPREFIX/drive_c/windows/Fonts/"
}
