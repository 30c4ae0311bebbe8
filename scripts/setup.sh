#!/usr/bin/env bash
# Installs what building and testing Halvix needs on Debian 12, and only what is missing:
# the Debian packages below, then the page's npm packages from package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config clang-format nodejs npm
    libgtk-3-dev libwebkit2gtk-4.1-dev libboost1.81-dev libcurl4-openssl-dev nlohmann-json3-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libasound2-dev
    libsmbclient-dev libsecret-1-dev libbrotli-dev uuid-dev libdbus-1-dev libnghttp2-dev libgtest-dev libgmock-dev
    webkit2gtk-driver xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools xdg-utils desktop-file-utils
    ffmpeg sox lame alsa-utils libasound2-plugins pulseaudio samba smbclient minidlna iproute2 curl nghttp2-client
    gmediarender mpd mpc python3-mutagen libtag1-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# Node may come from elsewhere than Debian; only its presence matters.
if command -v node >/dev/null && command -v npm >/dev/null; then
    missing=("${missing[@]/nodejs/}"); missing=("${missing[@]/npm/}")
fi
read -r -a missing <<<"${missing[*]}"
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Samba, MiniDLNA and mpd are test peers started by the tests themselves, never as system services.
for svc in smbd nmbd samba-ad-dc minidlna mpd mpd.socket; do
    systemctl disable --now "$svc" >/dev/null 2>&1 || true
done

stamp=node_modules/.package-lock.stamp
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
    npm ci --no-audit --no-fund --loglevel=error
    touch "$stamp"
fi
