#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the simulated
# instruments need; packages already present are left alone.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache lld
    qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5svg5-dev libqt5opengl5-dev qttranslations5-l10n
    libqwt-qt5-dev libqcustomplot-dev libqt5sql5-sqlite
    libmodbus-dev socat mbpoll
    xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
