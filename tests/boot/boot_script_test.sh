#!/bin/sh
# examples/boot.sh under dash against a sample storage tree, one case per way a boot can go. The
# stand-ins for gridlaunch-ui's menu and volume modes, pkill, poweroff, sleep, the stock application
# and the OS start scripts append one line each to one record, so a case states the whole sequence
# of what ran; --script goes to the real program. Every run is bounded by a timeout.
# Usage: boot_script_test.sh BOOT_SCRIPT GRIDLAUNCH_UI
set -u
boot=$1
real_ui=$2
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
failures=0
NL='
'

fail() {
    printf 'FAIL %s: %s\n' "$case_name" "$*"
    failures=$((failures + 1))
}

# expect_file FILE TEXT: FILE holds exactly TEXT plus a line end (nothing at all for empty TEXT).
expect_file() {
    if [ -n "$2" ]; then printf '%s\n' "$2"; fi >"$t/expected"
    if [ ! -f "$1" ] || [ -L "$1" ]; then
        fail "$1 is not a regular file"
    elif ! cmp -s "$t/expected" "$1"; then
        fail "$1 differs from what is expected:$NL$(diff -u "$t/expected" "$1")"
    fi
}

stand_in() { # PATH BODY: an executable sh script
    printf '#!/bin/sh\n%s\n' "$2" >"$1"
    chmod 755 "$1"
}

# A fresh tree for each case: the storage, the stand-ins, an empty record, no state folder yet.
setup() {
    case_name=$1
    t="$top/$case_name"
    s="$t/storage"
    m="$s/mods"
    mkdir -p "$t/bin" "$t/usr bin" "$t/outside" "$s/gridlaunch" "$m" "$s/elsewhere"
    : >"$t/rec"
    printf 'bashos\n' >"$s/gridlaunch/last-choice.txt"

    stand_in "$t/bin/ui" '
printf "ui" >>"$REC"; printf " [%s]" "$@" >>"$REC"; echo >>"$REC"
case $1 in
--script) exec "$REAL_UI" "$@" ;;
--surface-busy) [ -n "${SURFACE_HELD:-}" ] && echo "321 MPC Sample" && exit 0; exit 1 ;;
--volume-down | --volume-restore) exit 0 ;;
--autorun)
    [ -n "${MENU_ANSWER+set}" ] && printf "%s\n" "$MENU_ANSWER"
    if [ -n "${MENU_SIGNAL:-}" ]; then ulimit -c 0; kill -s "$MENU_SIGNAL" $$; fi
    exit "${MENU_STATUS:-0}" ;;
esac
exit 99'
    stand_in "$t/bin/pkill" 'printf "pkill" >>"$REC"; printf " [%s]" "$@" >>"$REC"; echo >>"$REC"'
    stand_in "$t/bin/poweroff" 'echo poweroff >>"$REC"; exit "${POWEROFF_STATUS:-0}"'
    stand_in "$t/bin/sleep" 'echo "sleep [$1]" >>"$REC"'
    stock_app="$t/usr bin/MPC Sample"
    stand_in "$stock_app" 'echo "stock started" >>"$REC"'

    # An sh script that is not executable, at the folder's top.
    mkdir -p "$m/shos"
    printf 'echo "shos ran [$0] in [$PWD]" >>"$REC"\n' >"$m/shos/autorun.sh"
    chmod 644 "$m/shos/autorun.sh"
    # A bash script in the autorun subfolder: dash would stop at the array.
    mkdir -p "$m/bashos/autorun"
    printf '#!/bin/bash\nparts=(a bash)\necho "bashos ran under ${parts[1]} in [$PWD]" >>"$REC"\n' \
        >"$m/bashos/autorun/autorun.sh"
    chmod 755 "$m/bashos/autorun/autorun.sh"
    # autorun.json naming a script in a subfolder, next to an autorun.sh it must win over.
    mkdir -p "$m/jsonos/bin"
    printf '{ "name": "J", "path": "bin/start os.sh" }\n' >"$m/jsonos/autorun.json"
    stand_in "$m/jsonos/bin/start os.sh" 'echo "jsonos ran [$0] in [$PWD]" >>"$REC"'
    stand_in "$m/jsonos/autorun.sh" 'echo "jsonos ran the wrong script" >>"$REC"'
    mkdir -p "$m/failos" "$m/brokenos" "$m/emptyos" "$m/.hidden" "$m/_old"
    stand_in "$m/failos/autorun.sh" 'echo "failos ran" >>"$REC"; exit 3'
    printf '#!/nonexistent/interpreter\necho "brokenos ran" >>"$REC"\n' >"$m/brokenos/autorun.sh"
    chmod 755 "$m/brokenos/autorun.sh"
    for d in .hidden _old; do
        stand_in "$m/$d/autorun.sh" "echo '$d ran' >>\"\$REC\""
    done
    stand_in "$s/elsewhere/autorun.sh" 'echo "elsewhere ran" >>"$REC"'
    printf 'bashos\n' >"$t/outside/secret.txt"
}

