#!/usr/bin/env bash
# Compares our proxy with tinyproxy and Squid on loopback, nginx being the
# origin server. Installs the Debian packages it needs (as root), writes every
# config into a temporary folder, binds everything to 127.0.0.1 and stops all
# it started when it ends.
#
#   bench/peers.sh
#
# Knobs (environment): REQUESTS (20000) requests per ab run with 32 clients,
# REQUESTS_200 (10000) with 200 clients, IDLE (10000) idle connections,
# BIG_MIB (1024) size of the downloaded file, ATTEMPTS (10000) and TALKERS
# (1000) for the port monitor, which has no peer here: its figures stand alone.
set -euo pipefail
ZELTO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ZELTO_ROOT/scripts/deps.sh"

REQUESTS=${REQUESTS:-20000}
REQUESTS_200=${REQUESTS_200:-10000}
IDLE=${IDLE:-10000}
BIG_MIB=${BIG_MIB:-1024}
ATTEMPTS=${ATTEMPTS:-10000}
TALKERS=${TALKERS:-1000}

zelto_install_deps tinyproxy squid nginx-light apache2-utils
# Packages install with their own services stopped; make sure none of their
# default instances (listening on all addresses) is left running.
for svc in nginx squid tinyproxy; do
    if command -v service >/dev/null 2>&1; then service "$svc" stop >/dev/null 2>&1 || true; fi
done

cmake -S "$ZELTO_ROOT" -B "$ZELTO_ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_BENCH=ON >/dev/null
cmake --build "$ZELTO_ROOT/build-bench" -j2 --target proxy_serve idle_clients monitor_bench >/dev/null
BIN=$ZELTO_ROOT/build-bench/bin

ulimit -n "$(ulimit -Hn)"

WORK=$(mktemp -d /tmp/zelto-peers.XXXXXX)
chmod 755 "$WORK"
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    sleep 1
    for pid in "${PIDS[@]}"; do
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

port_free() { ! ss -Hltn "sport = :$1" | grep -q .; }
pick_port() {
    local p=$1
    while ! port_free "$p"; do p=$((p + 1)); done
    echo "$p"
}
ORIGIN=$(pick_port 18180)
TINY=$(pick_port $((ORIGIN + 1)))
SQUID=$(pick_port $((TINY + 1)))
OURS=$(pick_port $((SQUID + 1)))
OURS_COUNTED=$(pick_port $((OURS + 1)))
OURS_SHOWN=$(pick_port $((OURS_COUNTED + 1)))

# --- origin: nginx with a sparse 1 GiB file and a small one ---------------
mkdir -p "$WORK/www" "$WORK/nginx-tmp"
truncate -s "${BIG_MIB}M" "$WORK/www/big"
head -c 100 /dev/zero | tr '\0' 'x' >"$WORK/www/small"
chmod 755 "$WORK/www" && chmod 644 "$WORK/www/"*
cat >"$WORK/nginx.conf" <<EOF
daemon off;
worker_processes 1;
worker_rlimit_nofile 30000;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log crit;
events { worker_connections 20000; }
http {
    access_log off;
    sendfile on;
    keepalive_requests 1000000;
    client_body_temp_path $WORK/nginx-tmp/body;
    proxy_temp_path $WORK/nginx-tmp/proxy;
    fastcgi_temp_path $WORK/nginx-tmp/fastcgi;
    uwsgi_temp_path $WORK/nginx-tmp/uwsgi;
    scgi_temp_path $WORK/nginx-tmp/scgi;
    server {
        listen 127.0.0.1:$ORIGIN backlog=4096;
        root $WORK/www;
    }
}
EOF
nginx -c "$WORK/nginx.conf" -p "$WORK" &
PIDS+=($!)

