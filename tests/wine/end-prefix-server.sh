#!/bin/sh
# Ends a Wine prefix's server and removes the folder it made for its socket
# and lock, which is free to go only once the server has ended: Wine never
# removes it, so each prefix would leave one in the temporary folder. Debian's
# Wine names it in <prefix>/wineserver (wine-XXXXXX) and keeps the server in
# server-<device>-<inode> of the prefix inside it; only that server folder of
# this user's is removed, and the folder around it only when nothing else is
# left in it.
#
#   tests/wine/end-prefix-server.sh <Wine prefix>
set -eu

prefix="${1:-}"
[ -d "$prefix" ] || exit 0
WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true

# A Wine process can outlive its server: the console host Wine starts for a
# console program killed as it starts may be left waiting for ever, holding
# files of the run open. Every Wine program still running for this prefix
# goes too (the scripts around it carry the prefix in their environment as
# well, so only Wine's own programs are looked at).
for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in
        /usr/lib/wine/*) ;;
        *) continue ;;
    esac
    if tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
done

[ -f "$prefix/wineserver" ] || exit 0
name="$(cat "$prefix/wineserver")"
case "$name" in
    wine-[A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9][A-Za-z0-9]) ;;
    *) exit 0 ;;
esac

folder="${TMPDIR:-/tmp}/$name"
server="$folder/server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")"
if [ -d "$folder" ] && [ ! -L "$folder" ] && [ -O "$folder" ] && [ -d "$server" ] && [ ! -L "$server" ]; then
    rm -rf "$server"
    rmdir "$folder" 2>/dev/null || true
fi
