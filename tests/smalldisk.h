// A small file system of a test's own, to fill: the disk-full tests. A
// tmpfs of the given size mounted in a mount namespace that only the
// calling thread, and the threads it starts from then on, see, so that
// nothing of it outlives the test program or reaches the machine's other
// processes. Mounting needs root, or a user namespace of the test's own
// where it is root: a test that makes one is run through tests/ownmounts.sh
// (hrl_test_mounts in cmake/testing.cmake), which gives it that namespace
// when it is not root. Without either `error` says why.
#pragma once

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

struct SmallDisk {
  std::filesystem::path folder;
  std::string error;
  bool mounted = false;

  explicit SmallDisk(uint32_t bytes) {
    folder = std::filesystem::temp_directory_path() / ("hrl-smalldisk-" + std::to_string(getpid()));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (unshare(CLONE_NEWNS) != 0) {
      error = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno) +
              (geteuid() != 0 ? " (not root: run the test through tests/ownmounts.sh)" : "");
      return;
    }
    // Mounts made from here on stay in this namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      error = std::string("making the mounts private: ") + std::strerror(errno);
      return;
    }
    const std::string size = "size=" + std::to_string(bytes);
    if (mount("hrl-smalldisk", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0) {
      error = std::string("mounting a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~SmallDisk() {
    if (mounted) umount2(folder.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove(folder, ec);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  uint64_t FreeBytes() const {
    struct statvfs s{};
    return statvfs(folder.c_str(), &s) == 0 ? uint64_t{s.f_bavail} * s.f_frsize : 0;
  }
};
#endif