# --- tinyproxy -------------------------------------------------------------
touch "$WORK/tinyproxy.log" && chown nobody:nogroup "$WORK/tinyproxy.log"
cat >"$WORK/tinyproxy.conf" <<EOF
User nobody
Group nogroup
Port $TINY
Listen 127.0.0.1
Timeout 600
MaxClients 12000
LogLevel Critical
LogFile "$WORK/tinyproxy.log"
Allow 127.0.0.1
DisableViaHeader Yes
EOF
tinyproxy -d -c "$WORK/tinyproxy.conf" &
TINY_PID=$!
PIDS+=($TINY_PID)

# --- squid: a pass-through proxy, nothing cached -------------------------
mkdir -p "$WORK/squid" && chown proxy:proxy "$WORK/squid"
cat >"$WORK/squid.conf" <<EOF
http_port 127.0.0.1:$SQUID
acl loopback src 127.0.0.1/32
http_access allow loopback
http_access deny all
cache deny all
cache_mem 8 MB
access_log none
cache_store_log none
cache_log $WORK/squid/cache.log
pid_filename $WORK/squid.pid
coredump_dir $WORK/squid
netdb_filename none
dns_nameservers 127.0.0.1
pinger_enable off
via off
forwarded_for delete
shutdown_lifetime 0 seconds
max_filedescriptors 20000
workers 1
EOF
squid -N -f "$WORK/squid.conf" &
SQUID_PID=$!
PIDS+=($SQUID_PID)

# --- ours: the engine with a widget-owning GUI thread ---------------------
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$BIN/proxy_serve" "$OURS" &
OURS_PID=$!
PIDS+=($OURS_PID)
"$BIN/proxy_serve" "$OURS_COUNTED" --counted &
PIDS+=($!)
"$BIN/proxy_serve" "$OURS_SHOWN" --counted --shown &
PIDS+=($!)

SMALL="http://127.0.0.1:$ORIGIN/small"
BIG="http://127.0.0.1:$ORIGIN/big"
curl_via() { # curl_via PROXY_PORT|direct ARGS...
    local via=$1; shift
    if [ "$via" = direct ]; then
        env -u no_proxy -u NO_PROXY -u http_proxy curl -s "$@"
    else
        env -u no_proxy -u NO_PROXY curl -s -x "http://127.0.0.1:$via" "$@"
    fi
}
for port in $TINY $SQUID $OURS $OURS_COUNTED $OURS_SHOWN; do
    for _ in $(seq 100); do
        curl_via "$port" -o /dev/null --max-time 2 "$SMALL" && break
        sleep 0.1
    done
done

# --- measurements ------------------------------------------------------------
mibs() { # mibs PROXY_PORT|direct -> MiB/s of one download of the big file
    local bps
    bps=$(curl_via "$1" -o /dev/null --max-time 300 -w '%{speed_download}' "$BIG")
    awk -v b="$bps" 'BEGIN { printf "%.0f", b / 1048576 }'
}
rps() { # rps PROXY_PORT|direct REQUESTS CLIENTS -> requests per second
    local out
    if [ "$1" = direct ]; then
        out=$(ab -q -r -n "$2" -c "$3" "$SMALL" 2>&1)
    else
        out=$(ab -q -r -n "$2" -c "$3" -X "127.0.0.1:$1" "$SMALL" 2>&1)
    fi
    local failed
    failed=$(awk '/^Failed requests:/ { print $3 }' <<<"$out")
    [ "${failed:-0}" = 0 ] || echo "  ($1: $failed failed requests)" >&2
    awk '/^Requests per second:/ { printf "%.0f", $4 }' <<<"$out"
}
idle() { # idle PORT TARGET PID... -> "held served rss_mib"
    local port=$1 target=$2; shift 2
    "$BIN/idle_clients" "$port" "$IDLE" "$target" "127.0.0.1:$ORIGIN" "$@" |
        awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
               printf "%s %s %.0f", v["held"], v["served"], v["rss_kib"] / 1024 }'
}
nginx_pids() { local m; m=$(cat "$WORK/nginx.pid"); echo "$m" $(pgrep -P "$m"); }

