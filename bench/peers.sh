#!/usr/bin/env bash
# Compares our proxy with tinyproxy, Squid and a minimal relay (the machine's
# limit) on loopback, side by side in one run, nginx being the origin server.
# Installs the Debian packages it needs (as root), writes every config into a
# temporary folder, binds everything to 127.0.0.1 and stops all it started
# when it ends.
#
#   bench/peers.sh
#   BEFORE=/path/to/other/build-bench/bin bench/peers.sh
#   PEERS_ONLY=service,attached bench/peers.sh
#
# BEFORE names the benchmark programs of another tree (an earlier commit built
# with -DZELTO_BUILD_BENCH=ON): its proxy_serve then runs beside ours, no user
# and counted, so both columns share the same conditions.
#
# PEERS_ONLY (all) measures only the rows it names, separated by commas:
# direct, ours, counted, logged, logged_counted, before, before_counted,
# tinyproxy, squid, relay, splice, service, attached, and monitor for the port
# monitor. Goals whose rows were left out are not shown.
#
# Knobs (environment): BIG_MIB (256) the single download, RUNS (3) rounds
# over all proxies of a single download, a parallel one and ab (the medians
# are shown), LOG (on; off: left out) ours once more with the access log on,
# PAR (8) parallel downloads of PAR_MIB (64) each, REQUESTS (5000)
# and CLIENTS (32) for ab, IDLE (10000)
# idle connections, SLOW (1000) slow downloads, ATTEMPTS (10000) and TALKERS
# (1000) for the port monitor, which has no peer here.
set -euo pipefail
ZELTO_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ZELTO_ROOT/scripts/deps.sh"

BIG_MIB=${BIG_MIB:-256}
RUNS=${RUNS:-3}
PAR=${PAR:-8}
PAR_MIB=${PAR_MIB:-64}
REQUESTS=${REQUESTS:-5000}
CLIENTS=${CLIENTS:-32}
IDLE=${IDLE:-10000}
SLOW=${SLOW:-1000}
ATTEMPTS=${ATTEMPTS:-10000}
TALKERS=${TALKERS:-1000}
BEFORE=${BEFORE:-}
PEERS_ONLY=${PEERS_ONLY:-}
chosen() { [ -z "$PEERS_ONLY" ] || [[ ",$PEERS_ONLY," == *",$1,"* ]]; }

zelto_install_deps tinyproxy squid nginx-light apache2-utils
# Packages install with their own services stopped; make sure none of their
# default instances (listening on all addresses) is left running.
for svc in nginx squid tinyproxy; do
    if command -v service >/dev/null 2>&1; then service "$svc" stop >/dev/null 2>&1 || true; fi
done

cmake -S "$ZELTO_ROOT" -B "$ZELTO_ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_BENCH=ON >/dev/null
cmake --build "$ZELTO_ROOT/build-bench" -j2 \
    --target proxy_serve idle_clients slow_downloads minimal_relay monitor_bench \
    zelto-proxyd ZeltoHTTPProxy >/dev/null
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
NEXT_PORT=18180
pick_port() { # sets PICKED to the next free port
    while ! port_free "$NEXT_PORT"; do NEXT_PORT=$((NEXT_PORT + 1)); done
    PICKED=$NEXT_PORT
    NEXT_PORT=$((NEXT_PORT + 1))
}

# --- origin: nginx with sparse files --------------------------------------------
pick_port
ORIGIN=$PICKED
mkdir -p "$WORK/www" "$WORK/nginx-tmp"
truncate -s "${BIG_MIB}M" "$WORK/www/big"
truncate -s "${PAR_MIB}M" "$WORK/www/part"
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

