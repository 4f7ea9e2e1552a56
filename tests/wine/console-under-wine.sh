#!/usr/bin/env bash
# The Windows console under Wine, end to end: a fresh Wine prefix, the
# simulated interface and Okari_Driver registered with Wine's regsvr32, the
# console started on the simulated interface, TestHost streaming through the
# driver, the recordings checked sample by sample both ways, screenshots
# checked for a live mixer page, a session opened, saved and reopened through
# the console's menus and file dialogs with synthetic X input (xdotool), and
# clean quits. Prints one "ok:" or
# "FAILED:" line per check and exits non-zero when any failed. Needs an X
# display (run it under xvfb-run). The platform layer's own tests run under
# Wine in the driver stage.
#
# Every wait is for an event (a log line, a process ending, a drawn frame, a
# window); the short pauses around a held press only pace the input;
# the time limit only turns a hang into a failure, it never decides a pass.
#
# usage: tests/wine/console-under-wine.sh <Windows build folder> <work folder>
set -uo pipefail

# Wine's 64-bit loader here has no preloader, so the kernel may put the
# loader's heap over the fixed page every Windows process maps at start; that
# process then exits 1, silently. Without address randomization the heap sits
# just above the loader, far below that page.
if [ -z "${OKARI_WINE_FIXED_LAYOUT:-}" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
    OKARI_WINE_FIXED_LAYOUT=1 exec setarch "$(uname -m)" -R "$0" "$@"
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: console-under-wine.sh <Windows build folder> <work folder>}" && pwd)"
work="${2:?usage: console-under-wine.sh <Windows build folder> <work folder>}"
rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's server and the sound client Wine loads keep folders in the temporary
# folder; in the work folder they stay out of everyone else's. Mesa, which
# draws the console's OpenGL, would keep a shader cache in the user's home
# (found from the user's record, not HOME).
export TMPDIR="$work/tmp" MESA_SHADER_CACHE_DISABLE=true
mkdir -p "$TMPDIR"

# The prefix's user has a Japanese name, so every per-user folder (application
# data, local application data, documents) lies outside the code page, and
# each console starts from a folder named outside ASCII: the console's log,
# preferences, sessions and the driver's log must all reach Windows as UTF-16.
# Wine reads the names as UTF-8; HOME inside the work folder keeps the
# profile's links to unix folders there.
user="山田太郎"
start_folder="始め José"
export LC_ALL=C.UTF-8 USER="$user" LOGNAME="$user" HOME="$work/home"
mkdir -p "$HOME"
block=256
failures=0
console=""
hang_limit=120

# Whatever happens, no Wine process of this prefix outlives the run, nor its
# server's folder in /tmp (the prefix itself stays for a look afterwards).
cleanup() {
    [ -n "$console" ] && kill "$console" 2>/dev/null
    "$root/tests/wine/end-prefix-server.sh" "$WINEPREFIX" || true
}
trap cleanup EXIT

