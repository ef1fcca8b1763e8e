#!/bin/sh
# Runs a test program (with its arguments, after the emulator of its build
# if any) so that it may mount file systems of its own, the small disks of
# the disk-full tests (tests/smalldisk.h): as it is where it runs as root;
# otherwise in a user namespace of its own, in which it is root and may make
# mount namespaces and mount a tmpfs there. What it mounts reaches no other
# process either way. Where the kernel allows no user namespaces it runs as
# it is, and those tests skip and say why.
if [ "$(id -u)" -ne 0 ] && unshare --user --map-root-user true 2>/dev/null; then
  exec unshare --user --map-root-user -- "$@"
fi
exec "$@"
