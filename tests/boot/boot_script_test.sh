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
for a; do
    case $a in --script | --read-choice | --save-choice) exec "$REAL_UI" "$@" ;; esac
done
case $1 in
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
    stand_in "$m/failos/autorun.sh" 'echo "failos ran" >>"$REC"; echo "failos: no kernel image" >&2; exit 3'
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
    printf 'ui [--read-choice] [--autorun] [%s]\n' "$s"
    menu_call "$1"
}
save_call() { # ID
    printf 'ui [--save-choice] [%s] [--autorun] [%s]' "$1" "$s"
}
menu_call() {
    printf 'ui [--autorun] [%s] [--last] [%s] [--state] [%s] [--stock-bin] [%s]' "$s" "$1" "$t/state" \
        "$stock_app"
}
stock_start() {
    printf 'ui [--volume-restore] [--state] [%s]\nstock started' "$t/state"
}
script_lookup() { # OS [autorun-only]: the --script calls for the OS folder
    printf 'ui [--autorun] [%s] [--script] [%s/autorun]' "$s" "$m/$1"
    [ $# -gt 1 ] || printf '\nui [--autorun] [%s] [--script] [%s]' "$s" "$m/$1"
}
# The lines boot.log holds for a boot that starts the script SCRIPT of the OS folder OS.
started() { # OS SCRIPT
    printf 'boot: starting %s: %s' "$1" "$2"
}

# --- the menu's answers ------------------------------------------------------------------------

setup stock
run_boot MENU_ANSWER=stock
expect_file "$t/rec" "$(start_of_boot bashos)$NL$(save_call stock)$NL$(stock_start)"
expect_file "$s/gridlaunch/last-choice.txt" "stock"
expect_file "$t/state/boot.log" ""

# Each OS runs its start script from the folder that names it and ends the boot, with one line.
for os in shos bashos jsonos; do
    setup "script-$os"
    case $os in
    shos) ran="$(script_lookup shos)$NL$(save_call shos)${NL}shos ran [./autorun.sh] in [$m/shos]" named=autorun.sh ;;
    bashos)
        ran="$(script_lookup bashos x)$NL$(save_call bashos)${NL}bashos ran under bash in [$m/bashos/autorun]"
        named=autorun/autorun.sh
        ;;
    jsonos)
        ran="$(script_lookup jsonos)$NL$(save_call jsonos)${NL}jsonos ran [./bin/start os.sh] in [$m/jsonos]"
        named="bin/start os.sh"
        ;;
    esac
    run_boot MENU_ANSWER="$os"
    expect_file "$t/rec" "$(start_of_boot bashos)$NL$ran"
    expect_file "$s/gridlaunch/last-choice.txt" "$os"
    expect_file "$t/state/boot.log" "$(started "$os" "$named")"
done

