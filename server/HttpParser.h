#pragma once
// The request side of HTTP/1.1 for the front end, apart from sockets and the event loop: the
// request head read as its bytes arrive (under the size and line caps), how the body is framed
// (a length or chunked coding, keep-alive), and the body itself (under the path's limit).
// Strict where leniency would let a proxy and this server read one message as two: no folded
// lines, no space before a colon, no length together with a transfer coding.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvila::server::http {

// A parse or limit failure: the status and code the client gets before the connection closes.
struct Refusal
{
    int status;
    const char* code;
};

inline constexpr Refusal badRequest{400, "INVALID_REQUEST"};
inline constexpr Refusal headTooLarge{431, "REQUEST_HEADERS_TOO_LARGE"};
inline constexpr Refusal bodyTooLarge{413, "PAYLOAD_TOO_LARGE"};

struct Head
{
    std::string method, path, query;
    bool http11 = true;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case

    // The first header of that (lower-case) name.
    const std::string* find(std::string_view name) const;
};

std::string lower(std::string_view s);
// Without leading and trailing spaces and tabs.
std::string_view trimSpaces(std::string_view s);
// True when the comma-separated header `value` lists `token` (in lower case).
bool hasToken(const std::string* value, std::string_view token);

// Parses a complete head (without its blank line).
std::optional<Refusal> parseHead(std::string_view text, Head& out);

struct HeadLimits
{
    std::size_t maxBytes = 0; // request line and header lines together
    std::size_t maxLines = 0; // header lines, the request line not counted
};

// Finds a request head at the front of the received bytes as they arrive, remembering how far
// it has looked so each byte is scanned once.
class HeadReader
{
public:
    enum class Result
    {
        needMore,
        complete, // `head` is filled and its bytes are gone from `in`
        refused,
    };
    Result read(std::string& in, const HeadLimits& limits, Head& head, Refusal& refusal);

private:
    std::size_t scanned_ = 0; // bytes of `in` already split into lines
    std::size_t lines_ = 0;   // lines seen so far, request line included
};

// How a request's body is framed.
struct Framing
{
    bool keepAlive = true;
    bool chunked = false;
    std::uint64_t length = 0; // the declared length (0 when chunked or none)
};

// The framing of a request with this head, or a refusal: a malformed or doubled length, a length
// with a transfer coding, a coding other than chunked, a declared length over `limit`, or a
// multipart form (the service reads JSON only). `out.keepAlive` is set even on a refusal.
std::optional<Refusal> frameRequest(const Head& head, std::size_t limit, Framing& out);

// Reads a body of a declared length or in chunked coding out of the received bytes, under the
// path's limit; trailer fields are read and ignored under the head's byte cap.
class BodyReader
{
public:
    void start(const Framing& framing, std::size_t limit, std::size_t maxTrailerBytes);

    struct Step
    {
        bool moved = false; // bytes were taken from `in`
        bool complete = false;
        std::optional<Refusal> refused;
    };
    // Takes what `in` holds of the body (and no more).
    Step read(std::string& in);

    // The body read so far; taking it leaves the reader empty.
    std::string takeBody();
    void clear();

private:
    enum class Chunk
    {
        size,
        data,
        dataEnd,
        trailer,
    };
    Step readChunked(std::string& in);

    bool chunked_ = false;
    std::uint64_t length_ = 0;
    std::size_t limit_ = 0;
    std::size_t maxTrailerBytes_ = 0;
    std::string body_;
    Chunk chunk_ = Chunk::size;
    std::uint64_t chunkLeft_ = 0;
    std::size_t trailerBytes_ = 0;
};

} // namespace korvila::server::http