# run_boot [NAME=VALUE...]: boot.sh under dash in a clean environment, the settings extended or
# replaced by the arguments.
run_boot() {
    env -i PATH="$PATH" HOME="$t" REC="$t/rec" REAL_UI="$real_ui" UI="$t/bin/ui" STORAGE="$s" \
        STATE="$t/state" STOCK_APP="$stock_app" PKILL="$t/bin/pkill" POWEROFF="$t/bin/poweroff" \
        SLEEP="$t/bin/sleep" "$@" timeout 10 dash "$boot" >"$t/out" 2>"$t/err" </dev/null
    boot_status=$?
    [ "$boot_status" -eq 0 ] || fail "boot.sh ended with status $boot_status: $(cat "$t/err")"
}

# The record's lines every boot begins with: LAST is what the menu gets as --last.
start_of_boot() { # LAST [PKILL_PATTERN]
    printf 'ui [--volume-down] [--state] [%s]\npkill [-x] [%s]\nui [--surface-busy]\n' "$t/state" \
        "${2:-MPC Sample}"
    menu_call "$1"
}
menu_call() {
    printf 'ui [--autorun] [%s] [--last] [%s] [--state] [%s] [--stock-bin] [%s]' "$s" "$1" "$t/state" \
        "$stock_app"
}
stock_start() {
    printf 'ui [--volume-restore] [--state] [%s]\nstock started' "$t/state"
}
script_lookup() { # OS [autorun-only]: the --script calls for the OS folder
    printf 'ui [--script] [%s/autorun]' "$m/$1"
    [ $# -gt 1 ] || printf '\nui [--script] [%s]' "$m/$1"
}

# --- the menu's answers ------------------------------------------------------------------------

setup stock
run_boot MENU_ANSWER=stock
expect_file "$t/rec" "$(start_of_boot bashos)$NL$(stock_start)"
expect_file "$s/gridlaunch/last-choice.txt" "stock"
expect_file "$t/state/boot.log" ""

# Each OS runs its start script from the folder that names it and ends the boot.
for os in shos bashos jsonos; do
    setup "script-$os"
    case $os in
    shos) ran="$(script_lookup shos)${NL}shos ran [./autorun.sh] in [$m/shos]" ;;
    bashos) ran="$(script_lookup bashos x)${NL}bashos ran under bash in [$m/bashos/autorun]" ;;
    jsonos) ran="$(script_lookup jsonos)${NL}jsonos ran [./bin/start os.sh] in [$m/jsonos]" ;;
    esac
    run_boot MENU_ANSWER="$os"
    expect_file "$t/rec" "$(start_of_boot bashos)$NL$ran"
    expect_file "$s/gridlaunch/last-choice.txt" "$os"
    expect_file "$t/state/boot.log" ""
done

