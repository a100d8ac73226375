#!/bin/sh
# The manual page: groff finds nothing to warn about, man shows it, and it names every option,
# every run mode, the exit statuses, the storage files and an example.
# Usage: check-manual.sh PAGE VERSION
set -eu
page=$1
version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

warnings=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns: $warnings"

shown=$(MANWIDTH=100 man -l "$page" 2>&1) || fail "man -l failed: $shown"
has() { printf '%s\n' "$shown" | grep -q -e "$1" || fail "the manual lacks: $1"; }

has "gridlaunch-ui $version"
for section in NAME SYNOPSIS DESCRIPTION "RUN MODES" OPTIONS "RESULT LINE" STORAGE FILES "EXIT STATUS" EXAMPLE; do
    printf '%s\n' "$shown" | grep -qx "$section" || fail "no section $section"
done
for option in --autorun --last --timeout --timeout-browse --beep --splash --splash-time --fb --dri \
    --rotate --cards --snd --input-class --input-dir --stock-bin --sys --codec-clock --state --hold-cs \
    --render --script --surface-busy --volume-down --volume-restore --version --help; do
    # Each option heads a paragraph of its own.
    printf '%s\n' "$shown" | grep -q -e "^       $option\( \|$\)" || fail "no paragraph for $option"
done
for text in __poweroff "DIR/gridlaunch/gridlaunch.conf" "DIR/gridlaunch/firmware.txt" \
    "DIR/gridlaunch/detected-firmware.txt" "DIR/gridlaunch/last-choice.txt" "DIR/mods/NAME/" \
    "STATE/volume" "autorun.json" "splash-NAME.png"; do
    has "$text"
done
for status in 0 1 2; do
    printf '%s\n' "$shown" | grep -q "^       $status  " || fail "exit status $status not described"
done
echo "manual page ok"
