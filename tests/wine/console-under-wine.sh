#!/usr/bin/env bash
# The Windows console under Wine, end to end: a fresh Wine prefix, the
# simulated interface and Okari_Driver registered with Wine's regsvr32, the
# console started on the simulated interface, TestHost streaming through the
# driver, the recordings checked sample by sample, a screenshot checked for
# the mixer page, and a clean quit. Needs an X display (run it under xvfb-run).
#
# usage: tests/wine/console-under-wine.sh <Windows build folder> <work folder>
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: console-under-wine.sh <Windows build folder> <work folder>}" && pwd)"
work="${2:?usage: console-under-wine.sh <Windows build folder> <work folder>}"
rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
block=256

# Whatever happens, no Wine process of this prefix outlives the run.
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

step() { echo "console-under-wine: $*"; }
die() { echo "console-under-wine: FAILED: $*" >&2; [ -f "$work/console/Okari_Console_Log.txt" ] && tail -n 40 "$work/console/Okari_Console_Log.txt" >&2; exit 1; }

for file in bin/Okari_Console.exe bin/Okari_PluginScanner.exe driver/Okari_Driver.dll \
            tools/SimulatedInterface/SimulatedInterface.dll tools/TestHost/TestHost.exe \
            tests/okari_tests_platform.exe tests/okari_piped_child.exe; do
    [ -f "$build/$file" ] || die "missing $build/$file"
done

# Only Windows system DLLs: anything else would be missing on a user's machine.
system_dlls='kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|imm32|shlwapi|version|winmm|wininet|ws2_32|wsock32|rpcrt4|dxgi|opengl32|crypt32|msvcrt|api-ms-win-crt-[a-z0-9-]+'
for file in bin/Okari_Console.exe bin/Okari_PluginScanner.exe; do
    foreign="$(x86_64-w64-mingw32-objdump -p "$build/$file" | awk '/DLL Name:/ { print tolower($3) }' \
               | sed 's/\.dll$//' | grep -vxE "$system_dlls" || true)"
    [ -z "$foreign" ] || die "$file imports DLLs that are not part of Windows: $foreign"
done

g++ -std=c++17 -O1 "$root/tests/wine/RampCheck.cpp" -o "$work/ramp-check"

step "fresh prefix"
wineboot -i >/dev/null 2>&1
wineserver -w

step "the piped process and the file lock"
mkdir -p "$work/platform-tests"
cp "$build/tests/okari_tests_platform.exe" "$build/tests/okari_piped_child.exe" "$work/platform-tests/"
(cd "$work/platform-tests" && timeout 300 wine okari_tests_platform.exe) || die "the platform tests failed under Wine"

programs="$WINEPREFIX/drive_c/Program Files/Okari"
interface="$WINEPREFIX/drive_c/Program Files/SimulatedInterface"
mkdir -p "$programs" "$interface"
cp "$build/bin/Okari_Console.exe" "$build/bin/Okari_PluginScanner.exe" "$build/driver/Okari_Driver.dll" \
   "$build/tools/TestHost/TestHost.exe" "$programs/"
cp "$build/tools/SimulatedInterface/SimulatedInterface.dll" "$interface/"

step "registering the simulated interface and Okari_Driver"
wine regsvr32 /s 'C:\Program Files\SimulatedInterface\SimulatedInterface.dll' || die "regsvr32 SimulatedInterface.dll"
wine regsvr32 /s 'C:\Program Files\Okari\Okari_Driver.dll' || die "regsvr32 Okari_Driver.dll"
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

step "starting the console"
(cd "$work/console" && exec wine 'C:\Program Files\Okari\Okari_Console.exe' > "$work/console/stdout.txt" 2>&1) &
console=$!
log="$work/console/Okari_Console_Log.txt"

for _ in $(seq 1 600); do
    grep -q "Audio device initialized successfully" "$log" 2>/dev/null && break
    grep -q "Failed to open audio device" "$log" 2>/dev/null && die "the console could not open the simulated interface"
    kill -0 "$console" 2>/dev/null || die "the console ended during start-up"
    sleep 0.1
done
grep -q "Audio device initialized successfully" "$log" || die "the console did not open the simulated interface within 60 s"

step "streaming through the driver"
blocks=200
wine 'C:\Program Files\Okari\TestHost.exe' --driver "Okari Console" --blocks "$blocks" --seconds 30 \
    --inputs 1 --outputs 2 --output 1=ramp:16777216:1 --output 2=ramp:16777216:0.5 \
    --record "$(winepath -w "$work/host")" | tr -d '\r' > "$work/host/report.txt" || die "TestHost failed: $(cat "$work/host/report.txt")"
cat "$work/host/report.txt"
grep -qx "switches: $blocks" "$work/host/report.txt" || die "TestHost did not get $blocks switches"
grep -qx "droppedBlocks: 0" "$work/host/report.txt" || die "TestHost dropped blocks"
grep -qx "halfErrors: 0" "$work/host/report.txt" || die "TestHost saw half errors"

step "screenshot of the mixer page"
import -window root "$work/console.png"
"$root/tests/wine/check-mixer-screenshot.sh" "$work/console.png" || die "the screenshot does not show the mixer page"

step "quitting the console"
wine taskkill /IM Okari_Console.exe >/dev/null 2>&1 || true
for _ in $(seq 1 300); do
    kill -0 "$console" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$console" 2>/dev/null; then
    kill "$console"
    die "the console did not quit within 30 s of the close request"
fi
wait "$console" || die "the console quit with a failure"

step "checking the recordings"
# The host's ramps, on DAW Returns 1 and 2, reach the stereo channel of the
# default session and through its main bus interface outputs 1 and 2.
"$work/ramp-check" played "$work/capture/output1.f32" "$block" 1 $((blocks - 3)) || die "interface output 1"
"$work/ramp-check" played "$work/capture/output2.f32" "$block" 0.5 $((blocks - 3)) || die "interface output 2"
step "passed"
