// The Windows half of DurableFile: platform/win/DurableFiles on native wide-character paths.
#include "platform/DurableFile.h"
#include "platform/Logging.h"
#include "platform/win/DurableFiles.h"
#include "platform/win/WinError.h"

#include <QDir>
#include <string>
#include <utility>

namespace korvila {
namespace {

std::wstring native(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// The path may name the user (it lies in the home folder), so only the step and the error go to
// the log.
template <typename Step> auto logged(Step&& step)
{
    try {
        return std::forward<Step>(step)();
    } catch (const win::WinError& e) {
        qCWarning(logPlatform) << "file step failed:" << e.step() << "error" << e.error();
        throw PlatformFailure(platformCodes::FILE_OPERATION_FAILED);
    }
}

} // namespace

void writeNewFileDurably(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    logged([&] { win::writeNewFileDurably(native(path), bytes); });
}

std::optional<std::vector<std::uint8_t>> readFileHead(const QString& path, std::size_t maxBytes)
{
    return logged([&] { return win::readFileHead(native(path), maxBytes); });
}

void renameDurably(const QString& from, const QString& to)
{
    logged([&] { win::renameDurably(native(from), native(to)); });
}

void replaceKeeping(const QString& target, const QString& replacement, const QString& keptAs)
{
    logged([&] { win::replaceKeeping(native(target), native(replacement), native(keptAs)); });
}

} // namespace korvila
