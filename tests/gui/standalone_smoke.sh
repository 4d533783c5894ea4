#!/usr/bin/env bash
# The Standalone app under a virtual X display: it must show its window,
# large enough for the 1050 x 560 editor, within 40 seconds and quit with
# status 0 on an interrupt within 20 more.
# usage: standalone_smoke.sh PATH-TO-STANDALONE
set -uo pipefail
app="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
# JUCE loads the X libraries at run time and unloads them at exit; what they
# keep cannot be told apart from a leak of ours then. The editor's own leaks
# are checked by the editor tests, which build and destroy it in-process.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

xvfb-run -a -s "-screen 0 1600x1200x24" bash -c '
    "$1" & pid=$!
    shown=""; big=0
    for _ in $(seq 1 200); do
        shown=$(xwininfo -root -tree 2>/dev/null | grep "\"Volumetra\"" | head -1)
        if [ -n "$shown" ]; then
            # The window is first mapped small, then sized for the editor.
            size=$(echo "$shown" | grep -oE "[0-9]+x[0-9]+\+" | head -1 | tr -d "+")
            width=${size%x*}; height=${size#*x}
            if [ "$width" -ge 1050 ] && [ "$height" -ge 560 ]; then big=1; break; fi
        fi
        kill -0 $pid 2>/dev/null || break
        sleep 0.2
    done
    if [ "$big" -ne 1 ]; then
        echo "no Volumetra window large enough for the editor appeared: ${shown:-none}"
        kill -KILL $pid 2>/dev/null; exit 1
    fi
    echo "window: $shown"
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
