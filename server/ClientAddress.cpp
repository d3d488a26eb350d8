/*
 * Turns socket peers and header text into address strings that compare equal for the same address.
 * Each form is made by parsing to binary with inet_pton and writing back with inet_ntop, so
 * spelling differences such as case or zero runs vanish. The connection cap folds IPv6 peers into
 * their /64 network. Behind a trusted proxy, the client address comes from the header the proxy
 * appended, falling back to the peer whenever that header is missing or not a numeric address.
 */
#include "ClientAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace korvila::server {

std::string canonicalAddress(const std::string& text)
{
    // Sized for an in6_addr so the same buffer also holds the smaller in_addr the IPv4 attempt
    // writes.
    unsigned char buf[sizeof(in6_addr)];
    char out[INET6_ADDRSTRLEN] = {};
    // The round trip normalises spelling: "2001:DB8:0::1" comes back as "2001:db8::1".
    if (::inet_pton(AF_INET, text.c_str(), buf) == 1)
        return ::inet_ntop(AF_INET, buf, out, sizeof out);
    if (::inet_pton(AF_INET6, text.c_str(), buf) == 1)
        return ::inet_ntop(AF_INET6, buf, out, sizeof out);
    return "";
}

std::string peerAddress(const sockaddr_storage& addr)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
    } else if (addr.ss_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
        // An IPv4-mapped address ::ffff:a.b.c.d keeps the IPv4 address in its last four bytes.
        if (IN6_IS_ADDR_V4MAPPED(&a6))
            ::inet_ntop(AF_INET, &a6.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &a6, text, sizeof text);
    }
    // Any other family returns "", since the buffer starts zeroed.
    return text;
}

std::string connectionCapKey(const std::string& peer)
{
    in6_addr a6{};
    // Text without a colon, or not valid IPv6, is returned unchanged.
    if (peer.find(':') == std::string::npos || ::inet_pton(AF_INET6, peer.c_str(), &a6) != 1)
        return peer;
    // Zeroing the low eight bytes keeps the /64 prefix: 2001:db8:1:2:aa:bb:cc:dd becomes
    // "2001:db8:1:2::/64".
    std::memset(&a6.s6_addr[8], 0, 8);
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &a6, text, sizeof text);
    return std::string(text) + "/64";
}

std::string clientAddress(const std::string& peer, const std::string& trustedProxy, const http::Head& head)
{
    if (trustedProxy.empty() || peer != trustedProxy)
        return peer;
    const std::string* forwarded = nullptr;
    for (const auto& [name, value] : head.headers)
        if (name == "x-forwarded-for")
            forwarded = &value; // the last field is the one the proxy wrote
    if (!forwarded)
        return peer;
    auto comma = forwarded->rfind(',');
    auto last = canonicalAddress(std::string(
        http::trimSpaces(std::string_view(*forwarded).substr(comma == std::string::npos ? 0 : comma + 1))));
    return last.empty() ? peer : last;
}

} // namespace korvila::server
