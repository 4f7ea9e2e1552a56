#!/bin/sh
# The driver on its own platform: installs the Windows build into a Wine
# prefix of its own, registers it with the system's regsvr32, lets the
# independent test host find it, fail without a console, stream against the
# console stand-in, release it and exit; runs the driver's tests there, and
# unregisters. Under Wine only correctness and rough rates are checked,
# never real-time behaviour.
#
#   tests/driver/run-under-wine.sh <Windows build folder>
set -eu

# Wine's 64-bit loader here has no preloader, so the kernel may put the
# loader's heap over the fixed page every Windows process maps at start; that
# process then exits 1, silently. Without address randomization the heap sits
# just above the loader, far below that page.
if [ -z "${OKARI_WINE_FIXED_LAYOUT:-}" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
    OKARI_WINE_FIXED_LAYOUT=1 exec setarch "$(uname -m)" -R "$0" "$@"
fi

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/okari-wine.XXXXXX")
# Wine's server and the sound client Wine loads keep folders in the temporary
# folder; in the work folder they go with it.
export TMPDIR="$work"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# The prefix's user, and with it every per-user folder (local application
# data, the temporary folder the tests use), has a name outside the Windows
# code page's ASCII part; Wine reads it as UTF-8. HOME inside the work folder
# keeps the profile's links to unix folders, and the menus and desktop entries
# Wine makes for a new prefix, there.
export LC_ALL=C.UTF-8 USER="José" LOGNAME="José" HOME="$work/home"
mkdir -p "$HOME"
driver_log="$WINEPREFIX/drive_c/users/$USER/AppData/Local/Okari/Okari_Driver_v1_Log.txt"
failures=0

# The prefix's server ends, and its folder in /tmp goes with it. A signal
# ends the stage too: a trap that returned would carry on without the folder.
cleanup() {
    "$root/tests/wine/end-prefix-server.sh" "$WINEPREFIX" || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# Runs a Windows program, bounded so a hang fails instead of stalling CI.
run() { timeout 600 wine "$@"; }

# The test that a log of a test program shows started and not finished.
unfinished_test() {
    tr -d '\r' <"$1" | awk '$1 == "[" && $3 == "]" && $2 == "RUN" { test = $4 }
                            $1 == "[" && $3 == "]" && ($2 == "OK" || $2 == "FAILED" || $2 == "SKIPPED") && $4 == test { test = "" }
                            END { print (test == "" ? "(no test: before the first or after the last)" : test) }'
}

# run_tests <name> <seconds> <program>: runs a test program in the working
# folder with its whole output in a log, so that a time-out can name the test
# it ended. The bounds are for hangs only, five times and more what a loaded
# 2-core machine takes: pinned to two cores beside two, six and ten busy
# loops, the driver's tests ran 25, 60 and 70 s, the platform tests 3 to 6 s
# (each of their tests fails by itself within a minute).
run_tests() {
    log="$work/$3.log"
    if timeout "$2" wine "$3" >"$log" 2>&1; then
        pass "$1: $(tr -d '\r' <"$log" | grep -E '^\[==========\]' | tail -1)"
    else
        status=$?
        tr -d '\r' <"$log" | grep -vE '^\[ +(OK|RUN) +\]' | tail -40
        [ $status -ne 124 ] || echo "hung in: $(unfinished_test "$log") (ended after $2 s)"
        fail "$1 (exit $status)"
    fi
}

for file in driver/Okari_Driver.dll tools/SimulatedInterface/SimulatedInterface.dll tools/TestHost/TestHost.exe \
            tests/driver/console-stand-in.exe tests/driver/okari_tests_driver.exe \
            tests/platform/okari_tests_platform.exe tests/platform/okari_echo_arguments.exe tests/platform/okari_piped_child.exe; do
    [ -f "$build/$file" ] || { echo "missing $build/$file"; exit 1; }
done

# A library a host loads from its own folder may import only system DLLs.
for dll in driver/Okari_Driver.dll tools/SimulatedInterface/SimulatedInterface.dll; do
    imports=$(x86_64-w64-mingw32-objdump -p "$build/$dll" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
    foreign=$(echo "$imports" | tr ' ' '\n' | grep -viE '^(|kernel32|advapi32|msvcrt|shell32|winmm|ole32|oleaut32|user32|api-ms-win-.*)\.dll$|^$' || true)
    [ -z "$foreign" ] && pass "$dll imports only system DLLs ($imports)" || fail "$dll imports $foreign"
done

# A prefix that cannot be made is a failure of the stage, said as one.
# Wine's errors are kept for this step: some failures say why only there.
WINEDEBUG=-all,err+all wineboot -i >"$work/wineboot.log" 2>&1 || { status=$?; echo "FAILED: making the Wine prefix (wineboot exit $status): $(tail -n 20 "$work/wineboot.log")"; exit 1; }
wineserver -w

install="$WINEPREFIX/drive_c/Program Files/Okari"
mkdir -p "$install"
cp "$build/driver/Okari_Driver.dll" "$build/tools/SimulatedInterface/SimulatedInterface.dll" \
   "$build/tools/TestHost/TestHost.exe" "$build/tests/driver/console-stand-in.exe" "$install/"
cd "$install"

run regsvr32 /s 'C:\Program Files\Okari\Okari_Driver.dll' && pass "regsvr32 registers the driver" || fail "regsvr32 Okari_Driver.dll"
run regsvr32 /s 'C:\Program Files\Okari\SimulatedInterface.dll' && pass "regsvr32 registers the simulated interface" || fail "regsvr32 SimulatedInterface.dll"

drivers=$(run TestHost.exe --list | tr -d '\r')
echo "$drivers" | grep -qx "Okari Console" && echo "$drivers" | grep -qx "Simulated Interface" \
    && pass "the host lists both drivers under HKLM\\SOFTWARE\\ASIO" || fail "drivers listed: $drivers"

# No console: init fails with the not-running text, the library unloads, the host exits.
set +e
run TestHost.exe --driver "Okari Console" --blocks 10 >"$work/alone.out" 2>"$work/alone.err"
status=$?
set -e
if [ $status -eq 1 ] && grep -q "Okari Console is not running" "$work/alone.err" && grep -q "libraryUnloaded: yes" "$work/alone.out"; then
    pass "without a console: the not-running text, the library unloads, the host exits"
else
    fail "without a console (exit $status): $(cat "$work/alone.err" "$work/alone.out")"
fi

# Starts the console stand-in in the background ($console), its output in the
# given file, and waits until it serves. It serves until its stop file is
# made, however slowly a loaded machine starts it or the host; its time limit
# and the waits only bound a hang.
start_stand_in() {
    rm -f "$install/stand-in.stop"
    run console-stand-in.exe --seconds 590 --until-file stand-in.stop --inputs 2 --outputs 2 >"$1" 2>&1 &
    console=$!
    for _ in $(seq 1 5900); do
        grep -q ready "$1" 2>/dev/null && break
        kill -0 $console 2>/dev/null || break
        sleep 0.1
    done
}

# Streaming against the console stand-in, in two processes of the prefix.
start_stand_in "$work/console.out"
set +e
run TestHost.exe --driver "Okari Console" --blocks 300 >"$work/stream.out" 2>&1
status=$?
touch "$install/stand-in.stop"
wait $console
set -e
tr -d '\r' <"$work/stream.out" >"$work/stream.txt"
tr -d '\r' <"$work/console.out" >"$work/console.txt"
switches=$(sed -n 's/^switches: //p' "$work/stream.txt")
callbacks=$(sed -n 's/^driverCallbacks: //p' "$work/console.txt")
returned=$(sed -n 's/^returnedBlocks: //p' "$work/console.txt")
if [ $status -eq 0 ] && [ "${switches:-0}" -ge 300 ] && grep -q "libraryUnloaded: yes" "$work/stream.txt" \
   && [ "${callbacks:-0}" -ge 300 ] && [ "${returned:-0}" -gt 0 ]; then
    pass "streamed $switches switches against the console stand-in (driver blocks $callbacks, returned ring blocks $returned), released, unloaded"
else
    fail "streaming (exit $status): $(cat "$work/stream.txt" "$work/console.txt")"
fi

# The driver's log in the user's local application data holds the stream's lines.
lines=$(wc -l <"$driver_log" 2>/dev/null || echo 0)
if grep -q "start: Audio stream started successfully" "$driver_log" 2>/dev/null; then
    pass "the driver's log under C:\\users\\$USER holds the stream's lines ($lines lines)"
else
    fail "the driver's log under C:\\users\\$USER has no stream lines ($lines lines; $(ls -la "$(dirname "$driver_log")" 2>&1 | tr '\n' ' '))"
fi

# One DAW streams at a time: a second host beside a streaming one is refused
# at its start with the text a DAW shows; the first, killed as a crash ends a
# process (taskkill /F), frees the device, and the next host streams. Each
# step waits for what the last one did (a line of the driver's log, a
# process's end); the limits only bound a hang.
start_stand_in "$work/console2.out"
started_before=$(grep -c "start: Audio stream started successfully" "$driver_log" 2>/dev/null || true)
run TestHost.exe --driver "Okari Console" --blocks 1000000 >"$work/first.out" 2>&1 &
first=$!
for _ in $(seq 1 5900); do
    [ "$(grep -c "start: Audio stream started successfully" "$driver_log" 2>/dev/null || true)" -gt "${started_before:-0}" ] && break
    kill -0 $first 2>/dev/null || break
    sleep 0.1
done
set +e
run TestHost.exe --driver "Okari Console" --blocks 100 >"$work/second.out" 2>&1
second_status=$?
kill -0 $first 2>/dev/null
first_alive=$?
wine taskkill /F /IM TestHost.exe >/dev/null 2>&1
wait $first
run TestHost.exe --driver "Okari Console" --blocks 100 >"$work/next.out" 2>&1
next_status=$?
touch "$install/stand-in.stop"
wait $console
set -e
refused_text="start failed (ASE_NotPresent): Another program is streaming through Okari Console. Stop it there, then start this one again."
if [ $second_status -eq 1 ] && [ $first_alive -eq 0 ] && tr -d '\r' <"$work/second.out" | grep -qF "$refused_text" \
   && grep -q "start FAILED: Another program is streaming through Okari Console" "$driver_log"; then
    pass "a second host beside a streaming one is refused at its start"
else
    fail "second host beside a streaming one (exit $second_status, first still streaming: $([ $first_alive -eq 0 ] && echo yes || echo no)): $(cat "$work/second.out" "$work/first.out")"
fi
if [ $next_status -eq 0 ] && tr -d '\r' <"$work/next.out" | grep -qx "switches: 100"; then
    pass "a host killed in its stream frees the device: the next streams"
else
    fail "the host after a killed one (exit $next_status): $(cat "$work/next.out")"
fi

set +e
run TestHost.exe --driver "Simulated Interface" --blocks 100 >"$work/sim.out" 2>&1
status=$?
set -e
[ $status -eq 0 ] && tr -d '\r' <"$work/sim.out" | grep -qx "switches: 100" \
    && pass "the simulated interface streams as a Windows DLL" || fail "simulated interface (exit $status): $(cat "$work/sim.out")"

# The driver's own tests, in this prefix's registry and namespace.
cd "$build/tests/driver"
run_tests "driver tests" 360 okari_tests_driver.exe
cd "$build/tests/platform"
run_tests "platform tests" 180 okari_tests_platform.exe
cd "$install"

run regsvr32 /s /u 'C:\Program Files\Okari\Okari_Driver.dll' && run regsvr32 /s /u 'C:\Program Files\Okari\Okari_Driver.dll' \
    && pass "unregistering succeeds, twice" || fail "regsvr32 /u"
run TestHost.exe --list | tr -d '\r' | grep -qx "Okari Console" && fail "still listed after unregistering" \
    || pass "unregistered: no longer listed"

if [ $failures -ne 0 ]; then
    echo "Windows driver stage: $failures failure(s)"
    exit 1
fi
echo "Windows driver stage: all passed"
