#!/usr/bin/env bash
# The Standalone app under a virtual X display: it must show its window
# within 20 seconds and quit with status 0 on an interrupt within 20 more.
# usage: standalone_smoke.sh PATH-TO-STANDALONE
set -uo pipefail
app="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"

xvfb-run -a -s "-screen 0 1600x1200x24" bash -c '
    "$1" & pid=$!
    shown=""
    for _ in $(seq 1 100); do
        shown=$(xwininfo -root -tree 2>/dev/null | grep "\"Volumetra\"" | head -1)
        [ -n "$shown" ] && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.2
    done
    if [ -z "$shown" ]; then
        echo "no Volumetra window appeared"; kill -KILL $pid 2>/dev/null; exit 1
    fi
    echo "window: $shown"
    # The window holds the 1050 x 560 editor.
    size=$(echo "$shown" | grep -oE "[0-9]+x[0-9]+\+" | head -1 | tr -d "+")
    width=${size%x*}; height=${size#*x}
    if [ "$width" -lt 1050 ] || [ "$height" -lt 560 ]; then
        echo "window $size is smaller than the editor"; kill -KILL $pid; exit 1
    fi
    kill -INT $pid
    for _ in $(seq 1 100); do
        kill -0 $pid 2>/dev/null || break
        sleep 0.2
    done
    if kill -0 $pid 2>/dev/null; then
        echo "still running 20 s after the interrupt"; kill -KILL $pid; exit 1
    fi
    wait $pid; rc=$?
    echo "exit status $rc"
    exit $rc
' smoke "$app"
