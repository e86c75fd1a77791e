# Throwaway Debian 12 roots for the package and bare-machine tests (source it; needs root).
# The first use makes a minimal root with debootstrap (minbase) and keeps it as a tar file
# in a cache folder; every root after that is unpacked from it in seconds. Each root has a
# policy-rc.d that forbids starting services, so installing packages in it never starts a
# server on this machine's network.

debian_mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

# Prints why no root can be made here, or nothing when one can.
debian_root_unavailable() {
  if [ -n "${IN_BARE_MACHINE_TEST:-}" ]; then
    echo "already inside the bare-machine test's root"
  elif [ "$(id -u)" -ne 0 ]; then
    echo "needs root (chroot, mounts, debootstrap)"
  elif ! command -v debootstrap >/dev/null; then
    echo "debootstrap is not installed (apt-get install debootstrap)"
  elif ! curl -fsS --max-time 15 -o /dev/null "$debian_mirror/dists/bookworm/Release"; then
    echo "the Debian mirror $debian_mirror cannot be reached"
  fi
}

# Exits 77 (skipped), saying why, when no root can be made here.
debian_root_skip_unless_available() {
  local reason
  reason=$(debian_root_unavailable)
  if [ -n "$reason" ]; then
    echo "SKIPPED: $reason"
    exit 77
  fi
}

# debian_root_make CACHE ROOT: ROOT (absent or empty) becomes a fresh minimal root.
debian_root_make() {
  local cache=$1 root=$2 tarball=$1/bookworm-minbase.tar
  mkdir -p "$cache" "$root"
  (
    flock 9
    if [ ! -f "$tarball" ]; then
      local fresh="$cache/debootstrap.$$"
      rm -rf "$fresh"
      debootstrap --variant=minbase bookworm "$fresh" "$debian_mirror" >"$cache/debootstrap.log" 2>&1 ||
        { echo "debootstrap failed; see $cache/debootstrap.log" >&2; rm -rf "$fresh"; exit 1; }
      printf '#!/bin/sh\n# No service starts inside this root.\nexit 101\n' >"$fresh/usr/sbin/policy-rc.d"
      chmod 755 "$fresh/usr/sbin/policy-rc.d"
      tar -C "$fresh" --numeric-owner -cpf "$tarball.part" . && mv "$tarball.part" "$tarball"
      rm -rf "$fresh"
    fi
  ) 9>"$cache/lock" || return 1
  tar -C "$root" --numeric-owner -xpf "$tarball" && cp /etc/resolv.conf "$root/etc/resolv.conf"
}

# debian_root_mount ROOT ARCHIVES: /proc, /dev/shm and, on the root's package archive
# folder, the folder ARCHIVES, which keeps downloaded packages from one run to the next.
debian_root_mount() {
  local root=$1 archives=$2
  mkdir -p "$archives/partial" "$root/dev/shm"
  mount -t proc proc "$root/proc" &&
    mount -t tmpfs -o mode=1777 shm "$root/dev/shm" &&
    mount --bind "$archives" "$root/var/cache/apt/archives"
}

# debian_root_umount ROOT: unmounts what debian_root_mount mounted.
debian_root_umount() {
  local root=$1 point
  for point in var/cache/apt/archives dev/shm proc; do
    if mountpoint -q "$root/$point"; then umount -l "$root/$point"; fi
  done
}

# debian_root_remove ROOT: unmounts what debian_root_mount mounted, then removes ROOT.
debian_root_remove() {
  [ -d "$1" ] || return 0
  debian_root_umount "$1"
  rm -rf --one-file-system "$1"
}

# The start of a command line in a root (after `chroot ROOT`) that gives the command an
# environment of its own, as a login there would have: nothing of this machine's (such as
# the test run's ODBCSYSINI) leaks in.
debian_root_env=(/usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  HOME=/root LANG=C.UTF-8)

# debian_root_run [--userspec=USER:GROUP] ROOT [NAME=VALUE...] COMMAND...: COMMAND in ROOT
# with debian_root_env.
debian_root_run() {
  local userspec=()
  if [[ "$1" == --userspec=* ]]; then
    userspec=("$1")
    shift
  fi
  local root=$1
  shift
  chroot "${userspec[@]}" "$root" "${debian_root_env[@]}" "$@"
}

# debian_root_apt ROOT ARGS...: apt-get in ROOT, without questions.
debian_root_apt() {
  local root=$1
  shift
  debian_root_run "$root" DEBIAN_FRONTEND=noninteractive apt-get -qq -o Dpkg::Use-Pty=0 "$@"
}
