#!/bin/sh
# Runs ./test.sh on a bare Debian 12 (debootstrap's minbase) in a chroot, to show that
# scripts/setup.sh installs everything the suite needs: developers' machines and CI already have
# most of it, so a missing package does not show there.
#   scripts/check-bare-system.sh [chroot folder]      (as root; default /var/tmp/clipwarden-bookworm)
# The folder is made with debootstrap the first time and reused afterwards; each run first removes
# the packages that earlier runs installed there, so the system is bare again. The commit checked
# is HEAD of the repository this script is in, cloned afresh to /root/clipwarden in the chroot.
# Needs debootstrap and git (apt-get installs debootstrap when missing) and the network to reach
# Debian's mirror. Not part of ./test.sh or CI: it takes 15-30 minutes.
set -eu

repo=$(CDPATH= cd -- "$(dirname -- "$0")/.." && pwd)
target=${1:-/var/tmp/clipwarden-bookworm}
suite=bookworm

[ "$(id -u)" -eq 0 ] || { echo "Run this as root: it uses debootstrap, mount and chroot." >&2; exit 1; }
command -v git >/dev/null 2>&1 || { echo "git is needed to clone $repo." >&2; exit 1; }

# Inside a work tree, git would see the whole system as untracked files.
existing=$target
while [ ! -d "$existing" ]; do existing=$(dirname -- "$existing"); done
if [ "$(git -C "$existing" rev-parse --is-inside-work-tree 2>/dev/null)" = true ]; then
    echo "$target is inside a git work tree; pick a folder outside every one." >&2
    exit 1
fi
mkdir -p "$target"
target=$(CDPATH= cd -- "$target" && pwd -P)
[ "$target" != / ] || { echo "Not the root folder." >&2; exit 1; }

# The mirror the host's own sources use for Debian, else Debian's usual one. Only read.
mirror=${CLIPWARDEN_MIRROR:-}
if [ -z "$mirror" ]; then
    mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
        | sed -n -e 's/^URIs:[[:space:]]*//p' -e 's/^deb[[:space:]]\{1,\}\(\[[^]]*\][[:space:]]*\)\{0,1\}//p' \
        | tr ' ' '\n' | grep -E '^https?://[^ ]*/debian/?$' | head -n 1 || true)
    mirror=${mirror:-http://deb.debian.org/debian}
fi

mounted=""
unmount_all() {
    # Innermost first; lazily when something left behind still holds one, so nothing stays mounted.
    for point in $mounted; do
        umount "$point" 2>/dev/null || umount -l "$point" || echo "Could not unmount $point" >&2
    done
    mounted=""
}
trap 'unmount_all' EXIT
trap 'unmount_all; trap - EXIT; exit 130' INT
trap 'unmount_all; trap - EXIT; exit 143' TERM
trap 'unmount_all; trap - EXIT; exit 129' HUP
mount_here() { # <point> mount arguments...
    point=$1
    shift
    mkdir -p "$point"
    mount "$@" "$point"
    mounted="$point $mounted"
}
in_chroot() {
    chroot "$target" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

started=$(date +%s)
if [ ! -f "$target/var/lib/clipwarden-bare-packages" ]; then
    if ! command -v debootstrap >/dev/null 2>&1; then
        apt-get -o DPkg::Lock::Timeout=600 update
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y debootstrap
    fi
    if [ ! -x "$target/usr/bin/apt-get" ]; then
        echo "== debootstrap --variant=minbase $suite $target $mirror"
        debootstrap --variant=minbase "$suite" "$target" "$mirror"
    fi
    # What a bare system has: the reset before each later run goes back to it.
    in_chroot dpkg-query -W -f '${Package}\n' > "$target/var/lib/clipwarden-bare-packages"
fi

# The system's own bits that debootstrap leaves to the installer or the container.
cp -L /etc/resolv.conf "$target/etc/resolv.conf"
[ -f "$target/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' > "$target/etc/hosts"

mount_here "$target/proc" -t proc proc
mount_here "$target/sys" -t sysfs sysfs
# A /dev of its own, so that unmounting never reaches the host's.
mount_here "$target/dev" -t tmpfs -o mode=755,nosuid clipwarden-dev
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
    name=${node%%:*} numbers=${node#*:}
    mknod -m 666 "$target/dev/$name" c "${numbers%:*}" "${numbers#*:}"
done
mount_here "$target/dev/pts" -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts
ln -s pts/ptmx "$target/dev/ptmx"
mount_here "$target/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev shm
ln -s /proc/self/fd "$target/dev/fd"
ln -s /proc/self/fd/0 "$target/dev/stdin"
ln -s /proc/self/fd/1 "$target/dev/stdout"
ln -s /proc/self/fd/2 "$target/dev/stderr"

# Bare again: remove what earlier runs installed; their downloads stay in apt's cache.
extra=$(in_chroot dpkg-query -W -f '${Package}\n' | grep -vxF -f "$target/var/lib/clipwarden-bare-packages" || true)
if [ -n "$extra" ]; then
    echo "== removing the packages of an earlier run"
    # shellcheck disable=SC2086 # one word per package
    in_chroot env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $extra >/dev/null
fi
# And what the last run left in root's home and in /tmp.
find "$target/root" -mindepth 1 -maxdepth 1 ! -name .bashrc ! -name .profile -exec rm -rf {} +
find "$target/tmp" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
ready=$(date +%s)

echo "== fresh clone of $(git -C "$repo" rev-parse --short HEAD) into $target/root/clipwarden"
rm -rf "$target/root/clipwarden"
git clone -q --no-checkout "$repo" "$target/root/clipwarden"
git -C "$target/root/clipwarden" fetch -q "$repo" HEAD
git -C "$target/root/clipwarden" checkout -q --detach FETCH_HEAD

echo "== ./test.sh in the chroot"
status=0
in_chroot sh -c 'cd /root/clipwarden && exec sh ./test.sh' || status=$?
finished=$(date +%s)

echo "== chroot ready in $((ready - started)) s; ./test.sh took $((finished - ready)) s and exited with $status"
exit "$status"
