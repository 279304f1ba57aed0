# shellcheck shell=bash
# Working windows from outside, as a user would, on an X display without a window manager
# (Xvfb): found by their names, pointed at, clicked, typed into, and boxes answered. Sourced
# by the scripts that drive the tool's window (after wait.sh).

# The first visible window whose name matches the pattern (empty when there is none).
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
shown() { [ -n "$(window_named "$1")" ]; }
gone() { [ -z "$(window_named "$1")" ]; }
# The window of this id is no longer on the screen (unmapped or destroyed).
window_gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

geometry_of() {  # WINDOW: prints where it is on the screen and its size: X Y WIDTH HEIGHT
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X:/ { x = $4 }
        /Absolute upper-left Y:/ { y = $4 } /Width:/ { w = $2 } /Height:/ { h = $2 }
        END { if (!w) exit 1; print x, y, w, h }'
}
size_of() {  # WINDOW: prints its width and height
    local x y width height
    read -r x y width height < <(geometry_of "$1") && echo "$width $height"
}
pointer_at() {  # X Y on the screen
    [ "$(xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^[XY]=//p' | tr '\n' ' ')" = "$1 $2 " ]
}

# The pointer over X Y of the window (its middle without them). Without a window manager the
# keyboard follows the pointer, so this comes before every key. (xdotool's own --sync waits
# for a motion, which never comes when the pointer is already there.)
point_at() {  # WINDOW [X Y]
    local window=$1 x=${2:-} y=${3:-} left top width height
    read -r left top width height < <(geometry_of "$window") || return 1
    if [ -z "$x" ]; then
        x=$((width / 2)) y=$((height / 2))
    fi
    xdotool mousemove "$((left + x))" "$((top + y))" &&
        wait_until 30 pointer_at "$((left + x))" "$((top + y))"
}
click_at() { point_at "$@" && xdotool click 1; }  # WINDOW X Y
# The keys, typed as a keyboard's (XTEST): the X server hands them to the window under the
# pointer, put over X Y of the window first.
type_at() {  # WINDOW X Y KEY...
    local window=$1 x=$2 y=$3
    shift 3
    point_at "$window" "$x" "$y" && xdotool key "$@"
}

# A box (the window of that id) answered with a key, typed over its middle, until the box has
# gone. A box that got its key goes within seconds (Wine gives a window manager 2 s to take
# a closed box off the screen, here in vain); should the key have gone astray after all, it
# is typed again, over the same box still up, after a generous wait. Fails when the box is
# still up after three.
x11_answer_box() {  # WINDOW KEY WHAT
    local box=$1 key=$2 what=$3 try
    for try in 1 2 3; do
        if [ "$try" -gt 1 ]; then
            echo "$what: still up $((try - 1)) minute(s) after $key, typing it again" >&2
        fi
        if point_at "$box"; then
            xdotool key "$key"
        fi
        wait_until 60 window_gone "$box" && return 0
    done
    echo "$what: still up after $key three times" >&2
    return 1
}
