#!/usr/bin/env bash
# Builds the Debian package from this build folder and checks it without
# installing it: name, section, dependencies read off the binaries, the files
# it puts in place, and its post-install step (run with a stand-in setcap, so
# the machine's own files are never touched).
#   check-package.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.out" 2>&1 ||
    { cat "$tmp/cpack.out" >&2; exit 1; }
debs=("$tmp"/out/zelto-*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls "$tmp/out" >&2; fail "no single zelto-*.deb"; exit 1; }
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = zelto ] || fail "package name is not zelto"
[ "$(dpkg-deb -f "$deb" Section)" = net ] || fail "section is not net"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libcap2-bin; do
    grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/contents"
for path in ./usr/bin/ZeltoHTTPProxy ./usr/bin/ZeltoIDS ./usr/share/zelto-ids/Help/wmc.htm \
    ./usr/share/zelto-proxy/Help/proxy.htm \
    ./usr/share/zelto-ids/fail2ban/filter.d/zelto-ids.conf \
    ./usr/share/zelto-ids/fail2ban/jail.d/zelto-ids.conf \
    ./usr/share/applications/org.example.zelto.ZeltoHTTPProxy.desktop \
    ./usr/share/applications/org.example.zelto.ZeltoIDS.desktop \
    ./usr/share/metainfo/org.example.zelto.ZeltoHTTPProxy.metainfo.xml \
    ./usr/share/metainfo/org.example.zelto.ZeltoIDS.metainfo.xml \
    ./usr/share/icons/hicolor/48x48/apps/org.example.zelto.ZeltoIDS.png \
    ./usr/share/icons/hicolor/256x256/apps/org.example.zelto.ZeltoHTTPProxy.png \
    ./usr/share/icons/hicolor/scalable/apps/org.example.zelto.ZeltoIDS.svg; do
    grep -qxF "$path" "$tmp/contents" || fail "package lacks $path"
done

dpkg-deb -e "$deb" "$tmp/control"
postinst=$tmp/control/postinst
[ -x "$postinst" ] || { fail "no executable postinst"; exit 1; }

# The post-install step against stand-in setcap programs: it asks for the
# capability on the installed monitor, and a missing or failing setcap is
# reported but never fails the installation.
mkdir "$tmp/ok" "$tmp/broken" "$tmp/none"
printf '#!/bin/sh\necho "$@" >"%s"\n' "$tmp/setcap.args" >"$tmp/ok/setcap"
printf '#!/bin/sh\nexit 1\n' >"$tmp/broken/setcap"
chmod +x "$tmp/ok/setcap" "$tmp/broken/setcap"
PATH=$tmp/ok /bin/sh "$postinst" configure || fail "postinst failed with a working setcap"
[ "$(cat "$tmp/setcap.args" 2>/dev/null)" = "cap_net_bind_service=+ep /usr/bin/ZeltoIDS" ] ||
    fail "postinst did not ask setcap for cap_net_bind_service on /usr/bin/ZeltoIDS"
for case in broken none; do
    PATH=$tmp/$case /bin/sh "$postinst" configure 2>"$tmp/msg" ||
        fail "postinst failed with setcap $case"
    grep -q "ports below 1024" "$tmp/msg" || fail "postinst said nothing with setcap $case"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package $(basename "$deb") in order"
