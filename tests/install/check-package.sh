#!/usr/bin/env bash
# Builds the Debian package from this build folder and checks it without
# installing it on this machine: name, section, dependencies read off the
# binaries, the files it puts in place, and its maintainer scripts, run on the
# package unpacked into a temporary root.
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
for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libcap2-bin procps; do
    grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
grep -Eq "(^|, )systemd-sysusers \| adduser(,|$)" <<<"$depends" ||
    fail "Depends lacks a maker of system users: $depends"

dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/contents"
for path in ./usr/bin/ZeltoHTTPProxy ./usr/bin/ZeltoIDS ./usr/bin/zelto-proxyd ./usr/bin/zelto-idsd \
    ./usr/share/zelto-ids/Help/wmc.htm \
    ./usr/share/zelto-proxy/Help/proxy.htm \
    ./usr/share/zelto-ids/fail2ban/filter.d/zelto-ids.conf \
    ./usr/share/zelto-ids/fail2ban/jail.d/zelto-ids.conf \
    ./usr/share/applications/org.example.zelto.ZeltoHTTPProxy.desktop \
    ./usr/share/applications/org.example.zelto.ZeltoIDS.desktop \
    ./usr/share/metainfo/org.example.zelto.ZeltoHTTPProxy.metainfo.xml \
    ./usr/share/metainfo/org.example.zelto.ZeltoIDS.metainfo.xml \
    ./usr/share/icons/hicolor/48x48/apps/org.example.zelto.ZeltoIDS.png \
    ./usr/share/icons/hicolor/256x256/apps/org.example.zelto.ZeltoHTTPProxy.png \
    ./usr/share/icons/hicolor/scalable/apps/org.example.zelto.ZeltoIDS.svg \
    ./usr/lib/systemd/system/zelto-proxy.service ./usr/lib/sysusers.d/zelto-proxy.conf \
    ./usr/lib/systemd/system/zelto-ids.service ./usr/lib/sysusers.d/zelto-ids.conf \
    ./usr/lib/sysusers.d/zelto-admin.conf \
    ./etc/logrotate.d/zelto-proxy; do
    grep -qxF "$path" "$tmp/contents" || fail "package lacks $path"
done

dpkg-deb -e "$deb" "$tmp/control"
for script in postinst prerm postrm; do
    [ -x "$tmp/control/$script" ] || { fail "no executable $script"; exit 1; }
done
grep -qxF /etc/logrotate.d/zelto-proxy "$tmp/control/conffiles" 2>/dev/null ||
    fail "the logrotate snippet is not a conffile"

# The maintainer scripts run as dpkg runs them for a package unpacked into
# another root (DPKG_ROOT): here a temporary one in which systemd is taken
# as running. They reach only stand-ins and the real systemd-sysusers, which
# writes that root's user files, never this machine's.
sysroot=$tmp/sysroot
dpkg-deb -x "$deb" "$sysroot"
mkdir -p "$sysroot/run/systemd/system" "$tmp/tools" "$tmp/sysusers" "$tmp/ok" "$tmp/broken" "$tmp/none"
ln -s "$(command -v rm)" "$tmp/tools/rm"
# The real systemd-sysusers, only ever for another root.
printf '#!/bin/sh\ncase "$1" in --root=?*) exec "%s" "$@";; esac\necho "systemd-sysusers without --root" >&2\nexit 1\n' \
    "$(command -v systemd-sysusers)" >"$tmp/sysusers/systemd-sysusers"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$tmp/systemctl.calls" >"$tmp/tools/systemctl"
printf '#!/bin/sh\necho "$@" >"%s"\n' "$tmp/setcap.args" >"$tmp/ok/setcap"
printf '#!/bin/sh\nexit 1\n' >"$tmp/broken/setcap"
chmod +x "$tmp/tools/systemctl" "$tmp/sysusers/systemd-sysusers" "$tmp/ok/setcap" "$tmp/broken/setcap"
# run SETCAP SCRIPT ARGS...: the script with that setcap, its systemctl calls
# in $tmp/systemctl.calls.
run() {
    local setcap=$1 script=$2
    shift 2
    rm -f "$tmp/systemctl.calls"
    DPKG_ROOT=$sysroot PATH=$tmp/$setcap:$tmp/tools:$tmp/sysusers /bin/sh "$tmp/control/$script" "$@"
}
calls() { cat "$tmp/systemctl.calls" 2>/dev/null | paste -sd ';'; }

# Installing: the capability asked for on the installed monitor (a missing or
# failing setcap is reported but never fails the installation), each
# service's system user and the management group made, the units read and the
# services left alone.
run ok postinst configure || fail "postinst failed with a working setcap"
[ "$(cat "$tmp/setcap.args" 2>/dev/null)" = "cap_net_bind_service=+ep $sysroot/usr/bin/ZeltoIDS" ] ||
    fail "postinst did not ask setcap for cap_net_bind_service on /usr/bin/ZeltoIDS"
