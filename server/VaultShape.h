#pragma once
// Shape and binding checks of the sealed objects the service stores. The service never holds a
// key: it only makes sure an envelope is well formed, bound to the business and to the object
// and revision it is stored as, so that nothing malformed is ever handed back to a device.

#include "json/Json.h"
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvila::server {

inline constexpr std::int64_t maxRevision = 9007199254740991; // 2^53 - 1
inline constexpr std::size_t maxCiphertextBytes = 8388608;

struct EnvelopeExpectation
{
    std::string_view tenantId;
    std::string_view objectId;
    std::int64_t revision = 1;
    std::string_view purpose; // "document" or "dataKey"
    // Limits on the ciphertext's base64url text, beyond the general byte limit.
    std::optional<std::size_t> exactCiphertextChars;
    std::optional<std::size_t> maxCiphertextChars;
};

// True when `s` is unpadded canonical base64url of at most `maxBytes` bytes (exactly
// `exactBytes` when given).
bool isCanonicalBase64url(std::string_view s, std::size_t maxBytes,
                          std::optional<std::size_t> exactBytes = std::nullopt);
bool isIdentifier(std::string_view s);

// True when `v` is a well-formed envelope object (ten keys, version, suite, types, binding
// ranges, canonical encodings) that also meets `expect`. Version 1 seals the payload itself,
// version 2 a compressed document (purpose "document" only); both have the same ten members.
bool isValidEnvelope(const json::Value& v, const EnvelopeExpectation& expect);

// The envelope's compact JSON with its ten members in their fixed order, so the same envelope
// always has the same text whatever order it arrived in. Only for envelopes that passed
// `isValidEnvelope`.
std::string canonicalEnvelope(const json::Value& v);

// A closed month as archives are keyed: "YYYY-MM" with a month from 01 to 12.
bool isArchiveMonth(std::string_view month);
// The object id an archive of `month` is sealed for, e.g. "archive-2026-01".
std::string archiveObjectId(std::string_view month);

// An enrollment bundle {"recovery": ..., "check": ...} for `tenantId`.
bool isValidBundle(const json::Value& v, std::string_view tenantId);
std::string canonicalBundle(const json::Value& v);

} // namespace korvila::server
