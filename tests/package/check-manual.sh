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
has_sections NAME SYNOPSIS DESCRIPTION "RUN MODES" OPTIONS "RESULT LINE" STORAGE THEME PICTURES FILES "EXIT STATUS" \
    DIAGNOSTICS EXAMPLE "SEE ALSO"
has_option_paragraphs --autorun --last --timeout --timeout-browse --beep --splash --splash-time --fb --dri \
    --rotate --cards --snd --input-class --input-dir --stock-bin --sys --codec-clock --state --no-cache --hold-cs \
    --status-fd --render --check --json --script --read-choice --save-choice --surface-busy --volume-down \
    --volume-restore --version --help
for text in __poweroff "DIR/gridlaunch/gridlaunch.conf" "DIR/gridlaunch/firmware.txt" \
    "DIR/gridlaunch/detected-firmware.txt" "DIR/gridlaunch/cache/" "DIR/gridlaunch/last-choice.txt" "DIR/mods/NAME/" \
    "STATE/volume" "autorun.json" "splash-NAME.png"; do
    has "$text"
done
# Every theme key with its default, as the theme starts out.
for key in TOP_BAR_BG=#000000 TOP_BAR_OPACITY=73 TOP_BAR_LINE=#8A8A94 TOP_BAR_TITLE=#FFFFFF \
    TOP_BAR_COUNTDOWN=#8A8A94 BOTTOM_BAR_BG=#000000 BOTTOM_BAR_OPACITY=73 BOTTOM_BAR_LINE=#8A8A94 \
    BOTTOM_BAR_NAME=#FFFFFF BOTTOM_BAR_INFO=#8A8A94 BOTTOM_BAR_ARROWS=#E1E1E4 TEMPLATE_BG=#000000 \
    TEMPLATE_TEXT=#FF0000 TEMPLATE_SUBTEXT=#AA0000 POPUP_SHADE=#000000 POPUP_SHADE_OPACITY=78 \
    POPUP_BG=#18181C POPUP_BORDER=#D62828 POPUP_TITLE=#FFFFFF POPUP_TEXT=#E1E1E4 POPUP_INFO=#8A8A94 \
    SWITCHOFF_BG=#000000 SWITCHOFF_TEXT=#FFFFFF; do
    printf '%s\n' "$shown" | grep -q "^ *${key%%=*}  *${key#*=}  " || fail "the theme key ${key%%=*} with its default ${key#*=}"
done
# The diagnostics an author acts on, the picture limits and the pages to read next.
for text in "its start script is a link leading outside the storage" "PATH: a link to a file outside the storage, not read" \
    "cannot decode PATH: REASON" "stopped reading after 64 MiB" "more than 64 megapixels" "is not a #RRGGBB colour" \
    "the last choice is not read" "boot: starting NAME: SCRIPT" "has Windows line ends" "gridlaunch-preview(1)"; do
    has "$text"
done
for status in 0 1 2; do
    printf '%s\n' "$shown" | grep -q "^       $status  " || fail "exit status $status not described"
done
echo "manual page ok"
