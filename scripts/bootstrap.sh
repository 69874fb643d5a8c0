#!/usr/bin/env bash
# Installs what is missing on Debian 12. Safe to run again: it only installs what is missing.
#   scripts/bootstrap.sh --run   what building and running the program needs (scripts/run.sh)
#   scripts/bootstrap.sh         that and what the tests, the fuzz targets and the benchmarks add
set -euo pipefail
cd "$(dirname "$0")/.."

with_tests=1
case "${1:-}" in
  --run) with_tests=0 ;;
  "") ;;
  *) echo "usage: scripts/bootstrap.sh [--run]" >&2; exit 2 ;;
esac

# Building and running the program; xvfb to openbox: scripts/run.sh's own desktop when there is
# no display; file: what `cpack -G DEB` finds the package's dependencies with.
run_packages=(
  build-essential cmake ninja-build pkg-config file
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev libxcomposite-dev libxkbcommon-dev
  libxcb1-dev libxcb-shm0-dev libxcb-composite0-dev libxcb-randr0-dev
  libbrotli-dev nlohmann-json3-dev libpng-dev libcurl4-openssl-dev libssl-dev openssl
  fonts-dejavu-core
  xvfb xauth x11-utils dbus xcompmgr openbox
)

# What the tests, the fuzz targets and the benchmarks add: one package or group a line.
test_packages=(
  git
  googletest libgtest-dev libgmock-dev
  dbus-x11 xdotool x11-xserver-utils libxtst-dev x11-xkb-utils
  xfwm4 mutter metacity kwin-x11
  xfce4-panel tint2
  weston xwayland
  stress-ng
  desktop-file-utils appstream  # the checks of the installed desktop entry and metainfo
  python3 python3-gi gir1.2-gtk-3.0 locales
  chromium
  clang-19 libclang-rt-19-dev
)

packages=("${run_packages[@]}")
if ((with_tests)); then packages+=("${test_packages[@]}"); fi

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then sudo_cmd=(sudo); fi

# One query for all: the packages installed of those asked for.
declare -A installed=()
while read -r name status; do
  if [ "$status" = ii ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done
if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, for the tests that read numbers under one.
if ((with_tests)) && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "bootstrap: making the de_DE.UTF-8 locale"
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# Turkish locales, whose case mapping of i and I differs from ASCII's, for the tests that
# fold letter case.
for charset in UTF-8 ISO-8859-9; do
  if ((with_tests)) && ! locale -a 2>/dev/null | grep -qix "tr_TR.$(echo "$charset" | tr -d - | tr A-Z a-z)"; then
    echo "bootstrap: making the tr_TR.$charset locale"
    "${sudo_cmd[@]}" localedef -i tr_TR -f "$charset" "tr_TR.$charset"
  fi
done

# The pages' build tools (Vite 8, Vitest 4) need Node.js 20.19 or newer within 20, 22.12 or
# newer within 22, or 24 and later; Debian 12's own nodejs is 18 (see README.md).
node_version=$(node --version 2>/dev/null || true)
node_ok=0
if [[ $node_version =~ ^v([0-9]+)\.([0-9]+)\. ]] && command -v npm >/dev/null; then
  major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
  if ((major == 20 && minor >= 19 || major == 22 && minor >= 12 || major >= 24)); then node_ok=1; fi
fi
if ((!node_ok)); then
  echo "bootstrap: the pages need Node.js 20.19+, 22.12+ or 24+ with npm; found ${node_version:-none}." >&2
  echo "bootstrap: Debian 12's own nodejs is 18: install a newer one as README.md says (\"Node.js on Debian 12\") and run again." >&2
  exit 1
fi

# The pages' packages, from the lock file.
if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  echo "bootstrap: npm ci"
  (cd web && npm ci --no-audit --no-fund)
fi
