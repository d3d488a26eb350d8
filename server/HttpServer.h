#pragma once
// The HTTP(S) front of the service. One event-loop thread (epoll) owns every connection: it
// accepts, runs the TLS handshake, reads each request head and body under caps and deadlines,
// and writes the answers. Complete requests go to a pool of worker threads that run
// `Service::handle`, so a slow or idle connection costs a socket and a small buffer, never a
// thread. See server/README.md for the limits as an operator sees them.
//
// Logs one line per request: method, path, status and time, never headers, query or bodies.

#include <cstddef>
#include <memory>
#include <string>

namespace korvila::server {

class Service;

struct HttpOptions
{
    std::string host = "127.0.0.1";
    int port = 8787; // 0 picks a free port
    std::string tlsCert;
    std::string tlsKey;
    int threads = 32; // workers that run the service
    bool logRequests = true;

    // A request head (request line and header lines) larger than this, or with more header
    // lines, is answered 431 and the connection closed.
    std::size_t maxHeaderBytes = 16 * 1024;
    std::size_t maxHeaderLines = 64;
    // From the connection's opening (the TLS handshake included), or from the first byte of a
    // later request on the connection, the whole head must arrive within this time.
    int headerTimeoutSeconds = 10;
    // How long a kept-alive connection may wait for its next request.
    int idleTimeoutSeconds = 15;
    // A body, and an answer, must move at `minBytesPerSecond` on average once `bodyGraceSeconds`
    // have passed: the deadline is start + grace + bytes moved / rate.
    int bodyGraceSeconds = 10;
    std::size_t minBytesPerSecond = 4096;
    // Open connections in all and per client address; over the cap a connection is closed at once.
    int maxConnections = 1000;
    int maxConnectionsPerAddress = 32;
    // The reverse proxy in front of the service: connections from this address are not capped
    // per address, and the right-most X-Forwarded-For entry it sends becomes the client address.
    // Empty: X-Forwarded-For is ignored.
    std::string trustedProxy;
};

class HttpServer
{
public:
    // Throws std::runtime_error when the TLS certificate or key cannot be loaded.
    HttpServer(Service& service, HttpOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; returns the bound port. Throws when binding fails.
    int bind();
    // Serves until `stop()`.
    void run();
    // Safe from any thread, also before `run()`.
    void stop();
    bool tls() const { return !options_.tlsCert.empty(); }

private:
    struct Loop;
    HttpOptions options_;
    std::unique_ptr<Loop> loop_;
};

} // namespace korvila::server
