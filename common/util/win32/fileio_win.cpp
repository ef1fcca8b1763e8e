// The file layer over the Win32 file calls (ANSI paths), for the Windows
// builds.
#include <windows.h>

#include <string>

#include "common/util/fileio.h"

namespace {

// FioHandle carries the HANDLE itself; the casts only reinterpret it.
HANDLE H(FioHandle file) { return reinterpret_cast<HANDLE>(file); }

FileTimeRec ToRec(const FILETIME& t) { return {t.dwLowDateTime, t.dwHighDateTime}; }

DWORD Attributes(const char* path) { return GetFileAttributesA(path); }

}  // namespace

FioHandle FioOpen(const char* path, FioMode mode) {
  // Every mode but kFioRead opens for both reading and writing.
  DWORD access = mode == kFioRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // kFioCreateAlways creates or truncates, kFioCreateNew fails when the file exists, and any other
  // mode needs an existing file.
  DWORD how = mode == kFioCreateAlways ? CREATE_ALWAYS
             : mode == kFioCreateNew  ? CREATE_NEW
                                      : OPEN_EXISTING;
  // A file made with kFioCreateNew is opened without sharing; the other modes let other handles
  // read and write alongside.
  DWORD share = mode == kFioCreateNew ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = CreateFileA(path, access, share, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Failure maps to kFioInvalid, so callers never see INVALID_HANDLE_VALUE.
  if (h == INVALID_HANDLE_VALUE) return kFioInvalid;
  return reinterpret_cast<FioHandle>(h);
}

// The system's open refuses folders and pipes by itself.
FioHandle FioReopen(const char* path, FioMode mode) { return FioOpen(path, mode); }

int FioClose(FioHandle file) {
  // Closing kFioInvalid returns 0 without calling the system.
  return file != kFioInvalid && CloseHandle(H(file)) ? 1 : 0;
}

int FioFlush(FioHandle file) {
  return file != kFioInvalid && FlushFileBuffers(H(file)) ? 1 : 0;
}

int FioRead(FioHandle file, void* buf, uint32_t size, uint32_t* got) {
  DWORD n = 0;
  BOOL ok = ReadFile(H(file), buf, size, &n, nullptr);
  // got receives the count even when the read fails, and may be null.
  if (got) *got = n;
  return ok != 0;
}

int FioReadAt(FioHandle file, uint64_t position, void* buf, uint32_t size, uint32_t* got) {
  // On a handle opened for synchronous access the offset in the OVERLAPPED
  // record positions this read alone.
  OVERLAPPED at{};
  // The 64-bit position is split into the record's low and high 32-bit halves.
  at.Offset = static_cast<DWORD>(position);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  DWORD n = 0;
  const BOOL ok = ReadFile(H(file), buf, size, &n, &at);
  if (got) *got = n;
  // Reading at or past the end is an empty read, as with FioRead.
  return ok != 0 || GetLastError() == ERROR_HANDLE_EOF;
}

int FioWrite(FioHandle file, const void* buf, uint32_t size) {
  DWORD n = 0;
  // A short write counts as a failure just as an error does.
  return WriteFile(H(file), buf, size, &n, nullptr) && n == size;
}

int FioSeek(FioHandle file, uint64_t position) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(position);
  // FILE_BEGIN makes the position absolute, counted from the start of the file.
  return SetFilePointerEx(H(file), at, nullptr, FILE_BEGIN) != 0;
}

int FioGetSize(FioHandle file, uint64_t* size) {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(H(file), &s)) return 0;
  *size = static_cast<uint64_t>(s.QuadPart);
  return 1;
}

int FioSetSize(FioHandle file, uint64_t size) {
  // Truncates or extends by moving the file pointer to `size` and ending the file there; the
  // pointer is left at `size`.
  return FioSeek(file, size) && SetEndOfFile(H(file)) != 0;
}

int FioFileExists(const char* path) {
  DWORD a = Attributes(path);
  // A folder at the path is not a file and gives 0.
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

int FioFileSize(const char* path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return 0;
  *size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return 1;
}

int FioDirExists(const char* path) {
  std::string p(path);
  while (p.size() > 3 && p.back() == '\\') p.pop_back();
  DWORD a = Attributes(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int FioCreateDir(const char* path) {
  // The create call's result is ignored: the answer is whether the folder exists afterwards, so an
  // existing folder also gives 1.
  CreateDirectoryA(path, nullptr);
  return FioDirExists(path);
}

int FioDelete(const char* path) { return DeleteFileA(path) != 0; }

int FioRename(const char* from, const char* to) { return MoveFileA(from, to) != 0; }

int FioReplace(const char* from, const char* to) {
  // Write-through: the call returns only when the move is on the disk.
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

int FioFileTimes(const char* path, FileTimeRec* created, FileTimeRec* modified) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return 0;
  // Either output may be null to skip it.
  if (created) *created = ToRec(data.ftCreationTime);
  if (modified) *modified = ToRec(data.ftLastWriteTime);
  return 1;
}

uint64_t FioDiskFree(const char* dir) {
  ULARGE_INTEGER avail;
  // The free bytes available to the caller; 0 also stands for a failed query.
  if (!GetDiskFreeSpaceExA(dir, &avail, nullptr, nullptr)) return 0;
  return avail.QuadPart;
}

int FioEnumDir(const char* dir, const FioEnumFn& fn) {
  std::string pattern(dir);
  // A backslash is added only when missing, so "C:\Takes" and "C:\Takes\" both search
  // "C:\Takes\*".
  if (!pattern.empty() && pattern.back() != '\\') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  // A missing or unreadable folder gives 0 without calling fn.
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    std::string name = data.cFileName;
    // In a do-while, continue still runs FindNextFileA, so skipping "." and ".." does not end the
    // listing.
    if (name == "." || name == "..") continue;
    // fn returning false stops the listing early; the result is still 1.
    if (!fn(data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) break;
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return 1;
}

FileTimeRec FioNow() {
  FILETIME t;
  // The current system time in UTC, in the same two-halves record that FioFileTimes fills.
  GetSystemTimeAsFileTime(&t);
  return ToRec(t);
}
