#!/usr/bin/env bash
# Tries the README's set-up as a new user meets it: makes a stock Debian root with debootstrap
# (nothing else in it), puts in git and Debian's own Node.js (18 on Debian 12) as the README's
# start says, clones this repository's HEAD into it and runs the README's two commands there,
# `scripts/run.sh` (until the program's windows are up) and `scripts/test.sh`. Then it makes
# the Debian package (`cpack -G DEB`) in that root, installs it with apt into a second fresh
# root and starts it there. Prints the time each step took. Not part of the tests: it takes
# many minutes and a Debian mirror.
#   scripts/fresh-debian.sh [--suite bookworm|trixie] [--no-tests] [--keep] [WORK_DIR]
# WORK_DIR (build-fresh/ of this tree by default) keeps the debootstrapped root (base-SUITE/)
# for the next run; each run starts from a copy of it. --keep leaves the roots it used in place;
# --no-tests leaves out scripts/test.sh (the package is then made from scripts/run.sh's tree).
# MIRROR names another Debian mirror (the one apt uses here by default). Root only.
set -euo pipefail
# All of it in one function, read whole before it runs: the script may change while it runs.
main() {
script=$(realpath "$0")
if [ "$(id -u)" != 0 ]; then echo "fresh-debian: debootstrap and chroot need root" >&2; exit 1; fi
# In a mount namespace of its own: the roots' mounts go when it ends, however it ends.
if [ -z "${VELLORIN_FRESH_NAMESPACE:-}" ]; then
  VELLORIN_FRESH_NAMESPACE=1 exec unshare --mount --propagation private -- "$script" "$@"
fi
repo=$(dirname "$(dirname "$script")")

suite=bookworm
keep=0
tests=1
work=
while (($#)); do
  case "$1" in
    --suite) suite=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --no-tests) tests=0; shift ;;
    -*) echo "usage: scripts/fresh-debian.sh [--suite bookworm|trixie] [--no-tests] [--keep] [WORK_DIR]" >&2; exit 2 ;;
    *) work=$1; shift ;;
  esac
