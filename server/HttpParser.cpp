/*
 * Reads HTTP/1.x requests incrementally from a connection's input buffer. HeadReader::read scans
 * for the blank line that ends a head, remembering its position between calls, and hands the head
 * text to parseHead. parseHead splits it into method, path, query and lower-cased headers.
 * frameRequest turns those headers into keep-alive, length or chunked framing, which
 * BodyReader::start takes before BodyReader::read consumes the body. Each stage erases from the
 * buffer only what it used, so bytes of a pipelined next request stay in place. Errors are
 * returned as Refusal values carrying a status and code, not thrown.
 */
#include "HttpParser.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace korvila::server::http {

namespace {

// A chunk-size line longer than this is not a size.
constexpr std::size_t maxChunkLine = 1024;

bool isTokenChar(char c)
{
    // Letters, digits and the listed punctuation make up the token characters allowed in methods
    // and header names.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// The declared body length: nothing when none is declared; a refusal when it is malformed or
// declared twice with different values.
std::optional<Refusal> contentLength(const Head& head, std::optional<std::uint64_t>& out)
{
    for (const auto& [name, value] : head.headers) {
        if (name != "content-length")
            continue;
        // At most 18 digits keeps the value below 10^18, so stoull below neither overflows nor
        // throws.
        if (value.empty() || value.size() > 18 ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return badRequest;
        auto n = std::stoull(value);
        // Repeated equal lengths are accepted ("5" and "5" give 5); differing ones such as "5" and
        // "6" are refused.
        if (out && *out != n)
            return badRequest;
        out = n;
    }
    return std::nullopt;
}

} // namespace

const std::string* Head::find(std::string_view name) const
{
    // Names compare exactly, so callers pass lower-case names, the form parseHead stores.
    for (const auto& [n, v] : headers)
        if (n == name)
            return &v;
    return nullptr;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimSpaces(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool hasToken(const std::string* value, std::string_view token)
{
    if (!value)
        return false;
    std::string_view rest = *value;
    while (!rest.empty()) {
        auto comma = rest.find(',');
        // Items are trimmed and lower-cased before comparing, so "Keep-Alive, Upgrade" holds
        // "keep-alive"; `token` must itself be lower case.
        if (lower(trimSpaces(rest.substr(0, comma))) == token)
            return true;
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

std::optional<Refusal> parseHead(std::string_view text, Head& out)
{
    std::vector<std::string_view> lines;
    // Looping while pos <= size yields a final line even without a trailing newline, so
    // lines.front() below always exists.
    for (std::size_t pos = 0; pos <= text.size();) {
        auto nl = text.find('\n', pos);
        auto line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        pos = nl + 1;
    }
    auto requestLine = lines.front();
    auto sp1 = requestLine.find(' ');
    auto sp2 = requestLine.rfind(' ');
    // Equal positions mean a single space, hence no version part; extra spaces end up inside the
    // target, which the check below refuses.
    if (sp1 == std::string_view::npos || sp1 == sp2 || sp1 == 0)
        return badRequest;
    auto method = requestLine.substr(0, sp1);
    auto target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    auto version = requestLine.substr(sp2 + 1);
    if (!std::all_of(method.begin(), method.end(), isTokenChar))
        return badRequest;
    // Only targets starting with '/' are accepted, with no spaces or control bytes.
    if (target.empty() || target.front() != '/' || std::any_of(target.begin(), target.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
        }))
        return badRequest;
    // Other "HTTP/" versions get 505, while anything else is a malformed request line.
    if (version == "HTTP/1.1")
        out.http11 = true;
    else if (version == "HTTP/1.0")
        out.http11 = false;
    else if (version.starts_with("HTTP/"))
        return Refusal{505, "HTTP_VERSION_NOT_SUPPORTED"};
    else
        return badRequest;
    out.method = std::string(method);
    // The query is everything after the first '?', without it; a target with no '?' gives an empty
    // query.
    auto q = target.find('?');
    out.path = std::string(target.substr(0, q));
    out.query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));

    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto line = lines[i];
        auto colon = line.find(':');
        // A folded continuation line fails here or at the name check, because its leading
        // whitespace is not a token character.
        if (colon == std::string_view::npos || colon == 0)
            return badRequest;
        auto name = line.substr(0, colon);
        if (!std::all_of(name.begin(), name.end(), isTokenChar))
            return badRequest;
        auto value = trimSpaces(line.substr(colon + 1));
        // Control characters other than tab are refused in values, so a bare CR cannot reach a
        // stored header.
        if (std::any_of(value.begin(), value.end(), [](char c) {
                return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
            }))
            return badRequest;
        // Duplicate headers are kept in arrival order, which contentLength and the
        // transfer-encoding count rely on.
        out.headers.emplace_back(lower(name), std::string(value));
    }
    return std::nullopt;
}

HeadReader::Result HeadReader::read(std::string& in, const HeadLimits& limits, Head& head, Refusal& refusal)
{
    // Blank lines before a request line are skipped (some clients send one after a body).
    while (scanned_ == 0 && !in.empty() && (in[0] == '\r' || in[0] == '\n')) {
        // A lone '\r' at the end may be the start of CRLF, so the loop waits for the next byte
        // before deciding how much to skip.
        if (in[0] == '\r' && in.size() < 2)
            return Result::needMore;
        in.erase(0, in[0] == '\r' && in[1] == '\n' ? 2 : 1);
    }
    auto refuse = [&](Refusal r) {
        refusal = r;
        return Result::refused;
    };
    std::size_t end = 0;
    // scanned_ carries over between calls, so each byte is searched only once as data arrives.
    while (scanned_ < in.size()) {
        auto nl = in.find('\n', scanned_);
        if (nl == std::string::npos)
            break;
        bool blank = nl == scanned_ || (nl == scanned_ + 1 && in[scanned_] == '\r');
        scanned_ = nl + 1;
        if (blank) {
            end = nl + 1;
            break;
        }
        // lines_ counts the request line as well as the headers, hence the allowance of one extra
        // line.
        if (++lines_ > limits.maxLines + 1)
            return refuse(headTooLarge);
    }
    if (end == 0)
        return in.size() > limits.maxBytes ? refuse(headTooLarge) : Result::needMore;
    if (end > limits.maxBytes)
        return refuse(headTooLarge);
    auto text = std::string_view(in).substr(0, end);
    // Removes the blank line's terminator, then the last header's '\n'; parseHead strips any '\r'
    // left on that line.
    text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
    if (text.ends_with('\r'))
        text.remove_suffix(1);
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    if (auto refused = parseHead(text, head))
        return refuse(*refused);
    // Only a successfully parsed head is erased from the buffer; a refusal leaves the input
    // untouched.
    in.erase(0, end);
    // Resetting the counters lets the next request on the same connection start a fresh scan.
    scanned_ = 0;
    lines_ = 0;
    return Result::complete;
}

std::optional<Refusal> frameRequest(const Head& head, std::size_t limit, Framing& out)
{
    auto connection = head.find("connection");
    // HTTP/1.1 connections persist unless "close" is listed, while HTTP/1.0 persists only with
    // "keep-alive".
    out.keepAlive = head.http11 ? !hasToken(connection, "close") : hasToken(connection, "keep-alive");

    std::optional<std::uint64_t> length;
    if (auto refused = contentLength(head, length))
        return refused;
    auto coding = head.find("transfer-encoding");
    if (coding) {
        // Plain chunked coding only, and never together with a length: a message that two
        // readers (a proxy and this server) could frame differently is refused.
        auto codings = std::count_if(head.headers.begin(), head.headers.end(),
                                     [](const auto& h) { return h.first == "transfer-encoding"; });
        if (length || codings != 1)
            return badRequest;
        if (lower(trimSpaces(*coding)) != "chunked")
            return Refusal{501, "TRANSFER_ENCODING_NOT_SUPPORTED"};
    }
    out.chunked = coding != nullptr;
    // A chunked body leaves the length at 0, so the limit check here covers only declared lengths;
    // BodyReader checks chunked sizes as they arrive.
    out.length = length.value_or(0);
    if (out.length > limit)
        return bodyTooLarge;
    if (auto type = head.find("content-type"); type && lower(trimSpaces(*type)).starts_with("multipart/"))
        return badRequest;
    return std::nullopt;
}

void BodyReader::start(const Framing& framing, std::size_t limit, std::size_t maxTrailerBytes)
{
    chunked_ = framing.chunked;
    length_ = framing.length;
    limit_ = limit;
    maxTrailerBytes_ = maxTrailerBytes;
    chunk_ = Chunk::size;
    chunkLeft_ = 0;
    trailerBytes_ = 0;
    body_.clear();
    // Only a declared length is reserved, and frameRequest has already kept it within its limit.
    if (!chunked_)
        body_.reserve(static_cast<std::size_t>(length_));
}

std::string BodyReader::takeBody()
{
    auto body = std::move(body_);
    // Resets the moved-from string to a defined empty state, ready for the next request.
    body_ = std::string();
    return body;
}

void BodyReader::clear()
{
    body_.clear();
}

BodyReader::Step BodyReader::read(std::string& in)
{
    if (chunked_)
        return readChunked(in);
    Step step;
    // No more than the remaining declared length is taken, so bytes of a following request stay in
    // `in`.
    auto take = std::min<std::size_t>(in.size(), static_cast<std::size_t>(length_) - body_.size());
    if (take > 0) {
        body_.append(in, 0, take);
        in.erase(0, take);
        step.moved = true;
    }
    // A zero length completes immediately, with no bytes consumed.
    step.complete = body_.size() == length_;
    return step;
}

BodyReader::Step BodyReader::readChunked(std::string& in)
{
    Step step;
    auto refuse = [&](Refusal r) {
        step.moved = true;
        step.refused = r;
        return step;
    };
    for (;;) {
        switch (chunk_) {
        case Chunk::size: {
            auto nl = in.find('\n');
            if (nl == std::string::npos)
                return in.size() > maxChunkLine ? refuse(badRequest) : step;
            std::string_view line(in.data(), nl);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            // Chunk extensions after ';' are dropped: "1a;x=y" reads as 0x1a = 26 bytes.
            line = line.substr(0, line.find(';'));
            line = trimSpaces(line);
            // At most 15 hex digits keeps the size below 2^60, so stoull fits and the sum in the
            // limit check cannot overflow.
            if (line.empty() || line.size() > 15 || !std::all_of(line.begin(), line.end(), [](char ch) {
                    return std::isxdigit(static_cast<unsigned char>(ch)) != 0;
                }))
                return refuse(badRequest);
            chunkLeft_ = std::stoull(std::string(line), nullptr, 16);
            in.erase(0, nl + 1);
            step.moved = true;
            // The limit is checked when the size is announced, before any of that chunk's data is
            // read.
            if (body_.size() + chunkLeft_ > limit_)
                return refuse(bodyTooLarge);
            // A zero-size chunk ends the data, and trailer lines follow.
            chunk_ = chunkLeft_ == 0 ? Chunk::trailer : Chunk::data;
            break;
        }
        case Chunk::data: {
            auto take = std::min<std::size_t>(in.size(), static_cast<std::size_t>(chunkLeft_));
            if (take == 0)
                return step;
            body_.append(in, 0, take);
            in.erase(0, take);
            chunkLeft_ -= take;
            step.moved = true;
            if (chunkLeft_ == 0)
                chunk_ = Chunk::dataEnd;
            break;
        }
        case Chunk::dataEnd:
            if (in.starts_with("\r\n")) {
                in.erase(0, 2);
            } else if (in.starts_with("\n")) {
                in.erase(0, 1);
            } else if (in.empty() || in == "\r") {
                return step;
            } else {
                return refuse(badRequest);
            }
            chunk_ = Chunk::size;
            step.moved = true;
            break;
        // Trailer lines are counted against maxTrailerBytes and discarded; the first blank line
        // completes the body.
        case Chunk::trailer: {
            auto nl = in.find('\n');
            if (nl == std::string::npos)
                return trailerBytes_ + in.size() > maxTrailerBytes_ ? refuse(headTooLarge) : step;
            bool blank = nl == 0 || (nl == 1 && in[0] == '\r');
            trailerBytes_ += nl + 1;
            in.erase(0, nl + 1);
            step.moved = true;
            if (trailerBytes_ > maxTrailerBytes_)
                return refuse(headTooLarge);
            if (blank) {
                step.complete = true;
                return step;
            }
            break;
        }
        }
    }
}

} // namespace korvila::server::http
