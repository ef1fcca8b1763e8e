#!/bin/sh
# A small file system for the tests that fill a disk: `mount <folder>`
# mounts a tmpfs of 1 MB there (as root; otherwise it says why and leaves
# the folder as it is, and the tests that need it skip); `unmount <folder>`
# takes it away again, whatever the tests did. Mounted anew each time.
set -u
what=$1 folder=$2
case $what in
  mount)
    mkdir -p "$folder"
    mountpoint -q "$folder" && umount -l "$folder"
    if [ "$(id -u)" -ne 0 ]; then
      echo "not root: no small file system at $folder (the tests that need one skip)"
      exit 0
    fi
    if ! mount -t tmpfs -o size=1m,nosuid,nodev hrl-smalldisk "$folder"; then
      echo "no small file system at $folder: mount failed (the tests that need one skip)"
    fi
    ;;
  unmount)
    if mountpoint -q "$folder"; then umount -l "$folder"; fi
    ;;
esac
exit 0