done
work=$(realpath -m "${work:-$repo/build-fresh}")
cd "$repo"
if ! command -v debootstrap >/dev/null; then echo "fresh-debian: needs debootstrap (scripts/bootstrap.sh installs it)" >&2; exit 1; fi
if [ -z "${MIRROR:-}" ]; then
  MIRROR=$(sed -n 's/^URIs: *\(http[^ ]*\/debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
  MIRROR=${MIRROR:-http://deb.debian.org/debian}
fi
security=${MIRROR%/debian}/debian-security
mkdir -p "$work"
log=$work/fresh-$suite.log
: >"$log"
say() { echo "fresh-debian: $*" | tee -a "$log"; }

mounted=()
roots=()
cleanup() {
  local m
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  if ((!keep)); then for r in "${roots[@]}"; do rm -rf --one-file-system "$r"; done; fi
}
trap cleanup EXIT

step_started=0
step() { step_started=$(date +%s); say "$1"; }
took() { say "  ... took $(($(date +%s) - step_started)) s"; }

# The stock root, made once and then copied for each run.
base=$work/base-$suite
if [ ! -f "$base/.complete" ]; then
  rm -rf --one-file-system "$base"
  step "debootstrap $suite from $MIRROR into $base"
  debootstrap "$suite" "$base" "$MIRROR" >>"$log" 2>&1
  # What an installed Debian lists beside the release itself.
  cat >"$base/etc/apt/sources.list" <<EOF
deb $MIRROR $suite main
deb $MIRROR $suite-updates main
deb $security $suite-security main
EOF
  touch "$base/.complete"
  took
fi

# A root to work in: a copy of the base with the system's file systems mounted.
make_root() {
  local root=$1
  rm -rf --one-file-system "$root"
  cp -a "$base" "$root"
  roots+=("$root")
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # A machine that reaches the registries through a TLS-inspecting proxy trusts its CA through
  # local certificates (and Node.js through NODE_EXTRA_CA_CERTS, passed in below): the roots get
  # the same, taken into their bundle when apt installs ca-certificates.
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  fi
  mount -t proc proc "$root/proc" && mounted+=("$root/proc")
  mount -t sysfs sys "$root/sys" && mounted+=("$root/sys")
  mount --bind /dev "$root/dev" && mounted+=("$root/dev")
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts" && mounted+=("$root/dev/pts")
  mount -t tmpfs -o size=4g tmpfs "$root/dev/shm" && mounted+=("$root/dev/shm")
  mount -t tmpfs -o size=8g tmpfs "$root/tmp" && mounted+=("$root/tmp")
}
in_root() {
  local root=$1
  shift
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${NODE_EXTRA_CA_CERTS:+NODE_EXTRA_CA_CERTS=$NODE_EXTRA_CA_CERTS} "$@"
}
# True once the program's overlay shows on display $2 of root $1 (it shows only once the
# program has started up and found the compositing manager).
program_shown() {
  [ -n "$2" ] || return 1
  in_root "$1" sh -c 'xwininfo -display "$1" -name "Vellorin Overlay" 2>/dev/null | grep -q "Map State: IsViewable"' sh "$2"
}

root=$work/root-$suite
make_root "$root"

step "a user without sudo: scripts/bootstrap.sh stops before installing anything"
in_root "$root" useradd -m plain
git clone -q "$repo" "$root/home/plain/vellorin"
in_root "$root" chown -R plain: /home/plain/vellorin
before=$(in_root "$root" dpkg-query -W -f='.\n' | wc -l)
set +e
in_root "$root" su plain -c 'cd ~/vellorin && scripts/run.sh' >"$work/plain.out" 2>&1
rc=$?
set -e
after=$(in_root "$root" dpkg-query -W -f='.\n' | wc -l)
sed 's/^/  | /' "$work/plain.out" | tee -a "$log"
if [ "$rc" = 0 ] || [ "$before" != "$after" ] || ! grep -q "run this script as root, or install sudo" "$work/plain.out"; then
  say "FAILED: exit $rc, packages before $before, after $after"
  exit 1
fi
took

step "apt install git nodejs (Debian's own Node.js), as the README's start says"
in_root "$root" apt-get update -q >>"$log" 2>&1
in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q git nodejs >>"$log" 2>&1
say "  node $(in_root "$root" node --version), npm: $(in_root "$root" sh -c 'command -v npm || echo none')"
rm -rf "$root/root/vellorin"
git clone -q "$repo" "$root/root/vellorin"
took

step "scripts/run.sh (no display: it starts its own), until the program's windows show"
# In a session of its own, whose id it leaves in the root's /tmp: ended as a whole below.
rm -f "$root/tmp/run.sid"
in_root "$root" setsid sh -c 'echo $$ >/tmp/run.sid; cd /root/vellorin && exec scripts/run.sh' >"$work/run.out" 2>&1 </dev/null &
run_pid=$!
shown=0
while kill -0 "$run_pid" 2>/dev/null; do
  display=$(sed -n 's/^run: no display; started a virtual X server on \(:[0-9]*\) .*/\1/p' "$work/run.out")
  if program_shown "$root" "$display"; then shown=1; break; fi
  sleep 1
done
sleep 3
alive=0
kill -0 "$run_pid" 2>/dev/null && alive=1
kill -TERM -- "-$(cat "$root/tmp/run.sid")" 2>/dev/null || true
wait "$run_pid" 2>/dev/null || true
grep -E "^(bootstrap|run):" "$work/run.out" | sed 's/^/  | /' | tee -a "$log" || true
if ((!shown || !alive)); then
  say "FAILED: the program's windows did not show, or it ended (output in $work/run.out)"
  exit 1
fi
took

if ((tests)); then
step "scripts/test.sh"
set +e
in_root "$root" sh -c 'cd /root/vellorin && scripts/test.sh' >"$work/test.out" 2>&1 </dev/null
rc=$?
set -e
grep -E "tests passed|tests failed|^fuzz |The following tests FAILED|\(Failed\)|\(Timeout\)" "$work/test.out" | sed 's/^/  | /' | tee -a "$log" || true
took
if [ "$rc" != 0 ]; then say "FAILED: scripts/test.sh exited $rc (output in $work/test.out)"; exit 1; fi
fi

step "cpack -G DEB in the built tree"
in_root "$root" sh -c 'cd /root/vellorin/build && cpack -G DEB -B /root/package' >>"$log" 2>&1
deb=$(ls "$root"/root/package/vellorin_*.deb)
dpkg-deb -f "$deb" Package Version Depends | sed 's/^/  | /' | tee -a "$log"
took

step "apt install ./$(basename "$deb") into a second fresh root, and start it there"
other=$work/root-$suite-package
make_root "$other"
cp "$deb" "$other/root/"
in_root "$other" apt-get update -q >>"$log" 2>&1
in_root "$other" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./root/$(basename "$deb")" >>"$log" 2>&1
say "  $(in_root "$other" vellorin --version)"
# A display to start it on: not what the package needs, what this check needs.
in_root "$other" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xvfb xcompmgr x11-utils \
  >>"$log" 2>&1
in_root "$other" setsid sh -c 'echo $$ >/tmp/run.sid; Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>/tmp/display & sleep 3
  export DISPLAY=:$(cat /tmp/display); echo "display $DISPLAY"; xcompmgr & sleep 1
  VELLORIN_INSTANCE_NAME=vellorin-fresh exec vellorin' >"$work/package-run.out" 2>&1 </dev/null &
pkg_pid=$!
shown=0
for _ in $(seq 60); do
  display=$(sed -n 's/^display \(:[0-9]*\)$/\1/p' "$work/package-run.out")
  if program_shown "$other" "$display"; then shown=1; break; fi
  sleep 1
done
kill -TERM -- "-$(cat "$other/tmp/run.sid")" 2>/dev/null || true
wait "$pkg_pid" 2>/dev/null || true
if ((!shown)); then say "FAILED: the installed package's program showed no window (output in $work/package-run.out)"; exit 1; fi
in_root "$other" apt-get remove -y -q vellorin >>"$log" 2>&1
if [ -e "$other/usr/bin/vellorin" ]; then say "FAILED: apt remove left /usr/bin/vellorin"; exit 1; fi
took

say "everything passed (log: $log)"
}
main "$@"
