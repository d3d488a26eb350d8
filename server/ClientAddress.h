#pragma once
// Client addresses as the front end counts them: the peer of a socket, the key of the
// per-address connection cap, and the address attempt limits count behind a trusted proxy.

#include "HttpParser.h"

#include <string>
#include <sys/socket.h>

namespace korvila::server {

// The address in the form peers are compared in (as inet_ntop writes it), or "" when `text`
// is not a numeric address.
std::string canonicalAddress(const std::string& text);

// The numeric address of a connected peer; an IPv4 client of a dual-stack socket counts as its
// IPv4 address.
std::string peerAddress(const sockaddr_storage& addr);

// What the per-address connection cap counts for a client address: an IPv4 address as it is,
// an IPv6 address as its /64 network (one IPv6 client usually holds a whole /64 and could
// otherwise open its connections from as many addresses as it likes).
std::string connectionCapKey(const std::string& peer);

// The address rate limits count against: the peer, or, when the peer is the trusted proxy
// (canonical form; empty for none), the address the proxy appended last to X-Forwarded-For.
std::string clientAddress(const std::string& peer, const std::string& trustedProxy, const http::Head& head);

} // namespace korvila::server
