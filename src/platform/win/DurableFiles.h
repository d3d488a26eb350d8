#pragma once
// File steps whose results survive a crash or a power cut, on wide-character paths: a new file
// written and flushed to the disk, and renames that reach the disk (MOVEFILE_WRITE_THROUGH)
// before they return. Failures throw WinError naming the step.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvila::win {

// Creates `path` (it must not exist), writes `bytes` and flushes them to the disk.
void writeNewFileDurably(const std::wstring& path, std::span<const std::uint8_t> bytes);

// At most `maxBytes` bytes of the file; none when it does not exist.
std::optional<std::vector<std::uint8_t>> readFileHead(const std::wstring& path, std::size_t maxBytes);

// Moves `from` to `to`, which must not exist.
void renameDurably(const std::wstring& from, const std::wstring& to);

// The steps of replaceKeeping, each complete on the disk when it is reported.
enum class ReplaceStep
{
    previousKept,
    replaced
};

// Puts `replacement` in the place of `target` and keeps the previous target as `keptAs`, with
// never a moment without a target: the previous file is first linked as `keptAs` (a second name
// of the same file), then the replacement is moved over the target in one rename. A crash
// between the steps leaves the old target (and perhaps its second name); after them, the new
// one. `afterStep` (tests only) is called after each step.
void replaceKeeping(const std::wstring& target, const std::wstring& replacement, const std::wstring& keptAs,
                    const std::function<void(ReplaceStep)>& afterStep = {});

} // namespace korvila::win
