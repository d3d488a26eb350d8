#pragma once
// The HTTP(S) front of the service: reads each request body up to the path's limit (413 beyond
// it, without reading on), hands method, path, body, Authorization header and client address to
// `Service::handle` and writes its JSON answer. Logs one line per request: method, path, status
// and time, never headers or bodies.

#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace korvila::server {

class Service;

struct HttpOptions
{
    std::string host = "127.0.0.1";
    int port = 8787; // 0 picks a free port
    std::string tlsCert;
    std::string tlsKey;
    int threads = 32;
    bool logRequests = true;
};

class HttpServer
{
public:
    // Throws std::runtime_error when the TLS certificate or key cannot be loaded.
    HttpServer(Service& service, HttpOptions options);
    ~HttpServer();
    // Binds the listening socket; returns the bound port. Throws when binding fails.
    int bind();
    // Serves until `stop()`.
    void run();
    void stop();
    bool tls() const { return !options_.tlsCert.empty(); }

private:
    Service& service_;
    HttpOptions options_;
    std::unique_ptr<httplib::Server> server_;
};

} // namespace korvila::server
