#!/usr/bin/env bash
# Runs a command with DISPLAY naming an Xvfb of its own. The server picks a
# free display itself and says which (-displayfd), so runs started side by
# side never race for one number as xvfb-run -a can; without -noreset it
# would reset whenever its last client leaves.
#   on_own_xvfb.sh COMMAND [ARG...]
set -uo pipefail
folder=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$folder/display" 2>"$folder/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$folder"' EXIT
for _ in $(seq 600); do
    [ -s "$folder/display" ] && break
    if ! kill -0 "$server" 2>/dev/null; then
        echo "on_own_xvfb.sh: Xvfb did not start:" >&2
        cat "$folder/log" >&2
        exit 1
    fi
    sleep 0.1
done
if [ ! -s "$folder/display" ]; then
    echo "on_own_xvfb.sh: Xvfb named no display within a minute" >&2
    exit 1
fi
DISPLAY=":$(head -n 1 "$folder/display")" "$@"
