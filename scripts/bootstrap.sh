#!/usr/bin/env bash
# Installs what building, running and testing need, on Debian 12. Safe to run again: it only
# installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev libxcomposite-dev libxkbcommon-dev
  libxcb1-dev libxcb-shm0-dev libxcb-composite0-dev libxcb-randr0-dev
  libbrotli-dev nlohmann-json3-dev libpng-dev libcurl4-openssl-dev libssl-dev openssl
  googletest libgtest-dev libgmock-dev
  xvfb xauth xcompmgr openbox dbus dbus-x11 xdotool x11-utils x11-xserver-utils
  xfwm4 mutter metacity kwin-x11
  weston xwayland
  python3 python3-gi gir1.2-gtk-3.0 locales
  chromium fonts-dejavu-core
  clang-19 libclang-rt-19-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, for the tests that read numbers under one.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "bootstrap: making the de_DE.UTF-8 locale"
  sudo_cmd=()
  if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# Turkish locales, whose case mapping of i and I differs from ASCII's, for the tests that
# fold letter case.
for charset in UTF-8 ISO-8859-9; do
  if ! locale -a 2>/dev/null | grep -qix "tr_TR.$(echo "$charset" | tr -d - | tr A-Z a-z)"; then
    echo "bootstrap: making the tr_TR.$charset locale"
    sudo_cmd=()
    if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" localedef -i tr_TR -f "$charset" "tr_TR.$charset"
  fi
done

if ! command -v node >/dev/null || ! node -e 'process.exit(+process.versions.node.split(".")[0] >= 20 ? 0 : 1)'; then
  echo "bootstrap: Node.js 20 or newer is needed (with npm) to build the pages" >&2
  exit 1
fi

# The pages' packages, from the lock file.
if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  echo "bootstrap: npm ci"
  (cd web && npm ci --no-audit --no-fund)
fi
