# Sourced by the Windows suite's scripts with WIN_BUILD set to the cross
# build folder: finds Wine, sets up its environment and creates the Wine
# prefix in WIN_BUILD/wineprefix when it is not there yet. Sets $wine and
# $wineserver (empty when not found).

find_tool() {  # the first of the given names or paths that is executable
  local candidate
  for candidate in "$@"; do
    candidate=$(command -v "$candidate" 2>/dev/null) || continue
    [ -x "$candidate" ] && { echo "$candidate"; return 0; }
  done
  return 1
}

# Debian's wine64 package installs only /usr/lib/wine/wine64; the wine
# package adds /usr/bin/wine.
wine=$(find_tool wine64 /usr/lib/wine/wine64 wine) || { echo "wine not found" >&2; exit 1; }
wineserver=$(find_tool wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver) || wineserver=""

# Wine reads command lines and file names in the locale's character set.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
export WINEPREFIX=$WIN_BUILD/wineprefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the Wine prefix (first run only)"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  # The registry files are written when the server ends.
  if [ -n "$wineserver" ]; then "$wineserver" -w; fi
fi
