#!/bin/sh
# A recorded session replayed headless: tarvik-board --replay plays the
# board's side of TRACE, tarvik-debugger --replay the window's, on a pseudo
# terminal of their own.
#
#   replay_test.sh BOARD DEBUGGER TRACE MODULE [--departs TEXT] [--shows TEXT]...
#
# Without --departs both sides must stay in step: the board is strict, the
# debugger must exit 0, and the window must show the trace's messages. With --departs the debugger must exit 1 and print
# TEXT (the trace line and both byte strings), and the board's log must name
# the same departure. Each --shows TEXT must be among what the replay prints
# of the window before each action (stop reason, IP, PSW, registers).
# With --real-board ARGS the board is tarvik-board itself, with ARGS (such
# as "--answer-delay 300"), not a replay: the window must still send what
# the trace shows when the board answers sooner or later than it did.
set -u
board=$1 debugger=$2 trace=$3 module=$4
shift 4
departure=
shows=
realBoard=
while [ $# -ge 2 ]; do
    case $1 in
    --departs) departure=$2 ;;
    --real-board) realBoard=$2 ;;
    --shows) shows="$shows$2
" ;;
    *) echo "replay_test.sh: unknown option $1"; exit 2 ;;
    esac
    shift 2
done

dir=$(mktemp -d)
boardPid=
cleanUp() {
    [ -n "$boardPid" ] && kill "$boardPid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanUp EXIT

# The trace's path is one argument, whatever it holds; a real board's
# arguments are words.
if [ -n "$realBoard" ]; then
    boardArgs=$realBoard
    # shellcheck disable=SC2086
    "$board" --link "$dir/line" --no-console $realBoard >"$dir/board.log" 2>&1 &
elif [ -n "$departure" ]; then
    boardArgs="--replay $trace"
    "$board" --link "$dir/line" --no-console --replay "$trace" >"$dir/board.log" 2>&1 &
else
    boardArgs="--replay $trace --replay-strict"
    "$board" --link "$dir/line" --no-console --replay "$trace" --replay-strict \
        >"$dir/board.log" 2>&1 &
fi
boardPid=$!
# The link is there once the board serves; a generous minute for a busy
# machine.
tries=0
while [ ! -e "$dir/line" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 1200 ] || ! kill -0 "$boardPid" 2>/dev/null; then
        echo "FAIL: tarvik-board did not start serving"
        cat "$dir/board.log"
        exit 1
    fi
    sleep 0.05
done

TARVIK_COM1="$dir/line" QT_QPA_PLATFORM=offscreen \
    "$debugger" --replay "$trace" "$module" >"$dir/replay.out" 2>"$dir/replay.err"
status=$?
kill "$boardPid" 2>/dev/null
wait "$boardPid"
boardStatus=$?
boardPid=

cat "$dir/replay.out"
fail() {
    echo "FAIL: $1"
    echo "--- tarvik-board's log"
    cat "$dir/board.log"
    echo "--- tarvik-debugger's errors"
    cat "$dir/replay.err"
    exit 1
}
if [ -z "$departure" ]; then
    [ "$status" -eq 0 ] || fail "tarvik-debugger --replay exited $status, not 0"
    [ "$boardStatus" -eq 0 ] || fail "tarvik-board $boardArgs exited $boardStatus"
    grep -q "replay departs" "$dir/board.log" && fail "the board saw a departure"
    grep -q "the window differs" "$dir/replay.out" && fail "the window differs from the trace"
else
    [ "$status" -eq 1 ] || fail "tarvik-debugger --replay exited $status, not 1"
    grep -qF "$departure" "$dir/replay.out" || fail "the replay did not report: $departure"
    grep -qF "replay departs at $departure" "$dir/board.log" ||
        fail "the board's log did not report: $departure"
fi
printf '%s' "$shows" | while IFS= read -r text; do
    grep -qF -- "$text" "$dir/replay.out" || { echo "FAIL: the window did not show: $text"; exit 1; }
done || exit 1
echo "PASS"
