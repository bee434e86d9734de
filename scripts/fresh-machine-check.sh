#!/usr/bin/env bash
# Runs the README's Quick start on a fresh Debian: makes a minimal root of
# this machine's Debian release with debootstrap, clones the committed state
# of this repository into it and runs the Quick start commands there, as a
# user with sudo (as a newcomer would), or as root with --as-root.
#
# Usage: scripts/fresh-machine-check.sh [--as-root] [--keep] [WORKDIR]
#   --as-root  run the commands as root instead of the user "newcomer"
#   --keep     leave the root in WORKDIR afterwards (removed by default)
#   WORKDIR    where the root is made (default: a new directory in /var/tmp)
# Needs root (or sudo) and the Debian mirror (MIRROR, default
# http://deb.debian.org/debian); installs debootstrap when missing. Slow: a
# few minutes for the root, then the whole Quick start; it is not part of CI. The log of every step goes to
# WORKDIR/check.log; the last lines say PASS or FAIL.
set -euo pipefail

as_root=false
keep=false
work=
for arg in "$@"; do
  case "$arg" in
    --as-root) as_root=true ;;
    --keep) keep=true ;;
    -*) echo "fresh-machine-check.sh: unknown option '$arg'" >&2; exit 2 ;;
    *) work=$arg ;;
  esac
done

repo=$(cd "$(dirname "$0")/.." && pwd)
release=$(. /etc/os-release && echo "${VERSION_CODENAME:?no Debian release in /etc/os-release}")
mirror=${MIRROR:-http://deb.debian.org/debian}
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
[[ -n "$work" ]] || work=$(mktemp -d /var/tmp/fresh-machine.XXXXXX)
mkdir -p "$work"
work=$(cd "$work" && pwd)
root=$work/root
log=$work/check.log
: >"$log"

say() { echo "fresh-machine-check: $*" | tee -a "$log" >&2; }

# File systems the root needs, in mount order; unmounted in reverse. /dev
# and /dev/pts are the host's; /dev/shm is a tmpfs of the root's own.
mounts=(proc sys dev dev/pts dev/shm)
mounted=()

mount_host() {
  local m
  for m in "${mounts[@]}"; do
    "${sudo[@]}" mkdir -p "$root/$m"
    case "$m" in
      proc) "${sudo[@]}" mount -t proc proc "$root/proc" ;;
      sys) "${sudo[@]}" mount -t sysfs sysfs "$root/sys" ;;
      dev/shm) "${sudo[@]}" mount -t tmpfs -o mode=1777 shm "$root/dev/shm" ;;
      *) "${sudo[@]}" mount --bind "/$m" "$root/$m" ;;
    esac
    mounted+=("$root/$m")
  done
}

# Unmounts what mount_host mounted; the root is removed only when nothing
# is mounted below it any more (a bound /dev must never be deleted through).
cleanup() {
  local status=$? i busy=false
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    "${sudo[@]}" umount "${mounted[i]}" 2>/dev/null || "${sudo[@]}" umount -l "${mounted[i]}" ||
      busy=true
  done
  if grep -q " $root/" /proc/mounts; then busy=true; fi
  if $busy; then
    say "file systems still mounted below $root; left in place"
  elif ! $keep && [[ -d "$root" ]]; then
    "${sudo[@]}" rm -rf --one-file-system "$root"
  fi
  exit "$status"
}
trap cleanup EXIT

# Runs a command line inside the root, as the checking user, in the clone.
in_root() {
  local user=root home=/root
  if ! $as_root; then user=newcomer home=/home/newcomer; fi
  "${sudo[@]}" chroot "$root" /usr/sbin/runuser -u "$user" -- \
    env -i HOME="$home" USER="$user" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 /bin/bash -c "cd '$home/project' && $1"
}

# The indented command lines of the README's "Quick start" section.
quick_start_commands() {
  awk '/^## /{inside = ($0 == "## Quick start")} inside && /^    [^ ]/ {sub(/^    /, ""); print}' \
    "$1/README.md"
}

if ! command -v debootstrap >/dev/null && [[ ! -x /usr/sbin/debootstrap ]]; then
  say "installing debootstrap"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >>"$log" 2>&1 ||
    { say "FAIL: could not install debootstrap (see $log)"; exit 1; }
fi

say "minimal Debian $release root in $root"
"${sudo[@]}" debootstrap --variant=minbase --include=sudo "$release" "$root" "$mirror" >>"$log" 2>&1 ||
  { say "FAIL: debootstrap (see $log)"; exit 1; }
# Name service of the host: its resolver, and its host name for sudo.
"${sudo[@]}" cp /etc/resolv.conf /etc/hosts "$root/etc/"
mount_host

home=/root
if ! $as_root; then
  home=/home/newcomer
  "${sudo[@]}" chroot "$root" /usr/sbin/useradd -m -s /bin/bash newcomer
  echo 'newcomer ALL=(ALL) NOPASSWD: ALL' | "${sudo[@]}" tee "$root/etc/sudoers.d/newcomer" >/dev/null
  "${sudo[@]}" chmod 0440 "$root/etc/sudoers.d/newcomer"
fi

say "cloning $repo (committed state, HEAD $(git -C "$repo" rev-parse --short HEAD))"
"${sudo[@]}" git clone -q "$repo" "$root$home/project"
if ! $as_root; then "${sudo[@]}" chroot "$root" chown -R newcomer:newcomer "$home/project"; fi

mapfile -t commands < <(quick_start_commands "$root$home/project")
[[ ${#commands[@]} -gt 0 ]] || { say "FAIL: no commands in the README's Quick start"; exit 1; }
for cmd in "${commands[@]}"; do
  say "running: $cmd"
  start=$SECONDS
  if in_root "$cmd" >>"$log" 2>&1; then
    say "ok: $cmd ($((SECONDS - start)) s)"
  else
    say "FAIL: $cmd ($((SECONDS - start)) s); its output is at the end of $log"
    tail -n 40 "$log" >&2
    exit 1
  fi
done
say "PASS: the Quick start runs on a fresh Debian $release"
