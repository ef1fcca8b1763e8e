// The file layer over POSIX calls, for the native build. Windows path texts
// are used throughout the model; here '\' becomes '/'.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/util/fileio.h"

namespace {

// Makes the `length` characters at `p` (NUL-terminated) a native path in
// place: '\' becomes '/', and a trailing separator is cut, since it names the
// folder itself. Returns the new length.
size_t MakeNative(char* p, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (p[i] == '\\') p[i] = '/';
  while (length > 1 && p[length - 1] == '/') p[--length] = '\0';
  return length;
}

std::string NativePath(const char* path) {
  std::string out(path ? path : "");
  out.resize(MakeNative(out.data(), out.size()));
  return out;
}

int Fd(FioHandle file) { return static_cast<int>(file); }

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDelta = 116444736000000000ull;

FileTimeRec ToFileTime(const timespec& t) {
  uint64_t v = kEpochDelta + static_cast<uint64_t>(t.tv_sec) * 10000000ull +
               static_cast<uint64_t>(t.tv_nsec) / 100;
  return {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

// Opens `path`; with `checkType` a file that is not a regular file (a
// folder, a pipe, a device) is refused as the Windows build's open refuses
// it. The native path is made in a buffer on the stack where it fits, so
// that an open allocates nothing.
FioHandle OpenPath(const char* path, FioMode mode, bool checkType) {
  int flags = mode == kFioRead ? O_RDONLY : O_RDWR;
  if (mode == kFioCreateAlways) flags |= O_CREAT | O_TRUNC;
  if (mode == kFioCreateNew) flags |= O_CREAT | O_EXCL;
  const bool creates = mode == kFioCreateAlways || mode == kFioCreateNew;
  char shortPath[512];
  std::string longPath;
  const char* p = shortPath;
  const size_t length = path ? std::strlen(path) : 0;
  if (length < sizeof shortPath) {
    std::memcpy(shortPath, path ? path : "", length + 1);
    MakeNative(shortPath, length);
  } else {
    longPath = NativePath(path);
    p = longPath.c_str();
  }
  // An existing file is opened first and checked through its descriptor:
  // one walk of the path instead of two for every open. O_NONBLOCK keeps the
  // open of a pipe from waiting for a writer before it is refused; on a
  // regular file it changes nothing.
  int fd = open(p, flags | O_CLOEXEC | (creates ? 0 : O_NONBLOCK), 0644);
  if (fd < 0) return kFioInvalid;
  struct stat st{};
  if (checkType && !creates && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return kFioInvalid;
  }
  return fd;
}

}  // namespace

FioHandle FioOpen(const char* path, FioMode mode) { return OpenPath(path, mode, true); }

FioHandle FioReopen(const char* path, FioMode mode) { return OpenPath(path, mode, false); }

int FioClose(FioHandle file) {
  return file != kFioInvalid && close(Fd(file)) == 0 ? 1 : 0;
}

int FioFlush(FioHandle file) { return file != kFioInvalid && fsync(Fd(file)) == 0 ? 1 : 0; }

namespace {

// Reads until `size` bytes are in or the file ends; readSome(done) makes one
// system read of the bytes from `done` on and returns its result.
template <class ReadSome> int ReadAll(uint32_t size, uint32_t* got, ReadSome readSome) {
  uint32_t done = 0;
  while (done < size) {
    const ssize_t n = readSome(done);
    if (n < 0) {
      if (got) *got = done;
      return 0;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (got) *got = done;
  return 1;
}

}  // namespace

int FioRead(FioHandle file, void* buf, uint32_t size, uint32_t* got) {
  return ReadAll(size, got, [&](uint32_t done) {
    return read(Fd(file), static_cast<char*>(buf) + done, size - done);
  });
}

int FioReadAt(FioHandle file, uint64_t position, void* buf, uint32_t size, uint32_t* got) {
  return ReadAll(size, got, [&](uint32_t done) {
    return pread(Fd(file), static_cast<char*>(buf) + done, size - done,
                 static_cast<off_t>(position + done));
  });
}

int FioWrite(FioHandle file, const void* buf, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    ssize_t n = write(Fd(file), static_cast<const char*>(buf) + done, size - done);
    if (n <= 0) return 0;
    done += static_cast<uint32_t>(n);
  }
  return 1;
}

int FioSeek(FioHandle file, uint64_t position) {
  return lseek(Fd(file), static_cast<off_t>(position), SEEK_SET) >= 0;
}

int FioGetSize(FioHandle file, uint64_t* size) {
  struct stat st{};
  if (fstat(Fd(file), &st) != 0) return 0;
  *size = static_cast<uint64_t>(st.st_size);
  return 1;
}

int FioSetSize(FioHandle file, uint64_t size) {
  return ftruncate(Fd(file), static_cast<off_t>(size)) == 0;
}

int FioFileExists(const char* path) {
  struct stat st{};
  return stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int FioFileSize(const char* path, uint64_t* size) {
  struct stat st{};
  if (stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  *size = static_cast<uint64_t>(st.st_size);
  return 1;
}

int FioDirExists(const char* path) {
  struct stat st{};
  return stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int FioCreateDir(const char* path) {
  std::string p = NativePath(path);
  mkdir(p.c_str(), 0755);
  return FioDirExists(path);
}

int FioDelete(const char* path) {
  return FioFileExists(path) && unlink(NativePath(path).c_str()) == 0;
}

int FioRename(const char* from, const char* to) {
  // Like the system's move-file call: never replaces an existing file.
  if (!FioFileExists(from) || FioFileExists(to) || FioDirExists(to)) return 0;
  return rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

int FioReplace(const char* from, const char* to) {
  if (!FioFileExists(from) || FioDirExists(to)) return 0;
  const std::string target = NativePath(to);
  if (rename(NativePath(from).c_str(), target.c_str()) != 0) return 0;
  // The new name lives in the folder: until the folder is on the disk, a
  // crash may bring back the old name's file, or neither.
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int flushed = fsync(fd) == 0;
  close(fd);
  return flushed;
}

int FioFileTimes(const char* path, FileTimeRec* created, FileTimeRec* modified) {
  struct stat st{};
  if (stat(NativePath(path).c_str(), &st) != 0) return 0;
  // POSIX keeps no creation time; the status-change time stands in.
  if (created) *created = ToFileTime(st.st_ctim);
  if (modified) *modified = ToFileTime(st.st_mtim);
  return 1;
}

uint64_t FioDiskFree(const char* dir) {
  struct statvfs vs{};
  if (statvfs(NativePath(dir).c_str(), &vs) != 0) return 0;
  return static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize;
}

int FioEnumDir(const char* dir, const FioEnumFn& fn) {
  std::string base = NativePath(dir);
  DIR* d = opendir(base.c_str());
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // The entry's type comes with it on most file systems; a link, or a file
    // system that leaves the type out, is asked with a stat of its own.
    int isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st{};
      isDir = stat((base + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!fn(name.c_str(), isDir)) break;
  }
  closedir(d);
  return 1;
}

FileTimeRec FioNow() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return ToFileTime(t);
}
