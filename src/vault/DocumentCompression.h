#pragma once
// The zstd step of a compressed sealed document. Both directions run on buffers that are wiped
// when released (the compressed bytes and the decoder's window are plaintext too), and opening is
// bounded: the document is inflated in steps into a buffer that grows only as far as the limit, so
// a small frame that claims or produces more is refused before it is all in memory.

#include "vault/SecretBytes.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace korvila::documentCompression {

// The largest document text a compressed envelope may hold (64 MiB).
inline constexpr std::size_t maxDocumentBytes = std::size_t{64} << 20;
// The level sealing uses: level 3 compresses a ledger about as well as the levels up to 9 at a
// fraction of their time.
inline constexpr int defaultLevel = 3;

// One zstd frame of `text`. "DOCUMENT_TOO_LARGE" when the text passes maxDocumentBytes.
SecretBytes compress(std::string_view text, int level = defaultLevel);

// The decompressed text: `bytes` holds it in its first `size` bytes.
struct Inflated
{
    SecretBytes bytes;
    std::size_t size = 0;
    std::string_view text() const { return bytes.text().substr(0, size); }
};

// Exactly one complete frame, nothing after it. "INVALID_COMPRESSION" for a broken, truncated or
// trailing-data frame, "DOCUMENT_TOO_LARGE" as soon as the output would pass `limit`.
Inflated decompress(std::span<const std::uint8_t> frame, std::size_t limit = maxDocumentBytes);

} // namespace korvila::documentCompression