declare -A R
echo "Measuring (nginx origin on 127.0.0.1:$ORIGIN, $(nproc) cores)..." >&2
for who in direct:direct tinyproxy:$TINY squid:$SQUID ours:$OURS; do
    name=${who%%:*} port=${who#*:}
    echo "  $name: download" >&2
    R[$name,mibs]=$(mibs "$port")
    echo "  $name: $REQUESTS requests, 32 clients" >&2
    R[$name,rps32]=$(rps "$port" "$REQUESTS" 32)
    echo "  $name: $REQUESTS_200 requests, 200 clients" >&2
    R[$name,rps200]=$(rps "$port" "$REQUESTS_200" 200)
done
echo "  ours, counted user: download" >&2
R[counted,mibs]=$(mibs "$OURS_COUNTED")
echo "  ours, counted user, users list on screen: download" >&2
R[shown,mibs]=$(mibs "$OURS_SHOWN")

echo "  idle connections" >&2
read -r R[direct,held] R[direct,served] R[direct,rss] <<<"$(idle "$ORIGIN" /small $(nginx_pids))"
sleep 1
read -r R[tinyproxy,held] R[tinyproxy,served] R[tinyproxy,rss] <<<"$(idle "$TINY" "$SMALL" "$TINY_PID")"
sleep 1
read -r R[squid,held] R[squid,served] R[squid,rss] <<<"$(idle "$SQUID" "$SMALL" "$SQUID_PID")"
sleep 1
read -r R[ours,held] R[ours,served] R[ours,rss] <<<"$(idle "$OURS" "$SMALL" "$OURS_PID")"

# --- table ---------------------------------------------------------------------
best() { awk -v a="$1" -v b="$2" -v low="${3:-0}" 'BEGIN { print (low ? (a < b ? a : b) : (a > b ? a : b)) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
row() { # row LABEL KEY [low]: higher is better unless low is given
    local key=$2 bp
    bp=$(best "${R[tinyproxy,$key]}" "${R[squid,$key]}" "${3:-0}")
    printf '%-38s %10s %10s %10s %10s %8s\n' "$1" "${R[direct,$key]}" "${R[tinyproxy,$key]}" \
        "${R[squid,$key]}" "${R[ours,$key]}" "$(ratio "${R[ours,$key]}" "$bp")"
}
echo
echo "Loopback, $(nproc) cores, $(uname -r); ratio = ours / best peer (memory: lower is better)"
printf '%-38s %10s %10s %10s %10s %8s\n' figure direct tinyproxy squid ours ratio
row "download ${BIG_MIB} MiB, no user (MiB/s)" mibs
bp=$(best "${R[tinyproxy,mibs]}" "${R[squid,mibs]}")
printf '%-38s %10s %10s %10s %10s %8s\n' "download, counted user (MiB/s)" - - - "${R[counted,mibs]}" \
    "$(ratio "${R[counted,mibs]}" "$bp")"
printf '%-38s %10s %10s %10s %10s %8s\n' "  counted / uncounted" - - - - \
    "$(ratio "${R[counted,mibs]}" "${R[ours,mibs]}")"
printf '%-38s %10s %10s %10s %10s %8s\n' "download, counted, list on screen" - - - "${R[shown,mibs]}" \
    "$(ratio "${R[shown,mibs]}" "$bp")"
printf '%-38s %10s %10s %10s %10s %8s\n' "  on screen / uncounted" - - - - \
    "$(ratio "${R[shown,mibs]}" "${R[ours,mibs]}")"
row "requests/s, 32 clients (n=$REQUESTS)" rps32
row "requests/s, 200 clients (n=$REQUESTS_200)" rps200
row "idle connections held (of $IDLE)" held
row "  further client served (1 = yes)" served
row "  resident memory while held (MiB)" rss 1

echo
echo "Port monitor (no peer; targets: zero lost attempts, little CPU while connections talk)"
"$BIN/monitor_bench" "$ATTEMPTS" "$TALKERS" 5
