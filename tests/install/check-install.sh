#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop
# expects there: both programs (and that they start), the monitor's help page
# and fail2ban files,
# valid desktop entries and AppStream metadata whose names point at installed
# programs and icons, and the icons in the hicolor theme.
#   check-install.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
ids=(org.example.zelto.ZeltoHTTPProxy org.example.zelto.ZeltoIDS)

# A desktop entry's key, e.g. entry_key file.desktop Exec
entry_key() { sed -n "s/^$2=//p" "$1" | head -n 1; }

for page in zelto-ids/Help/wmc.htm zelto-proxy/Help/proxy.htm; do
    cmp -s "$build/bin/Help/${page#*/Help/}" "$share/$page" ||
        fail "help page $page missing or not the one beside the built program"
done

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
for conf in filter.d/zelto-ids.conf jail.d/zelto-ids.conf; do
    cmp -s "$source_dir/dist/fail2ban/$conf" "$share/zelto-ids/fail2ban/$conf" ||
        fail "fail2ban $conf missing or not the shipped one"
done

for id in "${ids[@]}"; do
    desktop=$share/applications/$id.desktop
    metainfo=$share/metainfo/$id.metainfo.xml
    [ -f "$desktop" ] || { fail "$desktop missing"; continue; }
    [ -f "$metainfo" ] || { fail "$metainfo missing"; continue; }
    desktop-file-validate "$desktop" || fail "$desktop does not validate"
    appstreamcli validate --no-net "$metainfo" >"$tmp/as.out" 2>&1 ||
        { cat "$tmp/as.out" >&2; fail "$metainfo does not validate"; }

    program=$(entry_key "$desktop" Exec)
    [ -x "$prefix/bin/$program" ] && file -L "$prefix/bin/$program" | grep -q ELF ||
        fail "$id: Exec=$program is not an installed program"
    [ "$(entry_key "$desktop" Icon)" = "$id" ] || fail "$id: Icon is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "$id: metainfo does not launch $id.desktop"
    grep -q "<binary>$program</binary>" "$metainfo" || fail "$id: metainfo does not provide $program"

    [ -s "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "$id: scalable icon missing"
    for size in 16 32 48 64 128 256; do
        png=$share/icons/hicolor/${size}x$size/apps/$id.png
        file "$png" | grep -q "PNG image data, $size x $size," || fail "$png: not a $size px PNG"
    done

    # The installed program must start: still running after a few seconds is
    # a pass, a crash or an early exit is not. Its settings go to the
    # temporary folder.
    status=0
    HOME=$tmp XDG_CONFIG_HOME=$tmp/config timeout 3 "$prefix/bin/$program" >"$tmp/run.out" 2>&1 ||
        status=$?
    [ "$status" -eq 124 ] || { cat "$tmp/run.out" >&2; fail "$program from $prefix/bin ended with $status at start"; }

    # --version and --help answer without a display and end the program.
    name=$(entry_key "$desktop" Name)
    version=$(env -u DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$program" --version) ||
        fail "$program --version failed"
    [[ "$version" == "$name "[0-9]* ]] || fail "$program --version said '$version'"
    env -u DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$program" --help | grep -q "^Usage: $program" ||
        fail "$program --help gave no usage line"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed tree in order"