# --- the proxies: name, port, pid --------------------------------------------------
NAMES=()
declare -A PORT PID LABEL
start() { # start NAME LABEL COMMAND... (@PORT@ in the command: the port it gets)
    local name=$1 label=$2 port arg args=()
    shift 2
    chosen "$name" || return 0
    pick_port
    port=$PICKED
    for arg in "$@"; do args+=("${arg//@PORT@/$port}"); done
    "${args[@]}" &
    PIDS+=($!)
    NAMES+=("$name")
    PORT[$name]=$port PID[$name]=$! LABEL[$name]=$label
}
wait_line() { # wait_line FILE PATTERN SECONDS: true once a line of FILE matches
    local i
    for i in $(seq $(($3 * 10))); do
        grep -Eq "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
start ours "ours, no user" "$BIN/proxy_serve" @PORT@
start counted "ours, a user counted both ways" "$BIN/proxy_serve" @PORT@ --counted
# The same two with the access log on (a file in the work folder), as the
# program runs by default; LOG=off leaves them out.
if [ "${LOG:-on}" != off ]; then
    start logged "ours, no user, access log on" "$BIN/proxy_serve" @PORT@ --log "$WORK/access.log"
    start logged_counted "ours, counted, access log on" \
        "$BIN/proxy_serve" @PORT@ --counted --log "$WORK/access-counted.log"
fi
# The service as the machine runs it: zelto-proxyd with a state folder of its
# own, one user for 127.0.0.1 counted both ways and no access log, as
# "counted" above; then a second one with a real window attached (offscreen,
# a home folder of its own), which follows the service's lists live.
start_service() { # start_service NAME LABEL
    local name=$1 state=$WORK/$1
    chosen "$name" || return 0
    pick_port
    mkdir -p "$state"
    printf '[Option]\nLocalPort=%s\nListenOn=127.0.0.1\nAutoSaveMinutes=0\nAccessLog=0\n' \
        "$PICKED" >"$state/options.ini"
    printf '%s\r\n' '<?xml version="1.0" encoding="iso-8859-1"?>' '<ZELTOPROXY>' \
        '<WEBPOLICY>' '</WEBPOLICY>' '<USERS>' '<USER>' '<NAME>bench</NAME>' '<IP>127.0.0.1</IP>' \
        '<MAX_TRAFFIC>0</MAX_TRAFFIC>' '<TRAFICTYPE>3</TRAFICTYPE>' '<CURRTRAFF>0</CURRTRAFF>' \
        '<ENABLED>-1</ENABLED>' '</USER>' '</USERS>' '</ZELTOPROXY>' >"$state/settings.xml"
    "$BIN/zelto-proxyd" --state-dir "$state" --logs-dir "$state" --control "$state/control" \
        2>"$state/stderr" &
    PIDS+=($!)
    NAMES+=("$name")
    PORT[$name]=$PICKED PID[$name]=$! LABEL[$name]=$2
    if ! wait_line "$state/stderr" '^Listening on ' 30 || ! grep -q '^1 users' "$state/stderr"; then
        echo "$2: the service did not start with its user:" >&2
        cat "$state/stderr" >&2
        exit 1
    fi
}
start_service service "service, counted"
start_service attached "service, counted, window attached"
WINDOW_PID=
if [ -n "${PORT[attached]:-}" ]; then
    mkdir -p "$WORK/window-home/.config"
    env QT_QPA_PLATFORM=offscreen HOME="$WORK/window-home" \
        XDG_CONFIG_HOME="$WORK/window-home/.config" ZELTO_PROXY_CONTROL="$WORK/attached/control" \
        "$BIN/ZeltoHTTPProxy" >"$WORK/window.log" 2>&1 &
    WINDOW_PID=$!
    PIDS+=($!)
    # A window that did not attach runs no proxy of its own, and the row
    # would measure the service alone.
    if ! wait_line "$WORK/attached/stderr" '^control: uid .* attached$' 30; then
        echo "The window did not attach to the service:" >&2
        cat "$WORK/attached/stderr" "$WORK/window.log" >&2
        exit 1
    fi
fi
if [ -n "$BEFORE" ]; then
    # The earlier tree's server drew real widgets on the offscreen platform.
    start before "before, no user" env QT_QPA_PLATFORM=offscreen "$BEFORE/proxy_serve" @PORT@
    start before_counted "before, a user counted both ways" \
        env QT_QPA_PLATFORM=offscreen "$BEFORE/proxy_serve" @PORT@ --counted
fi

if chosen tinyproxy; then
pick_port
TINY=$PICKED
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
PIDS+=($!)
NAMES+=(tinyproxy)
PORT[tinyproxy]=$TINY PID[tinyproxy]=$! LABEL[tinyproxy]=tinyproxy
fi

if chosen squid; then
pick_port
SQUID=$PICKED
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
PIDS+=($!)
NAMES+=(squid)
PORT[squid]=$SQUID PID[squid]=$! LABEL[squid]=Squid
fi

start relay "minimal relay, 64 KiB, thread per connection" "$BIN/minimal_relay" @PORT@
start splice "the same relay with splice(2)" "$BIN/minimal_relay" @PORT@ --splice

SMALL="http://127.0.0.1:$ORIGIN/small"
BIG="http://127.0.0.1:$ORIGIN/big"
PART="http://127.0.0.1:$ORIGIN/part"
curl_via() { # curl_via PROXY_PORT|direct ARGS...
    local via=$1
    shift
    if [ "$via" = direct ]; then
        env -u no_proxy -u NO_PROXY -u http_proxy curl -s "$@"
    else
        env -u no_proxy -u NO_PROXY curl -s -x "http://127.0.0.1:$via" "$@"
    fi
}
for name in "${NAMES[@]}"; do
    for _ in $(seq 100); do
        curl_via "${PORT[$name]}" -o /dev/null --max-time 2 "$SMALL" && break
        sleep 0.1
    done
done

# --- measurements (MB = 1,000,000 bytes) --------------------------------------------
single() { # single PORT|direct -> MB/s of one download of the big file
    curl_via "$1" -o /dev/null --max-time 300 -w '%{speed_download}' "$BIG" |
        awk '{ printf "%.0f", $1 / 1e6 }'
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
parallel() { # parallel PORT|direct -> MB/s of PAR downloads at once, all bytes over the wall time
    local start end i total=0 got curls=()
    start=$(date +%s.%N)
    for i in $(seq "$PAR"); do
        curl_via "$1" -o /dev/null --max-time 300 -w '%{size_download}\n' "$PART" >"$WORK/par.$i" &
        curls+=($!)
    done
    wait "${curls[@]}" || true
    end=$(date +%s.%N)
    for i in $(seq "$PAR"); do
        got=$(cat "$WORK/par.$i")
        total=$((total + got))
    done
    [ "$total" -eq $((PAR * PAR_MIB * 1048576)) ] || echo "  ($1: $total bytes of $((PAR * PAR_MIB * 1048576)))" >&2
    awk -v b="$total" -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", b / (e - s) / 1e6 }'
}
rps() { # rps PORT|direct -> requests per second, a new connection each
    local out failed
    if [ "$1" = direct ]; then
        out=$(ab -q -r -n "$REQUESTS" -c "$CLIENTS" "$SMALL" 2>&1)
    else
        out=$(ab -q -r -n "$REQUESTS" -c "$CLIENTS" -X "127.0.0.1:$1" "$SMALL" 2>&1)
    fi
    failed=$(awk '/^Failed requests:/ { print $3 }' <<<"$out")
    [ "${failed:-0}" = 0 ] || echo "  ($1: $failed failed requests)" >&2
    # A refusal is answered quickly too: it must not pass for a served request.
    failed=$(awk '/^Non-2xx responses:/ { print $3 }' <<<"$out")
    [ -z "$failed" ] || echo "  ($1: $failed answers other than 2xx)" >&2
    awk '/^Requests per second:/ { printf "%.0f", $4 }' <<<"$out"
}
idle() { # idle NAME -> "held rss_mib"
    "$BIN/idle_clients" "${PORT[$1]}" "$IDLE" "$SMALL" "127.0.0.1:$ORIGIN" "${PID[$1]}" |
        awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
               printf "%s %.0f", (v["served"] ? v["held"] : v["held"] "!"), v["rss_kib"] / 1024 }'
}
slow() { # slow NAME -> "going rss_mib"
    "$BIN/slow_downloads" "${PORT[$1]}" "$SLOW" "$BIG" "${PID[$1]}" |
        awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
               printf "%s %.0f", v["going"], v["rss_kib"] / 1024 }'
}

