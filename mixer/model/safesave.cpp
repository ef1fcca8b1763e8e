/*
 * Recognises, clears and sidesteps the files a safe save leaves beside its target: temp-name
 * parsing picks which folder entries the leftover sweep may delete, and the keep-aside rename
 * looks for a free "(kept)" name.
 */
#include "mixer/model/safesave.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "mixer/model/take.h"
#include "common/util/paths.h"

namespace {

bool SameNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

int SafeSaveTempNumber(const char* name, const char* targetName) {
  if (name == nullptr || targetName == nullptr) return 0;
  const size_t stem = std::strlen(targetName);
  // The name needs the target, ".~" and at least one digit; the prefix compares without case.
  if (std::strlen(name) < stem + 3 || !SameNoCase(name, targetName, stem) || name[stem] != '.' ||
      name[stem + 1] != '~')
    return 0;
  const char* digits = name + stem + 2;
  // A leading zero is refused, so "~01" does not count as 1.
  if (digits[0] == '0') return 0;
  int n = 0;
  for (const char* p = digits; *p; ++p) {
    // A fifth digit is refused before n grows, so n stays at most 9999 before the range check.
    if (*p < '0' || *p > '9' || p - digits >= 4) return 0;
    n = n * 10 + (*p - '0');
  }
  return n >= 1 && n <= kSafeSaveTempTries ? n : 0;
}

int SafeSaveRemoveLeftovers(const char* path, const std::function<int(FioHandle)>& isLeftover) {
  if (path == nullptr) return 0;
  const char* name = PathFindName(path);
  // dir keeps its trailing separator, so dir + entry is a full path.
  const std::string dir(path, static_cast<size_t>(name - path));
  std::vector<std::string> found;
  FioEnumDir(dir.empty() ? "." : dir.c_str(), [&](const char* entry, int isDir) {
    if (!isDir && SafeSaveTempNumber(entry, name) != 0) found.push_back(dir + entry);
    return 1;
  });
  int removed = 0;
  for (const std::string& temp : found) {
    // Judged by a read of the file, which is closed again before the delete.
    const FioHandle file = FioOpen(temp.c_str(), kFioRead);
    if (file == kFioInvalid) continue;
    uint64_t size = 0;
    // Empty files count without calling isLeftover; a failed size read keeps the file.
    const int ours = FioGetSize(file, &size) && (size == 0 || isLeftover(file));
    FioClose(file);
    if (ours && FioDelete(temp.c_str())) ++removed;
  }
  return removed;
}

int SafeSaveKeepAside(const char* path, std::string* kept) {
  if (path == nullptr || kept == nullptr) return 0;
  const char* name = PathFindName(path);
  const char* dot = std::strrchr(name, '.');
  // For "d/b.x" stem is "d/b" and ext ".x"; without a dot the whole path is the stem.
  const std::string stem(path, static_cast<size_t>((dot ? dot : name + std::strlen(name)) - path));
  const std::string ext = dot ? dot : "";
  for (int n = 1; n <= kSafeSaveTempTries; ++n) {
    *kept = stem + (n == 1 ? " (kept)" : " (kept " + std::to_string(n) + ")") + ext;
    if (kept->size() >= static_cast<size_t>(kTakePathSize)) return 0;
    if (FioFileExists(kept->c_str()) || FioDirExists(kept->c_str())) continue;
    return FioRename(path, kept->c_str());
  }
  return 0;
}
