#!/usr/bin/env bash
# The Windows console under Wine, end to end: a fresh Wine prefix, the
# simulated interface and Okari_Driver registered with Wine's regsvr32, the
# console started on the simulated interface, TestHost streaming through the
# driver, the recordings checked sample by sample, screenshots checked for a
# live mixer page, and a clean quit. Prints one "ok:" or "FAILED:" line per
# check and exits non-zero when any failed. Needs an X display (run it under
# xvfb-run). The platform layer's own tests run under Wine in the driver stage.
#
# usage: tests/wine/console-under-wine.sh <Windows build folder> <work folder>
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: console-under-wine.sh <Windows build folder> <work folder>}" && pwd)"
work="${2:?usage: console-under-wine.sh <Windows build folder> <work folder>}"
rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
block=256
failures=0
console=""

# Whatever happens, no Wine process of this prefix outlives the run.
cleanup() {
    [ -n "$console" ] && kill "$console" 2>/dev/null
    wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

pass() { echo "ok: $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
log="$work/console/Okari_Console_Log.txt"
# A failure that leaves nothing to check after it.
abort() {
    fail "$*"
    [ -f "$log" ] && tail -n 40 "$log"
    exit 1
}

for file in bin/Okari_Console.exe bin/Okari_PluginScanner.exe driver/Okari_Driver.dll \
            tools/SimulatedInterface/SimulatedInterface.dll tools/TestHost/TestHost.exe; do
    [ -f "$build/$file" ] || abort "missing $build/$file"
done

# Only Windows system DLLs: anything else would be missing on a user's machine.
system_dlls='kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|imm32|shlwapi|version|winmm|wininet|ws2_32|wsock32|rpcrt4|dxgi|opengl32|crypt32|msvcrt|api-ms-win-crt-[a-z0-9-]+'
for file in bin/Okari_Console.exe bin/Okari_PluginScanner.exe; do
    foreign="$(x86_64-w64-mingw32-objdump -p "$build/$file" | awk '/DLL Name:/ { print tolower($3) }' \
               | sed 's/\.dll$//' | grep -vxE "$system_dlls" || true)"
    [ -z "$foreign" ] && pass "$file imports only Windows system DLLs" || fail "$file imports DLLs that are not part of Windows: $foreign"
done

g++ -std=c++17 -O1 "$root/tests/wine/RampCheck.cpp" -o "$work/ramp-check" || abort "building the ramp check"

wineboot -i >/dev/null 2>&1
wineserver -w

programs="$WINEPREFIX/drive_c/Program Files/Okari"
interface="$WINEPREFIX/drive_c/Program Files/SimulatedInterface"
mkdir -p "$programs" "$interface"
cp "$build/bin/Okari_Console.exe" "$build/bin/Okari_PluginScanner.exe" "$build/driver/Okari_Driver.dll" \
   "$build/tools/TestHost/TestHost.exe" "$programs/"
cp "$build/tools/SimulatedInterface/SimulatedInterface.dll" "$interface/"

wine regsvr32 /s 'C:\Program Files\SimulatedInterface\SimulatedInterface.dll' \
    && pass "regsvr32 registers the simulated interface" || abort "regsvr32 SimulatedInterface.dll"
wine regsvr32 /s 'C:\Program Files\Okari\Okari_Driver.dll' \
    && pass "regsvr32 registers Okari_Driver" || abort "regsvr32 Okari_Driver.dll"
wineserver -w

# The interface: real-time clock, a ramp on input 1, every output captured.
mkdir -p "$work/capture" "$work/host" "$work/console"
cat > "$work/interface.conf" <<CONF
clock = realtime
sampleRate = 48000
bufferSize = $block
inputs = 8
outputs = 8
input1 = ramp:16777216:1
capture = $(winepath -w "$work/capture")
CONF
export SIMULATED_INTERFACE_CONFIG="$(winepath -w "$work/interface.conf")"

# The console's saved device: the simulated interface at 256 samples.
appdata="$(winepath -u "$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')")"
mkdir -p "$appdata/Okari"
cat > "$appdata/Okari/preferences.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<UserPreferences version="1">
  <Audio deviceName="Simulated Interface" sampleRateId="1" bufferSizeId="3" ipcInputChannels="8" ipcOutputChannels="8"/>
</UserPreferences>
XML

(cd "$work/console" && exec wine 'C:\Program Files\Okari\Okari_Console.exe' > "$work/console/stdout.txt" 2>&1) &
console=$!

# The device runs once the state has moved on after the completion; both are
# logged from the message thread, so this also shows its queue is served.
for _ in $(seq 1 600); do
    grep -q "DeviceManager: Device opened successfully" "$log" 2>/dev/null && break
    grep -q "Failed to open audio device" "$log" 2>/dev/null && abort "the console could not open the simulated interface"
    kill -0 "$console" 2>/dev/null || abort "the console ended during start-up"
    sleep 0.1
done
grep -q "DeviceManager: Device opened successfully" "$log" || abort "the console did not open the simulated interface within 60 s"
pass "the console opens the simulated interface"

blocks=600
wine 'C:\Program Files\Okari\TestHost.exe' --driver "Okari Console" --blocks "$blocks" --seconds 60 \
    --inputs 1 --outputs 2 --output 1=ramp:16777216:1 --output 2=ramp:16777216:0.5 \
    --record "$(winepath -w "$work/host")" > "$work/host/report.raw" 2>&1 &
host=$!

# Two screenshots while the host streams: the mixer page, drawn anew between
# them (the status bar's clock and the meters move), without the overlay that
# says the engine is not running.
sleep 4
import -window root "$work/console-1.png"
sleep 3
import -window root "$work/console-2.png"
for shot in console-1 console-2; do
    if result="$("$root/tests/wine/check-mixer-screenshot.sh" "$work/$shot.png")"; then
        pass "$shot.png shows the mixer page with the engine running ($result)"
    else
        fail "$shot.png does not show the running mixer page: $result"
    fi
done
changed="$(compare -metric AE "$work/console-1.png" "$work/console-2.png" null: 2>&1 || true)"
[ "${changed%% *}" -gt 0 ] 2>/dev/null && pass "the window is redrawn while the device runs ($changed pixels changed)" \
    || fail "the window shows the same frame 3 s apart (stale)"

host_status=0
wait "$host" || host_status=$?
tr -d '\r' < "$work/host/report.raw" > "$work/host/report.txt"
cat "$work/host/report.txt"
[ "$host_status" -eq 0 ] && pass "TestHost streamed through the driver" || fail "TestHost failed (exit $host_status)"
for line in "switches: $blocks" "droppedBlocks: 0" "halfErrors: 0"; do
    grep -qx "$line" "$work/host/report.txt" && pass "TestHost reports $line" || fail "TestHost does not report $line"
done

wine taskkill /IM Okari_Console.exe >/dev/null 2>&1 || true
for _ in $(seq 1 300); do
    kill -0 "$console" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$console" 2>/dev/null; then
    fail "the console did not quit within 30 s of the close request"
else
    wait "$console" && pass "the console quits with exit code 0 when asked to close" || fail "the console quit with a failure ($?)"
    console=""
fi

# The host's ramps, on DAW Returns 1 and 2, reach the stereo channel of the
# default session and through its main bus interface outputs 1 and 2. Under
# Wine a late switch of the driver can leave a surplus block that the console
# drops to keep its latency, and logs; only those may be missing.
dropped="$(sed -n 's/.*left \([0-9]*\) surplus DAW Return block.*/\1/p' "$log" | awk '{ s += $1 } END { print s + 0 }')"
for check in "output1.f32 1" "output2.f32 0.5"; do
    set -- $check
    if result="$("$work/ramp-check" played "$work/capture/$1" "$block" "$2" $((blocks - 3 - dropped)) "$dropped")"; then
        pass "DAW -> interface $1: $result"
    else
        fail "DAW -> interface $1: $result"
    fi
done

if [ "$failures" -ne 0 ]; then
    [ -f "$log" ] && tail -n 40 "$log"
    echo "console-under-wine: $failures check(s) FAILED"
    exit 1
fi
echo "console-under-wine: passed"
