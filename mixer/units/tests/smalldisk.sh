#!/bin/sh
# A small file system for the tests that fill a disk: `mount <folder>`
# mounts a tmpfs of 1 MB there (as root); where it cannot, it says why,
# leaves the folder as it is and ends skipped (77), and the tests that need
# one skip; `unmount <folder>` takes it away again, whatever the tests did.
# Mounted anew each time. Each step ends with "PASS" when it did its work.
set -u
what=$1 folder=$2
case $what in
  mount)
    mkdir -p "$folder"
    mountpoint -q "$folder" && umount -l "$folder"
    if [ "$(id -u)" -ne 0 ]; then
      echo "SKIP: not root: no small file system at $folder (the tests that need one skip)"
      exit 77
    fi
    if ! mount -t tmpfs -o size=1m,nosuid,nodev hrl-smalldisk "$folder"; then
      echo "SKIP: no small file system at $folder: mount failed (the tests that need one skip)"
      exit 77
    fi
    mountpoint -q "$folder" || { echo "FAIL: $folder is not a mount point after the mount"; exit 1; }
    ;;
  unmount)
    if mountpoint -q "$folder"; then umount -l "$folder"; fi
    if mountpoint -q "$folder"; then echo "FAIL: $folder is still mounted"; exit 1; fi
    ;;
  *)
    echo "FAIL: unknown step $what"
    exit 1
    ;;
esac
echo PASS