pass() { echo "ok: $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
log=""
# A failure that leaves nothing to check after it.
abort() {
    fail "$*"
    [ -n "$log" ] && [ -f "$log" ] && tail -n 40 "$log"
    exit 1
}

# Polls a condition until it holds; false after hang_limit seconds.
wait_until() {
    local deadline=$((SECONDS + hang_limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# A unix path as Windows programs of the prefix see it: a new prefix maps Z:
# onto /. (winepath says the same, but each call starts Wine: seconds under load.)
winpath() { local path="$1"; printf 'Z:%s' "${path//\//\\}"; }

# Starts a Windows program in the background (its pid in $! ) through a batch
# file that writes the program's Windows exit code to <work>/<name>.exit when
# it ends; its output goes to <work>/<name>.out. The unix status of a Wine
# process is not that code: the wineserver ends a process that has not left
# soon after its last thread did with SIGKILL, so a clean exit can show as 137.
start_windows() {
    local name="$1" folder="$2"; shift 2
    rm -f "$work/$name.exit"
    printf '@%s\r\n@echo exit %%ERRORLEVEL%% > "%s"\r\n' "$*" "$(winpath "$work/$name.exit")" > "$work/$name.cmd"
    (cd "$folder" && exec wine cmd /c "$(winpath "$work/$name.cmd")" > "$work/$name.out" 2>&1) &
}

# The Windows exit code start_windows left, once its process <pid> ended;
# empty while it runs or when it ended without one.
windows_exit() {
    kill -0 "$2" 2>/dev/null && return 0
    sed -n 's/^exit \([0-9-]*\).*/\1/p' "$work/$1.exit" 2>/dev/null
}
not_running() { ! kill -0 "$1" 2>/dev/null; }

for file in bin/Okari_Console.exe bin/Okari_PluginScanner.exe tests/wine/okari_write_routed_session.exe \
            driver/Okari_Driver.dll tools/SimulatedInterface/SimulatedInterface.dll tools/TestHost/TestHost.exe; do
    [ -f "$build/$file" ] || abort "missing $build/$file"
done

# Only Windows system DLLs: anything else would be missing on a user's machine.
system_dlls='kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|imm32|shlwapi|version|winmm|wininet|ws2_32|wsock32|rpcrt4|dxgi|opengl32|crypt32|msvcrt|api-ms-win-crt-[a-z0-9-]+'
for file in bin/Okari_Console.exe bin/Okari_PluginScanner.exe; do
    foreign="$(x86_64-w64-mingw32-objdump -p "$build/$file" | awk '/DLL Name:/ { print tolower($3) }' \
               | sed 's/\.dll$//' | grep -vxE "$system_dlls" || true)"
    [ -z "$foreign" ] && pass "$file imports only Windows system DLLs" || fail "$file imports DLLs that are not part of Windows: $foreign"
done
# JUCE's first window reads the DXGI factory without a check; the console
# brings its own CreateDXGIFactory, which always gives one. (The table is
# read whole first: grep -q ending the pipe early fails it under pipefail.)
imports="$(x86_64-w64-mingw32-objdump -p "$build/bin/Okari_Console.exe")"
grep -qw CreateDXGIFactory <<<"$imports" \
    && fail "Okari_Console.exe imports the system's CreateDXGIFactory instead of making its own" \
    || pass "Okari_Console.exe makes its own DXGI factory"

g++ -std=c++17 -O1 "$root/tests/wine/RampCheck.cpp" -o "$work/ramp-check" || abort "building the ramp check"

# Wine's errors are kept for this step: some failures say why only there.
WINEDEBUG=-all,err+all wineboot -i >"$work/wineboot.log" 2>&1 || abort "making the Wine prefix (wineboot exit $?): $(tail -n 20 "$work/wineboot.log")"
wineserver -w

programs="$WINEPREFIX/drive_c/Program Files/Okari"
interface="$WINEPREFIX/drive_c/Program Files/SimulatedInterface"
mkdir -p "$programs" "$interface"
cp "$build/bin/Okari_Console.exe" "$build/bin/Okari_PluginScanner.exe" "$build/tests/wine/okari_write_routed_session.exe" \
   "$build/driver/Okari_Driver.dll" "$build/tools/TestHost/TestHost.exe" "$programs/"
cp "$build/tools/SimulatedInterface/SimulatedInterface.dll" "$interface/"

wine regsvr32 /s 'C:\Program Files\SimulatedInterface\SimulatedInterface.dll' \
    && pass "regsvr32 registers the simulated interface" || abort "regsvr32 SimulatedInterface.dll"
wine regsvr32 /s 'C:\Program Files\Okari\Okari_Driver.dll' \
    && pass "regsvr32 registers Okari_Driver" || abort "regsvr32 Okari_Driver.dll"
wineserver -w

# The interface: real-time clock, a ramp on input 1, every output captured.
mkdir -p "$work/capture"
cat > "$work/interface.conf" <<CONF
clock = realtime
sampleRate = 48000
bufferSize = $block
inputs = 8
outputs = 8
input1 = ramp:16777216:1
capture = $(winpath "$work/capture")
CONF
export SIMULATED_INTERFACE_CONFIG="$(winpath "$work/interface.conf")"

# The console's saved device: the simulated interface at 256 samples.
profile="$WINEPREFIX/drive_c/users/$user"
appdata="$profile/AppData/Roaming"
documents="$profile/Documents"
driver_log="$profile/AppData/Local/Okari/Okari_Driver_v1_Log.txt"
[ -d "$appdata" ] && [ -d "$documents" ] || abort "the prefix has no profile folders for $user: $(ls "$WINEPREFIX/drive_c/users")"
mkdir -p "$appdata/Okari"
cat > "$appdata/Okari/preferences.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<UserPreferences version="1">
  <Audio deviceName="Simulated Interface" sampleRateId="1" bufferSizeId="3" ipcInputChannels="8" ipcOutputChannels="8"/>
</UserPreferences>
XML
cp "$appdata/Okari/preferences.xml" "$work/preferences.written"

# Starts a console program of the Okari folder from <work>/<name>/<start
# folder>, where it keeps its log, and returns once it runs the simulated
# interface: the device state has moved on after the completion, both logged
# from the message thread, so its queue is served too.
start_console() {
    local name="$1" exe="$2"
    mkdir -p "$work/$name/$start_folder"
    log="$work/$name/$start_folder/Okari_Console_Log.txt"
    start_windows "$name" "$work/$name/$start_folder" "\"C:\\Program Files\\Okari\\$exe\""
    console=$!
    opened_or_ended() {
        grep -qE "DeviceManager: Device opened successfully|Failed to open audio device" "$log" 2>/dev/null || not_running "$console"
    }
    wait_until opened_or_ended \
        || abort "$exe did not open the simulated interface within $hang_limit s $(grep -a -m1 'Unhandled' "$work/$name.out")"
    grep -q "Failed to open audio device" "$log" && abort "$exe could not open the simulated interface"
    not_running "$console" && abort "$exe ended during start-up"
    pass "$exe opens the simulated interface (its log in the start folder \"$start_folder\")"
}

# Asks the running console to close (taskkill without /F: a close request)
# and checks that it ends the normal way: Windows exit code 0 after the
# shutdown's last log line.
quit_console() {
    wine taskkill /IM "$2" >/dev/null 2>&1 || true
    console_ends "$@"
}
console_ends() {
    local name="$1" exe="$2" code
    if ! wait_until not_running "$console"; then
        fail "$exe did not quit within $hang_limit s of the close request"
        return
    fi
    code="$(windows_exit "$name" "$console")"
    console=""
    if [ "$code" = 0 ] && grep -q "Okari Console Logger Shutting Down" "$log"; then
        pass "$exe quits with exit code 0 when asked to close"
    else
        fail "$exe quit with exit code ${code:-unknown} ($(tail -n 1 "$log" 2>/dev/null))"
    fi
}

# TestHost streams <blocks> blocks through Okari_Driver and records its
# inputs into <work>/<name>; finish_host waits for it and checks its report.
host=""
start_host() {
    local name="$1" blocks="$2"; shift 2
    mkdir -p "$work/$name"
    start_windows "$name" "$work/$name" "\"C:\\Program Files\\Okari\\TestHost.exe\" --driver \"Okari Console\"" \
        "--blocks $blocks --seconds 60 --record \"$(winpath "$work/$name")\" $*"
    host=$!
}
finish_host() {
    local name="$1" blocks="$2" code
    wait_until not_running "$host" || { fail "TestHost did not end within $hang_limit s"; return; }
    code="$(windows_exit "$name" "$host")"
    tr -d '\r' < "$work/$name.out" > "$work/$name/report.txt"
    cat "$work/$name/report.txt"
    [ "$code" = 0 ] && pass "TestHost streamed through the driver" || fail "TestHost failed (exit code ${code:-unknown})"
    for line in "switches: $blocks" "droppedBlocks: 0" "halfErrors: 0"; do
        grep -qx "$line" "$work/$name/report.txt" && pass "TestHost reports $line" || fail "TestHost does not report $line"
    done
}

# The driver's log: its length, and the blocks its full rings refused in the
# lines after a given length (a late wake makes the switches it missed back
# to back; what did not fit in a ring meanwhile is lost, and logged).
driver_log_lines() { [ -f "$driver_log" ] && wc -l < "$driver_log" || echo 0; }
# driver_late_after <length>: the blocks the driver's late wakes made up for
# back to back (a block the console could not hand over meanwhile reaches
# the host as silence). A line of several late switches gives how many and
# the console blocks they came after between them.
driver_late_after() {
    tail -n +"$(($1 + 1))" "$driver_log" 2>/dev/null \
        | sed -n -e 's/.*a late switch came after \([0-9]*\) console blocks.*/1 \1/p' \
                 -e 's/.*: \([0-9]*\) late switches came after \([0-9]*\) console blocks.*/\1 \2/p' \
        | awk '{ s += $2 - $1 } END { print s + 0 }'
}
# driver_lost_after <length> input|return: the blocks that ring refused.
driver_lost_after() {
    local said="the full input ring had refused"
    [ "$2" = return ] && said="the full return ring refused"
    tail -n +"$(($1 + 1))" "$driver_log" 2>/dev/null \
        | sed -n "s/.*$said \\([0-9]*\\) .*/\\1/p" | awk '{ s += $1 } END { print s + 0 }'
}

# Runs the ramp check on a recording and passes or fails <label> with its answer.
ramp_check() {
    local label="$1" result; shift
    if result="$("$work/ramp-check" "$@")"; then
        pass "$label: $result"
    else
        fail "$label: $result"
    fi
}

# The console itself on its default session: DAW Returns 1 and 2 feed the
# stereo "Ch 1", its main bus interface outputs 1 and 2; nothing feeds a DAW Send.
start_console console Okari_Console.exe

blocks=600
driver_lines_before_stream="$(driver_log_lines)"
start_host daw-to-interface "$blocks" --inputs 1 --outputs 2 --output 1=ramp:16777216:1 --output 2=ramp:16777216:0.5

# The mixer page with the engine running, without the overlay that says it is
# not, and drawn anew later (the status bar's clock and the meters move).
result=""
mixer_page_shown() {
    import -window root "$work/$1.png" 2>/dev/null && result="$("$root/tests/wine/check-mixer-screenshot.sh" "$work/$1.png")"
}
redrawn() {
    mixer_page_shown console-2 || return 1
    changed="$(compare -metric AE "$work/console-1.png" "$work/console-2.png" null: 2>&1 || true)"
    [ "${changed%% *}" -gt 0 ] 2>/dev/null
}
if wait_until mixer_page_shown console-1; then
    pass "console-1.png shows the mixer page with the engine running ($result)"
    changed=""
    if wait_until redrawn; then
        pass "console-2.png shows the mixer page drawn anew ($changed pixels changed; $result)"
    else
        fail "no later frame shows the running mixer page drawn anew (last: $changed pixels changed; $result)"
    fi
else
    fail "no frame within $hang_limit s shows the running mixer page: $result"
fi

finish_host daw-to-interface "$blocks"
ramp_check "nothing reaches DAW Send 1 on the default session" silent "$work/daw-to-interface/input1.f32" "$block" 1 "$blocks"

quit_console console Okari_Console.exe

# The host's ramps, on DAW Returns 1 and 2, reach the stereo channel of the
# default session and through its main bus interface outputs 1 and 2. Under
# Wine a late switch of the driver can leave a surplus block that the console
# drops to keep its latency, and logs, and a wake late by more than the rings
# hold loses blocks both ways, which the driver logs; only those may be missing.
dropped="$(sed -n 's/.*left \([0-9]*\) surplus DAW Return block.*/\1/p' "$log" | awk '{ s += $1 } END { print s + 0 }')"
dropped=$((dropped + $(driver_lost_after "$driver_lines_before_stream" input) + $(driver_lost_after "$driver_lines_before_stream" return)))
for check in "output1.f32 1" "output2.f32 0.5"; do
    set -- $check
    ramp_check "DAW -> interface $1" played "$work/capture/$1" "$block" "$2" $((blocks - 3 - dropped)) "$dropped"
done

# Preferences and the driver's log under the Japanese user's folders: the
# console rewrote the preferences file when it quit, and the host's stream
# left its lines in the driver's log.
if ! cmp -s "$work/preferences.written" "$appdata/Okari/preferences.xml" \
   && grep -q 'deviceName="Simulated Interface"' "$appdata/Okari/preferences.xml"; then
    pass "the console saved its preferences in C:\\users\\$user\\AppData\\Roaming\\Okari"
else
    fail "the console did not save its preferences in C:\\users\\$user\\AppData\\Roaming\\Okari"
fi
driver_lines="$(wc -l < "$driver_log" 2>/dev/null || echo 0)"
grep -q "start: Audio stream started successfully" "$driver_log" 2>/dev/null \
    && pass "the driver's log in C:\\users\\$user\\AppData\\Local\\Okari holds the stream's lines ($driver_lines lines)" \
    || fail "the driver's log in C:\\users\\$user\\AppData\\Local\\Okari has no stream lines ($driver_lines lines)"

# Synthetic X input reaches the console under Wine on Xvfb, as a user's does:
# a menu opens on a press held about 300 ms, its item is highlighted the same
# way and taken with Return; a dialog's field takes the keys once clicked.
window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
held_click() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool mousedown 1; sleep 0.3; xdotool mouseup 1; }
X=0 Y=0 WIDTH=0 HEIGHT=0
geometry_of() { eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"; }
menu_open() { [ -n "$(window_named '^menu$')" ]; }
# File menu item <item offset> (from the window's top), then the dialog
# titled <title> gets <name> in its file name field and Return; true once
# the log has <line> naming the file.
file_dialog() {
    local item="$1" title="$2" name="$3" line="$4" window dialog=""
    # The device opens before the window shows; on a loaded machine the
    # window can follow seconds later.
    console_window_shown() { window="$(window_named '^Okari Console')"; [ -n "$window" ]; }
    wait_until console_window_shown || { fail "no console window within $hang_limit s"; return 1; }
    geometry_of "$window"
    held_click $((X + 21)) $((Y + 10))
    wait_until menu_open || { fail "the File menu did not open"; return 1; }
    held_click $((X + 79)) $((Y + item))
    sleep 0.5
    xdotool key Return
    dialog_open() { dialog="$(window_named "^$title")"; [ -n "$dialog" ]; }
    wait_until dialog_open || { fail "no \"$title\" dialog"; return 1; }
    sleep 0.5
    geometry_of "$dialog"
    xdotool mousemove $((X + WIDTH * 55 / 100)) $((Y + HEIGHT - 42)) click 1
    xdotool key End && xdotool key --repeat 40 BackSpace
    xdotool type --delay 30 "$name"
    xdotool key Return
    logged() { grep -F "$line" "$log" | grep -qF "$name"; }
    wait_until logged || { fail "\"$title\" with $name: no \"$line\" line"; return 1; }
}
# Where "Open Session..." and "Save Session As..." sit below the window's top
# once the File menu is open (its items are drawn at fixed heights).
open_item=56
save_as_item=110

# A session that routes interface input 1 to DAW Send 1, in the user's
# documents folder (where the console's file dialogs start): the console opens
# it through Ctrl+O, saves it under another name through the Windows file
# dialog, and the next start opens the saved one and streams through its route.
wine "C:\\Program Files\\Okari\\okari_write_routed_session.exe" "$(winpath "$work/routed.okr")" >"$work/write-session.out" 2>&1 \
    && mv "$work/routed.okr" "$documents/routed.okr" || abort "writing the routed session: $(cat "$work/write-session.out")"

start_console open-and-save Okari_Console.exe
if file_dialog $open_item "Open Session" routed.okr "Session loaded successfully: "; then
    pass "File > Open Session opens routed.okr from C:\\users\\$user\\Documents"
    if file_dialog $save_as_item "Save Session As" "saved routes" "Session saved successfully: "; then
        [ -f "$documents/saved routes.okr" ] && pass "Save Session As writes C:\\users\\$user\\Documents\\saved routes.okr" \
            || fail "Save Session As logged a save but wrote no \"saved routes.okr\""
    fi
fi

# An edit (a click on Ch 1's mute button, which the routed input bypasses)
# and a close request: the console asks "Save Changes?", its Save writes the
# session's file and the program ends the normal way.
saves() { grep -F "Session saved successfully: " "$log" | grep -cF "saved routes.okr"; }
saves_before="$(saves)"
modified() { [ -n "$(window_named '^Okari Console - .*\*$')" ]; }
asked=""
asked_to_save() { asked="$(window_named '^Save Changes\?$')"; [ -n "$asked" ]; }
saved_again() { [ "$(saves)" -gt "$saves_before" ]; }
geometry_of "$(window_named '^Okari Console')"
xdotool mousemove $((X + 225)) $((Y + 755)) click 1
if wait_until modified; then
    wine taskkill /IM Okari_Console.exe >/dev/null 2>&1 || true
    if wait_until asked_to_save; then
        geometry_of "$asked"
        xdotool mousemove $((X + 91)) $((Y + 178)) click 1
        wait_until saved_again && pass "closing the edited session asks to save, and Save writes saved routes.okr" \
            || fail "Save in \"Save Changes?\" wrote nothing"
    else
        fail "closing the edited session did not ask to save"
    fi
else
    fail "a click on Ch 1's mute button marked no change"
    wine taskkill /IM Okari_Console.exe >/dev/null 2>&1 || true
fi
console_ends open-and-save Okari_Console.exe

# The next start (its device from the preferences the last one saved): the
# saved session opens with its route, and the interface's ramp on input 1 reaches the host's input 1, every block whole
# and later than the one before (a stalled switch may skip one, never repeat
# or tear one; a block the driver logs as lost to a full ring comes as silence).
#
# Wine gives no DXGI factory when its 3D layer cannot start, as it once did
# under load; here it is told to start on Vulkan, which this machine lacks
# (where Vulkan works the factory comes and nothing changes). The console's
# own CreateDXGIFactory then hands out one with no adapters, and the console
# runs as before instead of ending on a null read as its first window opens.
wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /t REG_SZ /d vulkan /f >/dev/null 2>&1 \
    || fail "asking Wine's 3D layer for Vulkan"
start_console reopened Okari_Console.exe
if file_dialog $open_item "Open Session" "saved routes.okr" "Session loaded successfully: "; then
    pass "the next start opens saved routes.okr"
    lines_before="$(driver_log_lines)"
    start_host interface-to-daw "$blocks" --inputs 1 --outputs 2
    finish_host interface-to-daw "$blocks"
    lost="$(driver_late_after "$lines_before")"
    ramp_check "interface -> DAW input1.f32" received "$work/interface-to-daw/input1.f32" "$block" 1 $((blocks - 1 - lost)) "$lost"
fi
quit_console reopened Okari_Console.exe

if [ "$failures" -ne 0 ]; then
    [ -f "$log" ] && tail -n 40 "$log"
    echo "console-under-wine: $failures check(s) FAILED"
    exit 1
fi
echo "console-under-wine: passed"
