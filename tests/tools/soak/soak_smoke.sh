#!/usr/bin/env bash
# The soak's short run: the built VST3 under vt-soak on a virtual X display,
# in a home folder of its own, for as many seconds as given.
# usage: soak_smoke.sh VT-SOAK PLUGIN.vst3 PRESET-FOLDER SECONDS
set -uo pipefail
soak="$1" plugin="$2" presets="$3" seconds="$4"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
# JUCE loads the X libraries at run time and unloads them at exit; what they
# keep cannot be told apart from a leak of ours then.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# Not exec'd: the home folder goes when the soak ends.
xvfb-run -a -s "-screen 0 1600x1200x24" "$soak" "$plugin" --presets "$presets" --seconds "$seconds"
