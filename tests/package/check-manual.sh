#!/bin/sh
# The manual page: groff finds nothing to warn about, man shows it, and it names every option,
# every run mode, the exit statuses, the storage files and an example.
# Usage: check-manual.sh PAGE VERSION
set -eu
page=$1
version=$2
. "$(dirname "$0")/../support/manual_checks.sh"

render_manual "$page"
has() { printf '%s\n' "$shown" | grep -q -e "$1" || fail "the manual lacks: $1"; }

has "gridlaunch-ui $version"
has_sections NAME SYNOPSIS DESCRIPTION "RUN MODES" OPTIONS "RESULT LINE" STORAGE FILES "EXIT STATUS" EXAMPLE
has_option_paragraphs --autorun --last --timeout --timeout-browse --beep --splash --splash-time --fb --dri \
    --rotate --cards --snd --input-class --input-dir --stock-bin --sys --codec-clock --state --hold-cs \
    --status-fd --render --check --json --script --surface-busy --volume-down --volume-restore --version --help
for text in __poweroff "DIR/gridlaunch/gridlaunch.conf" "DIR/gridlaunch/firmware.txt" \
    "DIR/gridlaunch/detected-firmware.txt" "DIR/gridlaunch/last-choice.txt" "DIR/mods/NAME/" \
    "STATE/volume" "autorun.json" "splash-NAME.png"; do
    has "$text"
done
for status in 0 1 2; do
    printf '%s\n' "$shown" | grep -q "^       $status  " || fail "exit status $status not described"
done
echo "manual page ok"