# The #! line of a script without an execute bit (FAT and exFAT give none) names its
# interpreter as the kernel reads it: one argument at most, blanks around the words, a CR at the
# end of a line saved on Windows dropped and logged once. The scripts' own lines end in a comment,
# so that a CR there changes nothing.
for row in \
    "fatbash|#!/bin/bash|644|fatbash ran under bash" \
    "crlf|#!/bin/sh -u$(printf '\r')|644|crlf ran with nounset|crlf has Windows" \
    "blanks|#! 	/bin/sh 	-u 	|644|blanks ran with nounset" \
    "no-argument|#!/bin/sh|644|no-argument ran with none" \
    "env|#!/usr/bin/env bash|644|env ran under bash" \
    "executable-crlf|#!/bin/sh$(printf '\r')|755|executable-crlf ran with none|executable-crlf has Windows"; do
    os=${row%%|*}
    rest=${row#*|}
    line=${rest%%|*}
    rest=${rest#*|}
    mode=${rest%%|*}
    rest=${rest#*|}
    ran=${rest%%|*}
    windows=""
    case $rest in *"|"*) windows=${rest#*|} ;; esac
    setup "interpreter-$os"
    mkdir "$m/$os"
    {
        printf '%s\n' "$line"
        printf '[ -n "${BASH_VERSION:-}" ] && shell=bash #\r\n'
        printf 'case $- in *u*) with="with nounset" ;; *) with="with none" ;; esac #\r\n'
        printf 'what=$with; [ -z "${shell:-}" ] || what="under $shell" #\r\n'
        printf 'echo "%s ran $what" >>"$REC" #\r\n' "$os"
    } >"$m/$os/autorun.sh"
    chmod "$mode" "$m/$os/autorun.sh"
    run_boot MENU_ANSWER="$os"
    expect_file "$t/rec" "$(start_of_boot bashos)$NL$(script_lookup "$os")$NL$(save_call "$os")$NL$ran"
    expected=""
    [ -z "$windows" ] || expected="boot: $m/$os/autorun.sh has Windows line ends: its #! line is read without the CR$NL"
    expect_file "$t/state/boot.log" "$expected$(started "$os" autorun.sh)"
    expect_file "$s/gridlaunch/last-choice.txt" "$os"
done

# A start script that fails says why in boot.log, and the choice saved before it is put back as
# it was (stock when there was none, or when it was this OS already): the next boot does not
# preselect an OS that does not start.
for row in \
    "failos-after-bashos|bashos|bashos" \
    "failos-first-time||stock" \
    "failos-again|failos|stock"; do
    name=${row%%|*}
    rest=${row#*|}
    before=${rest%%|*}
    after=${rest#*|}
    setup "$name"
    if [ -n "$before" ]; then printf '%s\n' "$before" >"$s/gridlaunch/last-choice.txt"; else rm "$s/gridlaunch/last-choice.txt"; fi
    run_boot MENU_ANSWER=failos
    expect_file "$t/rec" "$(start_of_boot "$before")$NL$(script_lookup failos)$NL$(save_call failos)
failos ran$NL$(save_call "$after")$NL$(stock_start)"
    expect_file "$s/gridlaunch/last-choice.txt" "$after"
    expect_file "$t/state/boot.log" "$(started failos autorun.sh)
failos: no kernel image
boot: $m/failos: autorun.sh ended with status 3, the last choice is \"$after\" again, starting the stock firmware"
done

# An OS that cannot start at all is not saved: the last choice stays as it was.
setup missing-interpreter
run_boot MENU_ANSWER=brokenos
expect_file "$t/rec" "$(start_of_boot bashos)$NL$(script_lookup brokenos)$NL$(stock_start)"
expect_file "$s/gridlaunch/last-choice.txt" "bashos"
expect_file "$t/state/boot.log" "boot: $m/brokenos: autorun.sh names the interpreter /nonexistent/interpreter, which does not exist, starting the stock firmware"

setup no-start-script
run_boot MENU_ANSWER=emptyos
expect_file "$t/rec" "$(start_of_boot bashos)$NL$(script_lookup emptyos)$NL$(stock_start)"
expect_file "$s/gridlaunch/last-choice.txt" "bashos"
expect_file "$t/state/boot.log" "boot: no start script in $m/emptyos, starting the stock firmware"

# A start script that a link leads off the storage is not run: the program does not name it.
setup script-leaves-storage
mkdir "$m/linked"
mv "$s/elsewhere" "$t/elsewhere"
ln -s "$t/elsewhere/autorun.sh" "$m/linked/autorun.sh"
run_boot MENU_ANSWER=linked
expect_file "$t/rec" "$(start_of_boot bashos)$NL$(script_lookup linked)$NL$(stock_start)"
expect_file "$t/state/boot.log" "boot: no start script in $m/linked, starting the stock firmware"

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
# stock firmware starts, nothing else is looked up, the last choice stays as it was. Control
# characters in an answer, C1 ones included, are not written to the log.
for row in \
    "no-answer||0||the menu gave no answer" \
    "missing-folder|nosuch|0||unexpected answer from the menu: \"nosuch\"" \
    "outside-mods|../elsewhere|0||unexpected answer from the menu: \"../elsewhere\"" \
    "dot-folder|.hidden|0||unexpected answer from the menu: \".hidden\"" \
    "underscore-folder|_old|0||unexpected answer from the menu: \"_old\"" \
    "two-lines|stock${NL}shos|0||unexpected answer from the menu: \"stock?shos\"" \
    "escape|sh$(printf '\033')os|0||unexpected answer from the menu: \"sh?os\"" \
    "c1-control|sh$(printf '\302\233')2J|0||unexpected answer from the menu: \"sh?2J\"" \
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

# An OS folder whose name holds a C1 control (U+009B is an escape on the Linux console) boots,
# and the boot script's own line does not carry it.
setup c1-folder
os="os$(printf '\302\233')2J"
mkdir "$m/$os"
printf 'echo "c1 ran" >>"$REC"\n' >"$m/$os/autorun.sh"
run_boot MENU_ANSWER="$os"
expect_file "$t/rec" "$(start_of_boot bashos)$NL$(script_lookup "$os")$NL$(save_call "$os")${NL}c1 ran"
expect_file "$t/state/boot.log" "boot: starting os?2J: autorun.sh"

setup surface-held
run_boot MENU_ANSWER=stock SURFACE_HELD=1
expected="ui [--volume-down] [--state] [$t/state]${NL}pkill [-x] [MPC Sample]"
for _ in 1 2 3 4 5; do
    expected="$expected${NL}ui [--surface-busy]${NL}sleep [1]"
done
expected="$expected${NL}ui [--surface-busy]${NL}ui [--read-choice] [--autorun] [$s]$NL$(menu_call bashos)"
expect_file "$t/rec" "$expected$NL$(save_call stock)$NL$(stock_start)"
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
    expect_file "$t/rec" "$(start_of_boot bashos "$pattern")$NL$(save_call stock)$NL$(stock_start)"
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

# A state folder that cannot be made (a file stands there): no log, and still a whole boot.
setup state-not-writable
printf 'a file\n' >"$t/state"
run_boot MENU_ANSWER=shos
expect_file "$t/rec" "$(start_of_boot bashos)$NL$(script_lookup shos)$NL$(save_call shos)${NL}shos ran [./autorun.sh] in [$m/shos]"
expect_file "$t/state" "a file"

# --- boot.log: bounded --------------------------------------------------------------------------

# Past 256 KiB, the log keeps its last 256 KiB, from the start of a line: of 20000 lines of 16
# bytes (320000 bytes), the last 16384 would fill it exactly; the first of them goes too.
setup log-trimmed
mkdir "$t/state"
i=1
while [ "$i" -le 20000 ]; do
    printf 'old line %06d\n' "$i"
    i=$((i + 1))
done >"$t/state/boot.log"
run_boot MENU_ANSWER=shos
# 16383 old lines and "boot: starting shos: autorun.sh".
[ "$(wc -c <"$t/state/boot.log")" -eq 262160 ] ||
    fail "boot.log holds $(wc -c <"$t/state/boot.log") bytes"
[ "$(head -n 1 "$t/state/boot.log")" = "old line 003618" ] || fail "boot.log begins with $(head -n 1 "$t/state/boot.log")"
[ "$(tail -n 2 "$t/state/boot.log")" = "old line 020000$NL$(started shos autorun.sh)" ] ||
    fail "boot.log ends with $(tail -n 2 "$t/state/boot.log")"

setup log-small
mkdir "$t/state"
printf 'earlier boot\n' >"$t/state/boot.log"
run_boot MENU_ANSWER=shos
expect_file "$t/state/boot.log" "earlier boot$NL$(started shos autorun.sh)"

# --- the last choice: read and written by the program ------------------------------------------

setup fresh-storage
rm -r "$s/gridlaunch"
run_boot MENU_ANSWER=stock
expect_file "$t/rec" "$(start_of_boot '')$NL$(save_call stock)$NL$(stock_start)"
expect_file "$s/gridlaunch/last-choice.txt" "stock"
expect_file "$t/state/boot.log" ""

setup two-lines-saved
printf 'shos\nbashos\n' >"$s/gridlaunch/last-choice.txt"
run_boot MENU_ANSWER=stock
expect_file "$t/rec" "$(start_of_boot shos)$NL$(save_call stock)$NL$(stock_start)"

setup long-line-saved
printf '%0300d\n' 0 >"$s/gridlaunch/last-choice.txt"
run_boot MENU_ANSWER=stock
expect_file "$t/rec" "$(start_of_boot '')$NL$(save_call stock)$NL$(stock_start)"
expect_file "$s/gridlaunch/last-choice.txt" "stock"
expect_file "$t/state/boot.log" "gridlaunch-ui: $s/gridlaunch/last-choice.txt: first line longer than 255 bytes, not read"

# A link to a file outside the storage: not read, not written through, replaced by the new choice.
setup link-to-file
ln -sf "$t/outside/secret.txt" "$s/gridlaunch/last-choice.txt"
run_boot MENU_ANSWER=shos
expect_file "$t/rec" "$(start_of_boot '')$NL$(script_lookup shos)$NL$(save_call shos)${NL}shos ran [./autorun.sh] in [$m/shos]"
expect_file "$t/outside/secret.txt" "bashos"
expect_file "$s/gridlaunch/last-choice.txt" "shos"
expect_file "$t/state/boot.log" "gridlaunch-ui: $s/gridlaunch/last-choice.txt is a symbolic link, not read
$(started shos autorun.sh)"

# A link to an outside folder, which a move would put the file into.
setup link-to-folder
ln -sf "$t/outside" "$s/gridlaunch/last-choice.txt"
run_boot MENU_ANSWER=stock
expect_file "$s/gridlaunch/last-choice.txt" "stock"
[ "$(ls -A "$t/outside")" = secret.txt ] || fail "written into the outside folder: $(ls -A "$t/outside")"
expect_file "$t/state/boot.log" "gridlaunch-ui: $s/gridlaunch/last-choice.txt is a symbolic link, not read"

# A leftover temporary that links outside, or is a FIFO, is replaced too.
for kind in link fifo; do
    setup "$kind-as-temporary"
    if [ "$kind" = link ]; then
        ln -sf "$t/outside/secret.txt" "$s/gridlaunch/last-choice.txt.new"
    else
        mkfifo "$s/gridlaunch/last-choice.txt.new"
    fi
    run_boot MENU_ANSWER=stock
    expect_file "$t/outside/secret.txt" "bashos"
    expect_file "$s/gridlaunch/last-choice.txt" "stock"
    [ ! -e "$s/gridlaunch/last-choice.txt.new" ] || fail "the temporary is left behind"
    expect_file "$t/state/boot.log" ""
done

# A FIFO would block a read for ever: the boot goes on at once, and the rename replaces it.
setup fifo
rm "$s/gridlaunch/last-choice.txt"
mkfifo "$s/gridlaunch/last-choice.txt"
run_boot MENU_ANSWER=shos
expect_file "$t/rec" "$(start_of_boot '')$NL$(script_lookup shos)$NL$(save_call shos)${NL}shos ran [./autorun.sh] in [$m/shos]"
expect_file "$s/gridlaunch/last-choice.txt" "shos"
expect_file "$t/state/boot.log" "gridlaunch-ui: $s/gridlaunch/last-choice.txt is not a regular file, not read
$(started shos autorun.sh)"

# A folder under the name cannot be replaced by a file: the boot goes on without saving.
setup folder
rm "$s/gridlaunch/last-choice.txt"
mkdir "$s/gridlaunch/last-choice.txt"
run_boot MENU_ANSWER=stock
expect_file "$t/rec" "$(start_of_boot '')$NL$(save_call stock)$NL$(stock_start)"
[ -z "$(ls -A "$s/gridlaunch/last-choice.txt")" ] || fail "written into the folder"
expect_file "$t/state/boot.log" "gridlaunch-ui: $s/gridlaunch/last-choice.txt is not a regular file, not read
gridlaunch-ui: $s/gridlaunch/last-choice.txt is a folder, the choice is not saved"

# A gridlaunch folder that is a link: nothing is read or saved where it leads, one line, and the
# boot goes on.
setup linked-gridlaunch
mkdir "$t/outside/gridlaunch"
printf 'bashos\n' >"$t/outside/gridlaunch/last-choice.txt"
rm -r "$s/gridlaunch"
ln -s "$t/outside/gridlaunch" "$s/gridlaunch"
run_boot MENU_ANSWER=shos
expect_file "$t/rec" "$(start_of_boot '')$NL$(script_lookup shos)${NL}shos ran [./autorun.sh] in [$m/shos]"
expect_file "$t/outside/gridlaunch/last-choice.txt" "bashos"
[ "$(ls -A "$t/outside/gridlaunch")" = last-choice.txt ] || fail "written into the linked folder: $(ls -A "$t/outside/gridlaunch")"
expect_file "$t/state/boot.log" "gridlaunch-ui: $s/gridlaunch is a symbolic link: the last choice is not read
$(started shos autorun.sh)"

# --- a second process writing the storage during the boot --------------------------------------

# A racer keeps putting a FIFO, or a link to one, where the boot reads and writes the last choice:
# last-choice.txt turns from a file into a FIFO and back, last-choice.txt.new appears as a FIFO or
# a link to an outside FIFO again and again. No boot may wait on them (each is bounded by its
# timeout), nothing outside the storage changes, and the boot ends where it should.
racer_swap() { # GRIDLAUNCH_FOLDER: the last choice a regular file one moment, a FIFO the next
    while :; do
        printf 'shos\n' >"$1/racer-file" && mv -f "$1/racer-file" "$1/last-choice.txt"
        mkfifo "$1/racer-fifo" 2>/dev/null && mv -f "$1/racer-fifo" "$1/last-choice.txt"
    done
}
racer_temporary() { # GRIDLAUNCH_FOLDER OUTSIDE_FIFO: the temporary a FIFO or a link to one
    while :; do
        mkfifo "$1/last-choice.txt.new" 2>/dev/null
        rm -f "$1/last-choice.txt.new"
        ln -s "$2" "$1/last-choice.txt.new" 2>/dev/null
        rm -f "$1/last-choice.txt.new"
    done
}
for racer in swap temporary; do
    setup "racer-$racer"
    mkfifo "$t/outside/fifo"
    g="$s/gridlaunch"
    if [ "$racer" = swap ]; then racer_swap "$g" & else racer_temporary "$g" "$t/outside/fifo" & fi
    racer_pid=$!
    boots=0
    while [ "$boots" -lt 20 ]; do
        boots=$((boots + 1))
        : >"$t/rec"
        run_boot MENU_ANSWER=shos
        [ "$(tail -n 1 "$t/rec")" = "shos ran [./autorun.sh] in [$m/shos]" ] ||
            fail "boot $boots ended with: $(tail -n 1 "$t/rec")"
    done
    kill "$racer_pid"
    wait "$racer_pid" 2>/dev/null
    [ "$(ls -A "$t/outside")" = "fifo${NL}secret.txt" ] || fail "the outside folder changed: $(ls -A "$t/outside")"
    expect_file "$t/outside/secret.txt" "bashos"
    # Whatever the racer left, the boot's own lines are those of a refusal or a start.
    # A link the racer puts under the temporary name just before the rename ends up under the
    # choice's name, as one it put there itself would: the next read refuses it.
    bad=$(grep -v -e "^boot: starting shos: autorun.sh\$" -e "^gridlaunch-ui: $g/last-choice.txt is not a regular file, not read\$" \
        -e "^gridlaunch-ui: $g/last-choice.txt is a symbolic link, not read\$" \
        -e "^gridlaunch-ui: cannot write $g/last-choice.txt.new (File exists), the choice is not saved\$" \
        -e "^gridlaunch-ui: cannot rename $g/last-choice.txt.new to $g/last-choice.txt (No such file or directory), the choice is not saved\$" \
        "$t/state/boot.log")
    [ -z "$bad" ] || fail "unexpected lines in boot.log:$NL$bad"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "boot script ok"
