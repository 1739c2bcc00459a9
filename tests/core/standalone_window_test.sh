#!/usr/bin/env bash
# Starts the standalone program on a private X display and checks that its main
# window comes up titled exactly "Tolvar". Exits 77 (skipped) only when
# xvfb-run is missing.
#
#   standalone_window_test.sh PROGRAM OUTPUT_DIR
set -u

program=${1:?usage: standalone_window_test.sh PROGRAM OUTPUT_DIR}
output=${2:?usage: standalone_window_test.sh PROGRAM OUTPUT_DIR}
window_timeout=${TOLVAR_WINDOW_TIMEOUT:-60}

fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ ${TOLVAR_ON_DISPLAY:-} != 1 ]]; then
    command -v xvfb-run > /dev/null || { echo "xvfb-run not installed: skipped"; exit 77; }
    for tool in xdotool timeout; do
        command -v "$tool" > /dev/null || fail "$tool not installed"
    done
    [[ -x $program ]] || fail "no program at $program"

    rm -rf "$output"
    mkdir -p "$output" || fail "cannot create $output"
    home=$(mktemp -d /tmp/tolvar-standalone-XXXXXX) || fail "no temporary home"
    trap 'rm -rf "$home"' EXIT
    mkdir -p "$home/tmp" "$home/.config" "$home/.local/share" "$home/.cache"

    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache TMPDIR=$home/tmp TOLVAR_ON_DISPLAY=1 \
        xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$program" "$output" \
        > "$output/xvfb-run.log" 2>&1
    status=$?
    cat "$output/xvfb-run.log"
    exit $status
fi

# Now on the display, with the temporary home. The program gets its own
# session, so every helper it starts can be ended with it.
setsid "$program" > "$output/stdout.log" 2> "$output/stderr.log" < /dev/null &
pid=$!

stop_program() {
    kill -TERM "$pid" 2> /dev/null
    for _ in $(seq 50); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    # Helpers it left behind (web view processes) are in its process group.
    kill -KILL -- "-$pid" 2> /dev/null
    return 0
}
trap stop_program EXIT

windows=$(timeout "$window_timeout" xdotool search --sync --onlyvisible --name '^Tolvar$' 2> "$output/xdotool.log")
[[ -n $windows ]] || {
    kill -0 "$pid" 2> /dev/null || echo "the program exited early" >&2
    cat "$output/stderr.log" >&2
    fail "no visible window titled \"Tolvar\" within ${window_timeout}s"
}

found=0
for window in $windows; do
    name=$(xdotool getwindowname "$window")
    echo "window $window: \"$name\""
    [[ $name == "Tolvar" ]] && found=1
done
[[ $found == 1 ]] || fail "no window is titled exactly \"Tolvar\""

kill -0 "$pid" 2> /dev/null || fail "the program is no longer running"

# Its processor restarted the log inside the temporary home.
log=$HOME/.config/Hollowbright/Tolvar/Tolvar_Log.txt
grep -q -- "--- Tolvar Processor Initialized ---" "$log" 2> /dev/null || fail "no log written at $log"

echo "standalone window \"Tolvar\" is up"
exit 0
