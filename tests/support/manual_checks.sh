# What the checks of both manual pages share, sourced by each check-manual.sh after its `set -eu`.

fail() { echo "FAIL: $*" >&2; exit 1; }

# Sets shown to PAGE as man shows it 100 columns wide, once groff finds nothing to warn about.
render_manual() {
    warnings=$(groff -ww -z -man "$1" 2>&1) || fail "groff failed: $warnings"
    [ -z "$warnings" ] || fail "groff warns: $warnings"
    shown=$(MANWIDTH=100 man -l "$1" 2>&1) || fail "man -l failed: $shown"
}

# Each section named is a heading line of its own.
has_sections() {
    for section; do
        printf '%s\n' "$shown" | grep -qx "$section" || fail "no section $section"
    done
}

# Each option named heads a paragraph of its own.
has_option_paragraphs() {
    for option; do
        printf '%s\n' "$shown" | grep -q -e "^       $option\( \|$\)" || fail "no paragraph for $option"
    done
}
