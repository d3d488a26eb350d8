#include "vault/DocumentCompression.h"

#include "vault/VaultFailure.h"

// The custom allocator (wiping every block it frees) is part of zstd's advanced interface.
#define ZSTD_STATIC_LINKING_ONLY
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <zstd.h>

namespace korvila::documentCompression {
namespace {

// Decoder windows above 16 MiB are refused, which bounds the decoder's own memory whatever the
// frame header claims. Our frames use level 3, whose window is far smaller.
constexpr int maxWindowLog = 24;
constexpr std::size_t firstStep = std::size_t{256} << 10;

// Every block zstd allocates carries its size in front, so it can be wiped when freed.
void* wipingAlloc(void*, std::size_t size)
{
    auto* block = static_cast<std::uint8_t*>(std::malloc(size + alignof(std::max_align_t)));
    if (!block) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return block + alignof(std::max_align_t);
}

void wipingFree(void*, void* address)
{
    if (!address) {
        return;
    }
    auto* block = static_cast<std::uint8_t*>(address) - alignof(std::max_align_t);
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    OPENSSL_cleanse(address, size);
    std::free(block);
}

constexpr ZSTD_customMem wipingMemory{wipingAlloc, wipingFree, nullptr};

struct FreeCCtx
{
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct FreeDCtx
{
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

[[noreturn]] void invalid()
{
    throw VaultFailure(vaultCodes::INVALID_COMPRESSION);
}

} // namespace

SecretBytes compress(std::string_view text, int level)
{
    if (text.size() > maxDocumentBytes) {
        throw VaultFailure(vaultCodes::DOCUMENT_TOO_LARGE);
    }
    std::unique_ptr<ZSTD_CCtx, FreeCCtx> cctx(ZSTD_createCCtx_advanced(wipingMemory));
    if (!cctx) {
        throw std::bad_alloc();
    }
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
    SecretBytes out(ZSTD_compressBound(text.size()), SecretBytes::Uninitialized{});
    const std::size_t written = ZSTD_compress2(cctx.get(), out.data(), out.size(), text.data(), text.size());
    if (ZSTD_isError(written)) {
        throw VaultFailure(vaultCodes::CIPHER_FAILURE);
    }
    return SecretBytes(std::span<const std::uint8_t>(out.data(), written));
}

Inflated decompress(std::span<const std::uint8_t> frame, std::size_t limit)
{
    std::unique_ptr<ZSTD_DCtx, FreeDCtx> dctx(ZSTD_createDCtx_advanced(wipingMemory));
    if (!dctx) {
        throw std::bad_alloc();
    }
    ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, maxWindowLog);
    // The size a frame declares is never trusted for the allocation: the buffer starts small and
    // doubles, each step capped at the limit plus one byte so that passing the limit is seen.
    Inflated out;
    out.bytes =
        SecretBytes(std::min(limit + 1, std::max(firstStep, frame.size() * 4)), SecretBytes::Uninitialized{});
    ZSTD_inBuffer in{frame.data(), frame.size(), 0};
    for (;;) {
        ZSTD_outBuffer dst{out.bytes.data(), out.bytes.size(), out.size};
        const std::size_t hint = ZSTD_decompressStream(dctx.get(), &dst, &in);
        out.size = dst.pos;
        if (ZSTD_isError(hint)) {
            invalid();
        }
        if (out.size > limit) {
            throw VaultFailure(vaultCodes::DOCUMENT_TOO_LARGE);
        }
        if (hint == 0) {
            // One frame ends here; anything after it is not ours.
            if (in.pos != in.size) {
                invalid();
            }
            return out;
        }
        if (dst.pos < dst.size) {
            // The decoder stopped with room left: it needs input that is not there.
            if (in.pos == in.size) {
                invalid();
            }
            continue;
        }
        // Full: grow (the old buffer is wiped as it is released).
        SecretBytes bigger(std::min(limit + 1, out.bytes.size() * 2), SecretBytes::Uninitialized{});
        std::memcpy(bigger.data(), out.bytes.data(), out.size);
        out.bytes = std::move(bigger);
    }
}

} // namespace korvila::documentCompression
