#!/bin/sh
# Removes the folder a Wine prefix's server made for its socket and lock, once
# that server has ended: Wine never removes it, so each prefix would leave one
# in the temporary folder. Debian's Wine names it in <prefix>/wineserver
# (wine-XXXXXX) and keeps the server in server-<device>-<inode> of the prefix
# inside it; only that server folder of this user's is removed, and the
# folder around it only when nothing else is left in it.
#
#   tests/wine/remove-server-folder.sh <Wine prefix>
set -eu

prefix="$1"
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
