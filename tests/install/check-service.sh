#!/usr/bin/env bash
# Installs the build for /usr into a temporary root, as the package does, and
# checks the services' files there with the tools that read them: systemd's
# own checks of each unit (its exposure at most 2.0), and logrotate reading
# the proxy's snippet and rotating a log with it.
#   check-service.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
snippet=$root/etc/logrotate.d/zelto-proxy
[ -f "$snippet" ] || { fail "logrotate snippet not installed as $snippet"; exit 1; }
grep -Eq '^g zelto-admin ' "$root/usr/lib/sysusers.d/zelto-admin.conf" ||
    fail "the management group zelto-admin is not in zelto-admin.conf"
[ "$(cat "$root"/usr/lib/sysusers.d/*.conf | grep -c '^g zelto-admin ')" = 1 ] ||
    fail "the group zelto-admin is made in more than one sysusers file"

# Each service's unit, checked the same way.
for service in zelto-proxy zelto-ids; do
    unit=$root/usr/lib/systemd/system/$service.service
    [ -f "$unit" ] || { fail "unit not installed as $unit"; continue; }

    # systemd checks that ExecStart names an executable: the unit is verified
    # with it pointing into the temporary root, so the program checked is the
    # one installed beside the unit. Anything verify says is a fault.
    program=$(sed -n 's/^ExecStart=//p' "$unit")
    file -L "$root$program" 2>/dev/null | grep -q ELF && "$root$program" --version >/dev/null ||
        fail "$service: ExecStart=$program is not an installed program that runs"
    mkdir -p "$tmp/verify"
    sed "s|^ExecStart=|ExecStart=$root|" "$unit" >"$tmp/verify/$service.service"
    if ! systemd-analyze verify "$tmp/verify/$service.service" >"$tmp/verify.out" 2>&1 ||
        [ -s "$tmp/verify.out" ]; then
        cat "$tmp/verify.out" >&2
        fail "systemd-analyze verify found faults in $service.service"
    fi

    systemd-analyze security --offline=true "$unit" >"$tmp/security.out" 2>&1 || true
    exposure=$(sed -n "s/.*Overall exposure level for $service.service: \([0-9.]*\).*/\1/p" "$tmp/security.out")
    if [ -z "$exposure" ]; then
        cat "$tmp/security.out" >&2
        fail "systemd-analyze security gave no exposure level for $service.service"
    else
        echo "$service.service exposure: $exposure"
        awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || {
            grep '✗' "$tmp/security.out" >&2
            fail "$service.service exposure $exposure is above 2.0"
        }
    fi

    # The user's home lies in the folder systemd makes for the service; the
    # service may send the system log lines (/dev/log is AF_UNIX).
    state=$(sed -n 's/^StateDirectory=//p' "$unit")
    grep -Eq "^u $service .* /var/lib/$state /" "$root/usr/lib/sysusers.d/$service.conf" ||
        fail "$service's home is not /var/lib/$state"
    grep -Eq '^RestrictAddressFamilies=.*AF_UNIX' "$unit" || fail "$service may not reach /dev/log"
    grep -qx 'SupplementaryGroups=zelto-admin' "$unit" || fail "$service is not in zelto-admin"
done

# The rotated log lies in the folder systemd makes for the proxy.
logs=$(sed -n 's/^LogsDirectory=//p' "$root/usr/lib/systemd/system/zelto-proxy.service")
grep -qx "/var/log/$logs/access.log {" "$snippet" || fail "logrotate does not rotate /var/log/$logs/access.log"

# logrotate reads the snippet as shipped without a complaint.
logrotate -d "$snippet" >"$tmp/logrotate.out" 2>&1 && ! grep -qi 'error' "$tmp/logrotate.out" ||
    { cat "$tmp/logrotate.out" >&2; fail "logrotate does not read $snippet cleanly"; }

# The same snippet on a log of the temporary folder, rotated twice, with a
# stand-in systemctl that says whether the service is active: the service is
# told to reload only while it runs, the newest old file stays uncompressed,
# and no new access.log is made for the service, although Debian's
# logrotate.conf asks for one ("create") for every log.
mkdir "$tmp/logs" "$tmp/bin"
{
    echo create
    sed "s|^/var/log/zelto-proxy/access.log|$tmp/logs/access.log|" "$snippet"
} >"$tmp/rotate.conf"
cat >"$tmp/bin/systemctl" <<EOF
#!/bin/sh
echo "\$*" >>"$tmp/systemctl.calls"
[ "\$1" != "-q" ] || exit "\$(cat "$tmp/active")"
EOF
chmod +x "$tmp/bin/systemctl"
rotate() {
    echo "$1" >"$tmp/active"
    rm -f "$tmp/systemctl.calls"
    PATH=$tmp/bin:$PATH logrotate -f -s "$tmp/state" "$tmp/rotate.conf" 2>&1 ||
        fail "logrotate failed to rotate ($2)"
}
echo first >"$tmp/logs/access.log"
rotate 0 active
[ "$(cat "$tmp/logs/access.log.1" 2>/dev/null)" = first ] || fail "access.log not rotated to access.log.1"
[ ! -e "$tmp/logs/access.log" ] || fail "logrotate made a new access.log"
[ "$(cat "$tmp/systemctl.calls" 2>/dev/null)" = $'-q is-active zelto-proxy.service\nreload zelto-proxy.service' ] ||
    fail "active service not reloaded after rotation: $(cat "$tmp/systemctl.calls" 2>/dev/null)"
echo second >"$tmp/logs/access.log"
rotate 3 inactive
[ "$(cat "$tmp/logs/access.log.1" 2>/dev/null)" = second ] || fail "second rotation lost access.log.1"
[ "$(zcat "$tmp/logs/access.log.2.gz" 2>/dev/null)" = first ] || fail "older log not compressed to access.log.2.gz"
[ "$(cat "$tmp/systemctl.calls" 2>/dev/null)" = "-q is-active zelto-proxy.service" ] ||
    fail "stopped service asked to reload: $(cat "$tmp/systemctl.calls" 2>/dev/null)"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "service files in order"
