#pragma once
// Small blocking file steps whose results must survive a crash: a new file written and flushed to
// the disk, and renames that reach the disk before they return. Call them off the UI thread
// (runOn with blockingPool). Failures throw PlatformFailure.

#include "platform/PlatformCodes.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvila {

// Creates `path` (it must not exist), writes `bytes`, flushes them to the disk and closes it.
void writeNewFileDurably(const QString& path, const std::vector<std::uint8_t>& bytes);

// Reads at most `maxBytes` bytes of the file; none when it does not exist.
std::optional<std::vector<std::uint8_t>> readFileHead(const QString& path, std::size_t maxBytes);

// Moves `from` to `to`, which must not exist.
void renameDurably(const QString& from, const QString& to);

// Puts `replacement` in the place of `target` and keeps the previous `target` as `keptAs`. The
// previous file is first linked as `keptAs` (a hard link), then the replacement is renamed over
// the target in one step, so there is never a moment without a target file.
void replaceKeeping(const QString& target, const QString& replacement, const QString& keptAs);

} // namespace korvila
