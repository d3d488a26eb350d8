#include "platform/win/DurableFiles.h"

#include "WinTestSupport.h"
#include "platform/win/WinError.h"

#include <gtest/gtest.h>
#include <optional>

using namespace korvila::win;
using namespace korvila::win::testing;

namespace {

std::optional<std::string> textOf(const std::wstring& path)
{
    const auto bytes = readFileHead(path, 1024);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

TEST(DurableFiles, WriteReadAndRenameRefuseToOverwrite)
{
    ScratchFolder folder;
    const std::wstring a = folder.file(L"a.dpapi"), b = folder.file(L"b.dpapi");
    EXPECT_EQ(readFileHead(a, 16), std::nullopt);
    EXPECT_EQ(readFileHead(folder.file(L"no-folder\\a"), 16), std::nullopt);

    writeNewFileDurably(a, bytesOf("first key file"));
    EXPECT_EQ(textOf(a), "first key file");
    EXPECT_EQ(readFileHead(a, 5), bytesOf("first"));
    EXPECT_THROW(writeNewFileDurably(a, bytesOf("other")), WinError) << "an existing file was overwritten";
    EXPECT_EQ(textOf(a), "first key file");

    writeNewFileDurably(b, {});
    EXPECT_EQ(readFileHead(b, 16), std::vector<std::uint8_t>{});
    EXPECT_THROW(renameDurably(a, b), WinError);
    EXPECT_EQ(textOf(b), "");
    const std::wstring c = folder.file(L"c.dpapi");
    renameDurably(a, c);
    EXPECT_EQ(textOf(a), std::nullopt);
    EXPECT_EQ(textOf(c), "first key file");
}

TEST(DurableFiles, LargeFileIsWrittenAndReadWhole)
{
    ScratchFolder folder;
    std::vector<std::uint8_t> big(3u << 20);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    }
    writeNewFileDurably(folder.file(L"big"), big);
    EXPECT_EQ(readFileHead(folder.file(L"big"), big.size() + 1), big);
}

TEST(DurableFiles, ReplaceKeepsThePreviousFile)
{
    ScratchFolder folder;
    const std::wstring target = folder.file(L"k.dpapi"), fresh = folder.file(L"k.dpapi.1.new"),
                       kept = folder.file(L"k.dpapi.1.replaced");
    writeNewFileDurably(target, bytesOf("old"));
    writeNewFileDurably(fresh, bytesOf("new"));
    std::vector<ReplaceStep> steps;
    replaceKeeping(target, fresh, kept, [&steps](ReplaceStep s) { steps.push_back(s); });
    EXPECT_EQ(textOf(target), "new");
    EXPECT_EQ(textOf(kept), "old");
    EXPECT_EQ(textOf(fresh), std::nullopt);
    EXPECT_EQ(steps, (std::vector<ReplaceStep>{ReplaceStep::previousKept, ReplaceStep::replaced}));

    // A kept name that exists already stops the replacement before the target changes.
    writeNewFileDurably(fresh, bytesOf("newer"));
    EXPECT_THROW(replaceKeeping(target, fresh, kept), WinError);
    EXPECT_EQ(textOf(target), "new");
    EXPECT_EQ(textOf(kept), "old");
}

// A process that ends abruptly at any point of a replacement leaves the target readable, holding
// the old or the new content. (Ending the process does not lose what the system has cached; the
// flush and the write-through renames that keep a power cut from doing so are Windows' part.)
TEST(DurableFiles, ProcessEndingBetweenTheStepsLeavesOldOrNewTarget)
{
    struct Case
    {
        const wchar_t* crashAfter;
        std::string target;
        std::optional<std::string> kept;
    };
    const Case cases[] = {
        {L"written", "old", std::nullopt},
        {L"kept", "old", "old"},
        {L"replaced", "new", "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.crashAfter, c.crashAfter + wcslen(c.crashAfter)));
        ScratchFolder folder;
        const std::wstring target = folder.file(L"k.dpapi"), fresh = folder.file(L"k.dpapi.2.new"),
                           kept = folder.file(L"k.dpapi.2.replaced");
        writeNewFileDurably(target, bytesOf("old"));
        ASSERT_EQ(runChild({L"replace-crash", target, fresh, kept, L"new", c.crashAfter}), childCrashed);
        EXPECT_EQ(textOf(target), c.target);
        EXPECT_EQ(textOf(kept), c.kept);

        // The next replacement, with names of its own, completes from whatever was left.
        const std::wstring next = folder.file(L"k.dpapi.3.new"),
                           keptNext = folder.file(L"k.dpapi.3.replaced");
        writeNewFileDurably(next, bytesOf("next"));
        replaceKeeping(target, next, keptNext);
        EXPECT_EQ(textOf(target), "next");
        EXPECT_EQ(textOf(keptNext), c.target);
    }
}
