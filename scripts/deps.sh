# Sourced by the other scripts: makes sure the Debian packages the build needs
# are installed (installs them when running as root, otherwise says how).
ZELTO_PACKAGES=(g++ cmake ninja-build qt6-base-dev libgl-dev libgtest-dev curl)
# Installing and packaging: checks of the desktop files and AppStream data,
# and dpkg-shlibdeps (which CPack runs through file) for the package.
ZELTO_PACKAGES+=(desktop-file-utils appstream dpkg-dev file)
# The installed program driven in a virtual X server.
ZELTO_PACKAGES+=(xvfb xdotool)
# The proxy service's unit and users are checked with systemd's own tools
# (systemd-analyze, systemd-sysusers), its log rotation with logrotate.
ZELTO_PACKAGES+=(systemd logrotate)
# The shipped fail2ban filter and jail are checked with fail2ban's own tools.
ZELTO_PACKAGES+=(fail2ban)
# The proxy's access log is checked with a report tool that reads it.
ZELTO_PACKAGES+=(goaccess)
# The help pages' sections and links are checked with Python's HTML parser.
ZELTO_PACKAGES+=(python3)
# Desktop notices are checked against a session bus of the tests' own.
ZELTO_PACKAGES+=(dbus-daemon)
# The test suite is repeated under load to show it is not flaky.
ZELTO_PACKAGES+=(stress-ng)
# Services and their windows share objects over the control socket.
ZELTO_PACKAGES+=(qt6-remoteobjects-dev)

zelto_install_deps() {
    local missing=()
    for pkg in "${ZELTO_PACKAGES[@]}" "$@"; do
        dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
}

# zelto_build DIR [cmake options...]
zelto_build() {
    local dir=$1; shift
    local launcher=()
    # Rebuilds in several checkouts of the tree share one compiler cache.
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        export CCACHE_BASEDIR="$ZELTO_ROOT"
    fi
    cmake -S "$ZELTO_ROOT" -B "$ZELTO_ROOT/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "${launcher[@]}" "$@" >/dev/null &&
        cmake --build "$ZELTO_ROOT/$dir" -j "$(nproc)"
}

# zelto_check_core_tests DIR: fails when a test of a core library or a
# program without a window (zelto-proxyd) links Qt Widgets, which would mean
# a core library needs widgets.
zelto_check_core_tests() {
    local list="$ZELTO_ROOT/$1/core-tests.txt" failed=0 count=0
    while read -r program; do
        [ -n "$program" ] || continue
        count=$((count + 1))
        if ldd "$program" | grep -q 'libQt6Widgets'; then
            echo "A core test or windowless program links Qt Widgets: $program" >&2
            failed=1
        fi
    done < "$list"
    [ "$count" -gt 0 ] || { echo "No core tests listed in $list" >&2; return 1; }
    [ "$failed" -eq 0 ] && echo "Core tests ($count) link no Qt Widgets."
    return $failed
}