ROWS=()
chosen direct && ROWS+=(direct)
ROWS+=("${NAMES[@]}")
declare -A R
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# The attached window's processor time, all its threads: while its service is
# measured (the downloads and the requests apart), and over all measurements,
# the other rows' too, when it has nothing new to show. A window that ended
# keeps the time it had last.
declare -A WINDOW_TICKS=([downloads]=0 [requests]=0) WINDOW_NS=([downloads]=0 [requests]=0)
WINDOW_LAST=0
window_ticks() {
    local now
    if now=$(awk '{ print $14 + $15 }' "/proc/$WINDOW_PID/stat" 2>/dev/null); then WINDOW_LAST=$now; fi
}
window_from() {
    [ -n "$WINDOW_PID" ] || return 0
    window_ticks
    window_t0=$WINDOW_LAST window_ns0=$(date +%s%N)
}
window_to() { # window_to downloads|requests
    [ -n "$WINDOW_PID" ] || return 0
    window_ticks
    WINDOW_TICKS[$1]=$((WINDOW_TICKS[$1] + WINDOW_LAST - window_t0))
    WINDOW_NS[$1]=$((WINDOW_NS[$1] + $(date +%s%N) - window_ns0))
}
if [ -n "$WINDOW_PID" ]; then window_ticks; fi
WINDOW_ALL_T0=$WINDOW_LAST
MEASURE_NS0=$(date +%s%N)
echo "Measuring: nginx origin on 127.0.0.1:$ORIGIN, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
# What else the machine does moves every figure: every server gets its turn
# in each round, and the median of the rounds counts. Every other round goes
# the other way, so that neither of two neighbours (counted after not
# counted, attached after alone) always finds the machine as the other left
# it.
order_of_round() { # sets ORDER to the rows in the order round $1 takes them
    local i
    ORDER=("${ROWS[@]}")
    if [ $(($1 % 2)) = 0 ]; then
        ORDER=()
        for ((i = ${#ROWS[@]} - 1; i >= 0; i--)); do ORDER+=("${ROWS[$i]}"); done
    fi
}
declare -A SINGLE PAR_RUNS
for round in $(seq "$RUNS"); do
    echo "  downloads, round $round" >&2
    order_of_round "$round"
    for name in "${ORDER[@]}"; do
        port=${PORT[$name]:-direct}
        if [ "$name" = attached ]; then window_from; fi
        SINGLE[$name]+="$(single "$port") "
        PAR_RUNS[$name]+="$(parallel "$port") "
        if [ "$name" = attached ]; then window_to downloads; fi
    done
done
for name in "${ROWS[@]}"; do
    R[$name,single]=$(median "${SINGLE[$name]}")
    R[$name,par]=$(median "${PAR_RUNS[$name]}")
done
# Processor time the server spent on the requests (all its threads) is
# steadier than the rate: ms per 1,000 requests, over all rounds.
declare -A RPS TICKS
for round in $(seq "$RUNS"); do
    echo "  requests, round $round" >&2
    order_of_round "$round"
    for name in "${ORDER[@]}"; do
        before_ticks=$( [ -n "${PID[$name]:-}" ] && cpu_ticks "${PID[$name]}" || echo 0)
        if [ "$name" = attached ]; then window_from; fi
        RPS[$name]+="$(rps "${PORT[$name]:-direct}") "
        if [ "$name" = attached ]; then window_to requests; fi
        after_ticks=$( [ -n "${PID[$name]:-}" ] && cpu_ticks "${PID[$name]}" || echo 0)
        TICKS[$name]=$(( ${TICKS[$name]:-0} + after_ticks - before_ticks ))
    done
done
HZ=$(getconf CLK_TCK)
if [ -n "$WINDOW_PID" ]; then window_ticks; fi
WINDOW_ALL_TICKS=$((WINDOW_LAST - WINDOW_ALL_T0))
MEASURE_NS=$(( $(date +%s%N) - MEASURE_NS0 ))
for name in "${ROWS[@]}"; do
    R[$name,rps]=$(median "${RPS[$name]}")
    R[$name,rps_all]=${RPS[$name]% }
    R[$name,cpu]=$(awk -v t="${TICKS[$name]}" -v hz="$HZ" -v n="$((REQUESTS * RUNS))" \
        'BEGIN { printf "%.0f", t * 1000 / hz / n * 1000 }')
done
for name in ours before tinyproxy squid; do
    [ -n "${PORT[$name]:-}" ] || continue
    echo "  ${LABEL[$name]}: $IDLE idle connections" >&2
    read -r R[$name,held] R[$name,idle] <<<"$(idle "$name")"
    sleep 2
done
for name in ours counted before; do
    [ -n "${PORT[$name]:-}" ] || continue
    echo "  ${LABEL[$name]}: $SLOW slow downloads" >&2
    read -r R[$name,going] R[$name,slow] <<<"$(slow "$name")"
    sleep 2
done
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

# --- table -------------------------------------------------------------------------
echo
echo "Loopback, $(nproc) cores, $(uname -r), load $LOAD_AFTER at the end; MB = 10^6 bytes"
echo "single: ${BIG_MIB} MiB download; parallel: $PAR x ${PAR_MIB} MiB at once, total; each the median of $RUNS rounds;"
echo "requests/s: ab -n $REQUESTS -c $CLIENTS, median of $RUNS rounds; idle: MiB resident with $IDLE"
echo "idle connections held"
echo "(! = a further client was not served); slow: MiB resident with $SLOW slow downloads going"
printf '%-46s %8s %8s %8s %12s %12s\n' "" single parallel req/s "idle (held)" "slow (going)"
for name in "${ROWS[@]}"; do
    idle_cell=- slow_cell=-
    [ -n "${R[$name,idle]:-}" ] && idle_cell="${R[$name,idle]} (${R[$name,held]})"
    [ -n "${R[$name,slow]:-}" ] && slow_cell="${R[$name,slow]} (${R[$name,going]})"
    printf '%-46s %8s %8s %8s %12s %12s\n' "${LABEL[$name]:-direct (nginx)}" "${R[$name,single]}" \
        "${R[$name,par]}" "${R[$name,rps]}" "$idle_cell" "$slow_cell"
done
echo
echo "requests/s of each round, and the server's processor time per 1,000 requests:"
for name in "${ROWS[@]}"; do
    cpu="${R[$name,cpu]} ms"
    [ -n "${PID[$name]:-}" ] || cpu=-
    printf '  %-44s %-22s %s\n' "${LABEL[$name]:-direct (nginx)}" "${R[$name,rps_all]}" "$cpu"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b > 0) printf "%.2f", a / b; else print "-" }'; }
goal() { # goal TEXT VALUE TARGET; left out when a row it needs was not measured
    local met
    [ "$2" != - ] || return 0
    met=$(awk -v v="$2" -v t="$3" 'BEGIN { print (v >= t ? "met" : "NOT met") }')
    printf '  %-58s %6s  (goal >= %s) %s\n' "$1" "$2" "$3" "$met"
}
best_rps=$(awk -v a="${R[tinyproxy,rps]:-}" -v b="${R[squid,rps]:-}" 'BEGIN { print (a > b ? a : b) }')
if [ -n "${R[ours,single]:-}" ]; then
    echo
    echo "Goals, as ratios in this run:"
    goal "single, no user / minimal relay" "$(ratio "${R[ours,single]:-}" "${R[relay,single]:-}")" 0.7
    goal "single, counted / not counted" "$(ratio "${R[counted,single]:-}" "${R[ours,single]:-}")" 0.9
    goal "parallel, counted / not counted" "$(ratio "${R[counted,par]:-}" "${R[ours,par]:-}")" 0.9
    goal "requests/s, no user / best of tinyproxy and Squid" "$(ratio "${R[ours,rps]:-}" "$best_rps")" 1.3
    goal "requests/s, counted / not counted" "$(ratio "${R[counted,rps]:-}" "${R[ours,rps]:-}")" 0.9
    if [ -n "${R[ours,idle]:-}" ]; then
        printf '  %-58s %6s  (goal <= 120)\n' "MiB resident, $IDLE idle connections" "${R[ours,idle]:-}"
        printf '  %-58s %6s  (goal <= 256)\n' "MiB resident, $SLOW slow downloads" "${R[ours,slow]:-}"
    fi
fi
if [ -n "${PORT[service]:-}" ] && [ -n "${PORT[attached]:-}" ]; then
    echo
    echo "The service with a window attached / the service alone (both counted):"
    goal "single, attached / alone" "$(ratio "${R[attached,single]:-}" "${R[service,single]:-}")" 0.95
    goal "parallel, attached / alone" "$(ratio "${R[attached,par]:-}" "${R[service,par]:-}")" 0.95
    goal "requests/s, attached / alone" "$(ratio "${R[attached,rps]:-}" "${R[service,rps]:-}")" 0.95
    printf '  %-22s alone: %s  attached: %s\n' "single, each round" "${SINGLE[service]% }" \
        "${SINGLE[attached]% }"
    printf '  %-22s alone: %s  attached: %s\n' "parallel, each round" "${PAR_RUNS[service]% }" \
        "${PAR_RUNS[attached]% }"
    awk -v dt="${WINDOW_TICKS[downloads]}" -v dns="${WINDOW_NS[downloads]}" \
        -v rt="${WINDOW_TICKS[requests]}" -v rns="${WINDOW_NS[requests]}" \
        -v all="$WINDOW_ALL_TICKS" -v allns="$MEASURE_NS" -v hz="$HZ" '
        function share(t, ns) { return ns > 0 ? t / hz / (ns / 1e9) * 100 : 0 }
        BEGIN { printf "  window process CPU: %.2f s during its service'"'"'s downloads (%.0f s, %.1f %%), %.2f s during its requests (%.0f s, %.1f %%), %.2f s over all measurements (%.0f s)\n",
                dt / hz, dns / 1e9, share(dt, dns), rt / hz, rns / 1e9, share(rt, rns), all / hz, allns / 1e9 }'
    if ! kill -0 "$WINDOW_PID" 2>/dev/null; then
        code=0
        wait "$WINDOW_PID" || code=$?
        echo "  the window process ended during the run (exit status $code); what it said:" >&2
        sed 's/^/    /' "$WORK/window.log" >&2
    fi
    # A window the service cut off (one that fell behind) and that attached
    # again was not there all the time.
    grep -E '^control: ' "$WORK/attached/stderr" | grep -v ' attached$' | sed 's/^/  service: /' || true
    echo "  the window attached $(grep -c '^control: uid .* attached$' "$WORK/attached/stderr") time(s)"
fi
if [ -n "${PORT[logged]:-}" ]; then
    echo
    echo "The same goals with the access log on, and log on / off:"
    goal "single, no user / minimal relay" "$(ratio "${R[logged,single]:-}" "${R[relay,single]:-}")" 0.7
    goal "single, counted / not counted" \
        "$(ratio "${R[logged_counted,single]:-}" "${R[logged,single]:-}")" 0.9
    goal "parallel, counted / not counted" \
        "$(ratio "${R[logged_counted,par]:-}" "${R[logged,par]:-}")" 0.9
    goal "requests/s, no user / best of tinyproxy and Squid" \
        "$(ratio "${R[logged,rps]:-}" "$best_rps")" 1.3
    goal "requests/s, counted / not counted" \
        "$(ratio "${R[logged_counted,rps]:-}" "${R[logged,rps]:-}")" 0.9
    for key in single par rps; do
        printf '  %-20s log on / off: no user %6s   counted %6s\n' "$key" \
            "$(ratio "${R[logged,$key]:-}" "${R[ours,$key]:-}")" \
            "$(ratio "${R[logged_counted,$key]:-}" "${R[counted,$key]:-}")"
    done
    echo "  lines in the access logs: $(cat "$WORK"/access*.log 2>/dev/null | wc -l)"
fi
if [ -n "$BEFORE" ]; then
    echo
    echo "After / before, same run:"
    for key in single par rps; do
        printf '  %-20s no user %6s   counted %6s\n' "$key" \
            "$(ratio "${R[ours,$key]:-}" "${R[before,$key]:-}")" \
            "$(ratio "${R[counted,$key]:-}" "${R[before_counted,$key]:-}")"
    done
fi

if chosen monitor; then
    echo
    echo "Port monitor (no peer; targets: zero lost attempts, little CPU while connections talk)"
    "$BIN/monitor_bench" "$ATTEMPTS" "$TALKERS" 5
fi
