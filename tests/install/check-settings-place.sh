#!/usr/bin/env bash
# The installed proxy keeps "settings.xml" where its user can write it. The
# program is installed into a temporary prefix whose folder its user cannot
# write, and run by that user under a virtual X server with a fresh home:
#   1. a "settings.xml" left beside the executable is read at the first start
#      and saved (Ctrl+S) into the user's data folder, the copy untouched;
#   2. the next start reads the user's file, not the copy beside the
#      executable (which has changed meanwhile), and saves it again there.
#   check-settings-place.sh BUILD_DIR
set -euo pipefail
build=$1
# In /tmp whatever TMPDIR says: the unprivileged user must reach the prefix.
tmp=$(mktemp -d /tmp/zelto-settings-place.XXXXXX)
chmod 755 "$tmp"
program_pid=
xvfb_pid=
cleanup() {
    # Every step runs even when one fails (a program that is already gone).
    set +e
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    # Wait for the X server to be gone, so no later run meets it half shut down.
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    chmod -R u+w "$tmp" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
home=$tmp/home
mkdir -p "$home"

# As root, the program runs as "nobody", who cannot write the root-owned
# prefix; as anyone else, the prefix's folder is made read-only.
run_as=()
if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$home"
    run_as=(runuser -u nobody --)
else
    chmod 555 "$prefix/bin"
fi

user_file="$home/.local/share/Zelto/Zelto Proxy Server/settings.xml"
copy=$prefix/bin/settings.xml

settings_with_user() {
    printf '%s\r\n' '<?xml version="1.0" encoding="iso-8859-1"?>' '' '<ZELTOPROXY>' \
        '<WEBPOLICY>' '</WEBPOLICY>' '<USERS>' '<USER>' "<NAME>$1</NAME>" '<IP>10.0.0.1</IP>' \
        '<MAX_TRAFFIC>0</MAX_TRAFFIC>' '<TRAFICTYPE>1</TRAFICTYPE>' '<CURRTRAFF>77</CURRTRAFF>' \
        '<ENABLED>-1</ENABLED>' '<HISTORY>' '</HISTORY>' '</USER>' '</USERS>' '</ZELTOPROXY>'
}

# An X server on a display of its own. A server told to pick the first free
# display (-displayfd) probes each busy one on its way and unlinks that
# server's socket file, so clients started later cannot reach it: parallel runs
# of this check therefore take numbers far above, from a counter every run on
# this machine shares.
next_display() {
    local counter=/tmp/zelto-test-displays
    (
        flock 9
        local n
        n=$(cat "$counter" 2>/dev/null || echo 0)
        n=$(((n + 1) % 500))
        echo "$n" >"$counter"
        echo $((300 + n))
    ) 9>>"$counter.lock"
}
deadline=$((SECONDS + 60))
for _ in 1 2 3 4 5 6 7 8 9 10; do
    display=:$(next_display)
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
    xvfb_pid=$!
    # Ready once it answers a client; gone at once when the display is taken.
    until DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1; do
        kill -0 "$xvfb_pid" 2>/dev/null || break
        [ $SECONDS -lt $deadline ] || { cat "$tmp/xvfb.log" >&2; fail "Xvfb does not answer"; }
        sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null; then
        export DISPLAY=$display
        break
    fi
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
done
[ -n "$xvfb_pid" ] || { cat "$tmp/xvfb.log" >&2; fail "Xvfb did not start"; }

# Starts the installed proxy, saves with Ctrl+S until the user's file has
# been written by this run, and ends the program.
start_and_save() {
    # An old stamp on the user's file tells this run's save apart.
    [ -f "$user_file" ] && touch -d '2000-01-01' "$user_file"
    "${run_as[@]}" env HOME="$home" XDG_CONFIG_HOME= XDG_DATA_HOME= XDG_RUNTIME_DIR= \
        DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb "$prefix/bin/ZeltoHTTPProxy" \
        >"$tmp/run.log" 2>&1 &
    program_pid=$!
    local window= saved=
    # Beside the heavy tests of a parallel run on a busy machine, the program
    # may take long to start and to save: each step waits for what it waits
    # for, up to two minutes.
    local deadline=$((SECONDS + 120))
    # Only the visible one: the program also keeps a hidden window of the same
    # name, which takes no keys.
    while [ $SECONDS -lt $deadline ]; do
        window=$(xdotool search --onlyvisible --name '^Zelto Proxy Server$' 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { cat "$tmp/run.log" "$tmp/xvfb.log" >&2; fail "no proxy window"; }
    deadline=$((SECONDS + 120))
    while [ $SECONDS -lt $deadline ]; do
        xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+s 2>/dev/null || true
        sleep 0.2
        if [ -f "$user_file" ] && [ "$(date -r "$user_file" +%Y)" != 2000 ]; then
            saved=yes
            break
        fi
    done
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null || true
    program_pid=
    [ -n "$saved" ] || { cat "$tmp/run.log" >&2; fail "nothing saved in the user's data folder"; }
}

# 1. Takeover of the copy beside the executable.
settings_with_user Ann >"$copy"
chmod 644 "$copy"
start_and_save
grep -q '<NAME>Ann</NAME>' "$user_file" || fail "the copy's user did not reach the user's file"
grep -q '<CURRTRAFF>77</CURRTRAFF>' "$user_file" || fail "the copy's counter was not taken over"
grep -q '<NAME>Ann</NAME>' "$copy" || fail "the copy beside the executable was changed"
[ ! -e "$copy.bak" ] || fail "a .bak appeared beside the executable"

# 2. The next start finds its users in the user's file.
settings_with_user Bob >"$copy"
start_and_save
grep -q '<NAME>Ann</NAME>' "$user_file" || fail "the next start did not read the user's file"
if grep -q '<NAME>Bob</NAME>' "$user_file"; then
    fail "the next start read the copy beside the executable"
fi

echo "settings kept in the user's data folder"
