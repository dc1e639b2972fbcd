#!/bin/bash
# debian-root.sh SUITE [COMMAND...]: runs COMMAND (by default the test suite without its sanitizer
# pass) on a clone of this checkout's HEAD inside a new minimal Debian root of SUITE (bookworm,
# trixie), made with debootstrap. Run as root. The root is thrown away afterwards; what can be
# kept for the next run on this machine is kept outside the clone, in $TOLLMERE_ROOT_CACHE
# (/var/cache/tollmere-roots): the bare root as a tarball, the downloaded packages and the package
# lists, so a second run downloads nothing it already has.
# ROOT_DIR=DIR uses (and keeps) DIR as the root instead, for looking around in it afterwards.
set -euo pipefail
suite=${1:?usage: debian-root.sh SUITE [COMMAND...]}
shift
[ "$(id -u)" = 0 ] || { echo "debian-root.sh: run it as root" >&2; exit 1; }
top=$(cd "$(dirname "$0")/.." && pwd)
cache=${TOLLMERE_ROOT_CACHE:-/var/cache/tollmere-roots}/$suite
mkdir -p "$cache/archives/partial" "$cache/lists/partial"

# The mirror this machine's apt uses for its own release serves the others too.
mirror() {
    apt-get indextargets --format '$(REPO_URI) $(CODENAME)' 2>/dev/null |
        awk -v s="$1" '$2 == s { print $1; exit }'
}

make_tarball() {
    local uri build
    local own
    own=$(. /etc/os-release && echo "$VERSION_CODENAME")
    # apt knows its mirrors from its package lists, which a new machine has not fetched yet.
    [ -n "$(mirror "$own")" ] || apt-get update -qq
    uri=$(mirror "$suite")
    [ -n "$uri" ] || uri=$(mirror "$own")
    [ -n "$uri" ] || { echo "debian-root.sh: no apt mirror found on this machine" >&2; return 1; }
    if ! command -v debootstrap >/dev/null || [ ! -s /usr/share/keyrings/debian-archive-keyring.gpg ]; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            debootstrap debian-archive-keyring
    fi
    build=$(mktemp -d "$cache/build-XXXX")
    chmod 755 "$build"
    echo "debian-root.sh: making a $suite root from $uri" >&2
    # debootstrap mounts /proc in the target: a mount namespace of its own keeps that off this
    # machine even if it dies half-way.
    unshare --mount --propagation "$propagation" -- debootstrap --variant=minbase \
        --cache-dir="$cache/archives" --include=ca-certificates "$suite" "$build" "$uri" >&2 ||
        { rm -rf --one-file-system "$build"; return 1; }
    echo "deb $uri $suite main" >"$build/etc/apt/sources.list"
    echo "deb $uri $suite-updates main" >>"$build/etc/apt/sources.list"
    echo "deb ${uri%/debian*}/debian-security $suite-security main" >>"$build/etc/apt/sources.list"
    find "$build/var/lib/apt/lists" "$build/var/cache/apt" -type f -delete
    printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$build/etc/hosts"
    tar -C "$build" --numeric-owner -cpf "$cache/root.tar.part" . && mv "$cache/root.tar.part" "$cache/root.tar"
    rm -rf --one-file-system "$build"
}

# Mounts made in a namespace of our own stay out of the machine's, where / is a mount point of
# its own; inside a chroot (a root like this one, which CI may itself run in) it is not, and its
# maker's namespace already keeps them in.
propagation=private
mountpoint -q / || propagation=unchanged

exec 9>"$cache/lock"
flock 9
[ -s "$cache/root.tar" ] || make_tarball

if [ -n "${ROOT_DIR:-}" ]; then
    root=$ROOT_DIR
    mkdir -p "$root"
    [ -x "$root/usr/bin/env" ] || tar -C "$root" --numeric-owner -xpf "$cache/root.tar"
else
    root=$(mktemp -d /var/tmp/tollmere-root-XXXX)
    trap 'rm -rf --one-file-system "$root"' EXIT
    tar -C "$root" --numeric-owner -xpf "$cache/root.tar"
fi
rm -rf "$root/root/project"
git clone -q --no-hardlinks "$top" "$root/root/project"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
if [ "$#" -eq 0 ]; then
    set -- bash scripts/test.sh --no-sanitizers
fi

# Inside new mount and PID namespaces: the mounts are never seen outside, and whatever the
# command leaves running ends with it.
# shellcheck disable=SC2016
inner='
root=$1 cache=$2
shift 2
mount -t proc proc "$root/proc" && mount --rbind /sys "$root/sys" && mount --bind /dev "$root/dev" &&
    mount --bind /dev/pts "$root/dev/pts" && mount -t tmpfs -o nosuid,nodev,mode=1777 tmpfs "$root/dev/shm" &&
    mount --bind "$cache/archives" "$root/var/cache/apt/archives" &&
    mount --bind "$cache/lists" "$root/var/lib/apt/lists" || exit 125
cmd=$(printf "%q " "$@")
exec chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 USER=root LOGNAME=root SHELL=/bin/bash CI="${CI:-}" \
    bash -c "cd /root/project && exec $cmd"
'
echo "debian-root.sh: running $* on Debian $suite" >&2
unshare --mount --propagation "$propagation" --pid --fork --kill-child -- \
    bash -c "$inner" debian-root "$root" "$cache" "$@" </dev/null 9>&-
