# A small file system for tests that must see a disk fill up, made without
# touching the machine: a size-limited tmpfs mounted in a mount namespace of
# the test's own (and a user namespace where the test is not root), so that
# nothing outside sees it and it goes when the test ends. Sourced, not run.

# The unshare command line of such a namespace.
hrl_small_fs_unshare() {
  if [ "$(id -u)" = 0 ]; then
    echo unshare --mount --propagation private
  else
    echo unshare --user --map-root-user --mount --propagation private
  fi
}

# 0 when this machine lets a test mount a small file system so.
hrl_small_fs_available() {
  command -v unshare >/dev/null || return 1
  local probe
  probe=$(mktemp -d) || return 1
  $(hrl_small_fs_unshare) sh -c 'mount -t tmpfs -o size=64k hrl-small "$1"' sh "$probe" >/dev/null 2>&1
  local ok=$?
  rmdir "$probe"
  return $ok
}

# hrl_small_fs_reexec SCRIPT ARGS...: runs the script again inside such a
# namespace (HRL_SMALL_FS_NS=1 tells it that it is there); returns only when
# it is there already.
hrl_small_fs_reexec() {
  [ -n "${HRL_SMALL_FS_NS:-}" ] && return 0
  HRL_SMALL_FS_NS=1 exec $(hrl_small_fs_unshare) bash "$@"
}

# hrl_small_fs_mount DIR KB: a file system of KB kilobytes on DIR (inside
# the namespace).
hrl_small_fs_mount() {
  mkdir -p "$1" && mount -t tmpfs -o "size=${2}k" hrl-small "$1"
}