# A start script that fails, cannot be run, or is missing brings the stock firmware back, the
# volume restored; the answer was a real OS folder, so it is still remembered.
for row in \
    "failos|failos ran|autorun.sh ended with status 3" \
    "brokenos||autorun.sh ended with status 127" \
    "emptyos||"; do
    os=${row%%|*}
    rest=${row#*|}
    ran=${rest%%|*}
    why=${rest#*|}
    setup "failing-$os"
    run_boot MENU_ANSWER="$os"
    expected="$(start_of_boot bashos)$NL$(script_lookup "$os")"
    [ -z "$ran" ] || expected="$expected$NL$ran"
    expect_file "$t/rec" "$expected$NL$(stock_start)"
    expect_file "$s/gridlaunch/last-choice.txt" "$os"
    if [ -n "$why" ]; then
        expect_file "$t/state/boot.log" "boot: $m/$os: $why, starting the stock firmware"
    else
        expect_file "$t/state/boot.log" "boot: no start script in $m/$os, starting the stock firmware"
    fi
done

setup poweroff
run_boot MENU_ANSWER=__poweroff
expect_file "$t/rec" "$(start_of_boot bashos)${NL}poweroff"
expect_file "$s/gridlaunch/last-choice.txt" "bashos"
expect_file "$t/state/boot.log" ""

setup poweroff-fails
run_boot MENU_ANSWER=__poweroff POWEROFF_STATUS=1
expect_file "$t/rec" "$(start_of_boot bashos)${NL}poweroff$NL$(stock_start)"
expect_file "$s/gridlaunch/last-choice.txt" "bashos"
expect_file "$t/state/boot.log" "boot: $t/bin/poweroff ended with status 1, starting the stock firmware"

# Answers that name nothing the menu lists, a menu without an answer and a menu that dies: the
# stock firmware starts, nothing else is looked up, the last choice stays as it was.
for row in \
    "no-answer||0||the menu gave no answer" \
    "missing-folder|nosuch|0||unexpected answer from the menu: \"nosuch\"" \
    "outside-mods|../elsewhere|0||unexpected answer from the menu: \"../elsewhere\"" \
    "dot-folder|.hidden|0||unexpected answer from the menu: \".hidden\"" \
    "underscore-folder|_old|0||unexpected answer from the menu: \"_old\"" \
    "two-lines|stock${NL}shos|0||unexpected answer from the menu: \"stock?shos\"" \
    "escape|sh$(printf '\033')os|0||unexpected answer from the menu: \"sh?os\"" \
    "menu-status-1|shos|1||the menu ended with status 1" \
    "menu-crash|shos|0|SEGV|the menu ended with status 139 (signal 11)"; do
    name=${row%%|*}
    rest=${row#*|}
    answer=${rest%%|*}
    rest=${rest#*|}
    menu_status=${rest%%|*}
    rest=${rest#*|}
    menu_signal=${rest%%|*}
    why=${rest#*|}
    setup "$name"
    if [ "$name" = no-answer ]; then
        run_boot MENU_STATUS="$menu_status"
    else
        run_boot MENU_ANSWER="$answer" MENU_STATUS="$menu_status" MENU_SIGNAL="$menu_signal"
    fi
    expect_file "$t/rec" "$(start_of_boot bashos)$NL$(stock_start)"
    expect_file "$s/gridlaunch/last-choice.txt" "bashos"
    expect_file "$t/state/boot.log" "boot: $why, starting the stock firmware"
done

setup surface-held
run_boot MENU_ANSWER=stock SURFACE_HELD=1
expected="ui [--volume-down] [--state] [$t/state]${NL}pkill [-x] [MPC Sample]"
for _ in 1 2 3 4 5; do
    expected="$expected${NL}ui [--surface-busy]${NL}sleep [1]"
done
expected="$expected${NL}ui [--surface-busy]$NL$(menu_call bashos)$NL$(stock_start)"
expect_file "$t/rec" "$expected"
expect_file "$t/state/boot.log" "boot: control surface still held by 321 MPC Sample, the menu runs without it"

# STOCK_APP names both the digest's file and the process stopped, as pkill -x matches it: the
# kernel's first 15 bytes of the name, regular-expression characters taken literally. The pattern
# finds a process of that name, and not one whose name only an unescaped pattern would match.
for row in \
    "MPC Sample Firmware 2|MPC Sample Firm|MPC Sample" \
    "app.v2+(beta)|app\\.v2\\+\\(beta\\)|appXv22beta"; do
    app=${row%%|*}
    rest=${row#*|}
    pattern=${rest%%|*}
    decoy=${rest#*|}
    setup "stock-name-$(printf '%s' "$app" | tr -c 'a-zA-Z0-9' '-')"
    stock_app="$t/usr bin/$app"
    stand_in "$stock_app" 'echo "stock started" >>"$REC"'
    run_boot MENU_ANSWER=stock
    expect_file "$t/rec" "$(start_of_boot bashos "$pattern")$NL$(stock_start)"
    mkdir "$t/run"
    cp "$(command -v sleep)" "$t/run/$app"
    cp "$(command -v sleep)" "$t/run/$decoy"
    "$t/run/$app" 20 &
    pid=$!
    "$t/run/$decoy" 20 &
    other=$!
    found=$(pgrep -x "$pattern")
    [ "$found" = "$pid" ] || fail "pgrep -x '$pattern' found [$found], not the process $pid"
    kill "$pid" "$other"
    wait "$pid" "$other" 2>/dev/null
done

# --- the last choice: read only from a regular file, written by a rename -----------------------

setup fresh-storage
rm -r "$s/gridlaunch"
run_boot MENU_ANSWER=stock
expect_file "$t/rec" "$(start_of_boot '')$NL$(stock_start)"
expect_file "$s/gridlaunch/last-choice.txt" "stock"
expect_file "$t/state/boot.log" ""

setup two-lines-saved
printf 'shos\nbashos\n' >"$s/gridlaunch/last-choice.txt"
run_boot MENU_ANSWER=stock
expect_file "$t/rec" "$(start_of_boot shos)$NL$(stock_start)"

setup long-line-saved
printf '%0300d\n' 0 >"$s/gridlaunch/last-choice.txt"
run_boot MENU_ANSWER=stock
expect_file "$t/rec" "$(start_of_boot '')$NL$(stock_start)"
expect_file "$s/gridlaunch/last-choice.txt" "stock"
expect_file "$t/state/boot.log" "boot: $s/gridlaunch/last-choice.txt: first line longer than 255 bytes, not read"

# A link to a file outside the storage: not read, not written through, replaced by the new choice.
setup link-to-file
ln -sf "$t/outside/secret.txt" "$s/gridlaunch/last-choice.txt"
run_boot MENU_ANSWER=shos
expect_file "$t/rec" "$(start_of_boot '')$NL$(script_lookup shos)${NL}shos ran [./autorun.sh] in [$m/shos]"
expect_file "$t/outside/secret.txt" "bashos"
expect_file "$s/gridlaunch/last-choice.txt" "shos"
expect_file "$t/state/boot.log" "boot: $s/gridlaunch/last-choice.txt is a symbolic link, not read"

# A link to an outside folder, which mv would put the file into.
setup link-to-folder
ln -sf "$t/outside" "$s/gridlaunch/last-choice.txt"
run_boot MENU_ANSWER=stock
expect_file "$s/gridlaunch/last-choice.txt" "stock"
[ "$(ls -A "$t/outside")" = secret.txt ] || fail "written into the outside folder: $(ls -A "$t/outside")"
expect_file "$t/state/boot.log" "boot: $s/gridlaunch/last-choice.txt is a symbolic link, not read"

# A leftover temporary that links outside is replaced too.
setup link-as-temporary
ln -sf "$t/outside/secret.txt" "$s/gridlaunch/last-choice.txt.new"
run_boot MENU_ANSWER=stock
expect_file "$t/outside/secret.txt" "bashos"
expect_file "$s/gridlaunch/last-choice.txt" "stock"
[ ! -e "$s/gridlaunch/last-choice.txt.new" ] || fail "the temporary is left behind"
expect_file "$t/state/boot.log" ""

# A FIFO would block a read for ever: the boot goes on at once, and the rename replaces it.
setup fifo
rm "$s/gridlaunch/last-choice.txt"
mkfifo "$s/gridlaunch/last-choice.txt"
run_boot MENU_ANSWER=shos
expect_file "$t/rec" "$(start_of_boot '')$NL$(script_lookup shos)${NL}shos ran [./autorun.sh] in [$m/shos]"
expect_file "$s/gridlaunch/last-choice.txt" "shos"
expect_file "$t/state/boot.log" "boot: $s/gridlaunch/last-choice.txt is not a regular file, not read"

# A folder under the name cannot be replaced by a file: the boot goes on without saving.
setup folder
rm "$s/gridlaunch/last-choice.txt"
mkdir "$s/gridlaunch/last-choice.txt"
run_boot MENU_ANSWER=stock
expect_file "$t/rec" "$(start_of_boot '')$NL$(stock_start)"
[ -z "$(ls -A "$s/gridlaunch/last-choice.txt")" ] || fail "written into the folder"
expect_file "$t/state/boot.log" "boot: $s/gridlaunch/last-choice.txt is not a regular file, not read
boot: $s/gridlaunch/last-choice.txt is a folder, the choice is not saved"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "boot script ok"