for case in broken none; do
    run $case postinst configure 2>"$tmp/msg" || fail "postinst failed with setcap $case"
    grep -q "ports below 1024" "$tmp/msg" || fail "postinst said nothing with setcap $case"
done
for service in zelto-proxy zelto-ids; do
    user=$(grep "^$service:" "$sysroot/etc/passwd" || true)
    [[ "$user" =~ ^$service:x:([0-9]+):([0-9]+):[^:]*:/var/lib/$service:/usr/sbin/nologin$ ]] &&
        [ "${BASH_REMATCH[1]}" -lt 1000 ] || fail "no system user $service as the service needs: '$user'"
done
grep -Eq '^zelto-admin:x:[0-9]{1,3}:$' "$sysroot/etc/group" || fail "no system group zelto-admin"
[ "$(calls)" = daemon-reload ] || fail "fresh install: systemctl calls '$(calls)', not daemon-reload alone"
cp "$sysroot/etc/passwd" "$tmp/passwd.before"
run ok postinst configure 0.9 || fail "postinst failed on an upgrade"
[ "$(calls)" = "daemon-reload;try-restart zelto-proxy.service zelto-ids.service" ] ||
    fail "upgrade: systemctl calls '$(calls)', not a reload and a restart of the running services"
cmp -s "$tmp/passwd.before" "$sysroot/etc/passwd" || fail "a second configure changed the users"

# Without systemd-sysusers, adduser makes the same users and group.
mkdir "$tmp/adduser"
for tool in addgroup adduser; do
    printf '#!/bin/sh\necho %s "$*" >>"%s"\n' $tool "$tmp/adduser.calls" >"$tmp/adduser/$tool"
done
printf '#!/bin/sh\nexit 2\n' >"$tmp/adduser/getent"
chmod +x "$tmp/adduser"/*
DPKG_ROOT=$sysroot PATH=$tmp/ok:$tmp/tools:$tmp/adduser /bin/sh "$tmp/control/postinst" configure ||
    fail "postinst failed with adduser"
[ "$(cat "$tmp/adduser.calls" 2>/dev/null)" = "addgroup --system zelto-admin
adduser --system --group --home /var/lib/zelto-proxy --no-create-home --shell /usr/sbin/nologin zelto-proxy
adduser --system --group --home /var/lib/zelto-ids --no-create-home --shell /usr/sbin/nologin zelto-ids" ] ||
    fail "adduser calls: $(cat "$tmp/adduser.calls" 2>/dev/null)"

# Remove and purge, with each service's state (and the proxy's logs) and
# enablement in place: an upgrade leaves the services running, a removal
# stops them and keeps their files, a purge deletes them and the links that
# enabled them.
wants=$sysroot/etc/systemd/system/multi-user.target.wants
mkdir -p "$sysroot/var/lib/zelto-proxy" "$sysroot/var/log/zelto-proxy" "$sysroot/var/lib/zelto-ids" "$wants"
echo '<USERS>' >"$sysroot/var/lib/zelto-proxy/settings.xml"
echo line >"$sysroot/var/log/zelto-proxy/access.log"
echo '<PORT>' >"$sysroot/var/lib/zelto-ids/monitor.zids"
kept=("$sysroot/var/lib/zelto-proxy/settings.xml" "$sysroot/var/log/zelto-proxy/access.log"
    "$sysroot/var/lib/zelto-ids/monitor.zids")
for service in zelto-proxy zelto-ids; do
    ln -s "/usr/lib/systemd/system/$service.service" "$wants/$service.service"
done
run ok prerm upgrade 1.0 || fail "prerm upgrade failed"
[ -z "$(calls)" ] || fail "prerm upgrade: systemctl calls '$(calls)'"
run ok prerm remove || fail "prerm remove failed"
[ "$(calls)" = "stop zelto-proxy.service zelto-ids.service" ] ||
    fail "prerm remove: systemctl calls '$(calls)', not a stop of both services"
run ok postrm remove || fail "postrm remove failed"
[ "$(calls)" = daemon-reload ] || fail "postrm remove: systemctl calls '$(calls)'"
for file in "${kept[@]}" "$wants/zelto-proxy.service" "$wants/zelto-ids.service"; do
    [ -e "$file" ] || [ -L "$file" ] || fail "remove did not keep $file"
done
run ok postrm purge || fail "postrm purge failed"
for file in "${kept[@]}" "$wants/zelto-proxy.service" "$wants/zelto-ids.service"; do
    [ ! -e "$file" ] && [ ! -L "$file" ] || fail "purge left $file"
done
[ ! -e "$sysroot/var/lib/zelto-ids" ] && [ ! -e "$sysroot/var/log/zelto-proxy" ] ||
    fail "purge left a service's folder"
[ -f "$sysroot/etc/passwd" ] && [ -d "$sysroot/var/lib" ] || fail "purge deleted more than its own"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package $(basename "$deb") in order"
