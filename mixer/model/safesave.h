// The files a safe save keeps beside its target: the temporary
// "<target>.~<n>" it writes first and then moves onto the target, and a
// copy of the target kept aside when the target must not be lost.
#pragma once

#include <functional>
#include <string>

#include "common/util/fileio.h"

// Temporary names "<target>.~1" .. "<target>.~1000" a save may take.
inline constexpr int kSafeSaveTempTries = 1000;

// n when `name` is "<targetName>.~<n>" with n in 1..kSafeSaveTempTries
// written without leading zeros (the names compared without regard to
// case, as the file system does); 0 for every other name.
int SafeSaveTempNumber(const char* name, const char* targetName);

// Deletes what interrupted saves to `path` left beside it: regular files
// under a temporary name that are empty or whose contents `isLeftover`
// recognises as the save's own. Any other file under such a name (the
// user's), a folder, and a file that cannot be deleted (open elsewhere)
// stay. Returns the number deleted.
int SafeSaveRemoveLeftovers(const char* path, const std::function<int(FioHandle)>& isLeftover);

// Moves the file at `path` to the first free name "<stem> (kept)<ext>",
// "<stem> (kept 2)<ext>", ... in its folder; 1 with that path in *kept, 0
// when no name was free or the move failed (the file then stays).
int SafeSaveKeepAside(const char* path, std::string* kept);
