#!/bin/sh
# The preview's manual page: groff finds nothing to warn about, man shows it, and it names its
# options, its keys and its sections.
# Usage: check-manual.sh PAGE VERSION
set -eu
page=$1
version=$2
. "$(dirname "$0")/../support/manual_checks.sh"

render_manual "$page"
# Phrases are looked for in the text as one line, wherever man broke it.
flat=$(printf '%s\n' "$shown" | tr -s ' \n' '  ')
has() { printf '%s\n' "$flat" | grep -q -F -e "$1" || fail "the manual lacks: $1"; }

has "gridlaunch-ui $version"
has_sections NAME SYNOPSIS DESCRIPTION KEYS "RESULT LINE" "LIVE EDITING" OPTIONS FILES "EXIT STATUS" EXAMPLE
has_option_paragraphs --scale --ui --help --version --rotate
for text in "there is no audio" __poweroff "gridlaunch-preview-NNN.png" "DIR/gridlaunch/gridlaunch.conf" \
    --last --timeout --splash --stock-bin; do
    has "$text"
done
