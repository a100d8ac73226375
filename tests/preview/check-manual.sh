#!/bin/sh
# The preview's manual page: groff finds nothing to warn about, man shows it, and it names its
# options, its keys and its sections.
# Usage: check-manual.sh PAGE VERSION
set -eu
page=$1
version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

warnings=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"
shown=$(MANWIDTH=100 man -l "$page" 2>&1) || fail "man -l failed: $shown"
# Phrases are looked for in the text as one line, wherever man broke it.
flat=$(printf '%s\n' "$shown" | tr -s ' \n' '  ')
has() { printf '%s\n' "$flat" | grep -q -F -e "$1" || fail "the manual lacks: $1"; }

has "gridlaunch-ui $version"
for section in NAME SYNOPSIS DESCRIPTION KEYS "RESULT LINE" "LIVE EDITING" OPTIONS "EXIT STATUS" EXAMPLE; do
    printf '%s\n' "$shown" | grep -qx "$section" || fail "no section $section"
done
for option in --scale --ui --help --version; do
    printf '%s\n' "$shown" | grep -q -e "^       $option\( \|$\)" || fail "no paragraph for $option"
done
for text in "there is no audio" __poweroff "gridlaunch-preview-NNN.png" "DIR/gridlaunch/gridlaunch.conf" \
    --last --timeout --splash --stock-bin; do
    has "$text"
done
