#include "HttpServer.h"

#include "Service.h"

#include <chrono>
#include <httplib.h>
#include <iostream>
#include <stdexcept>
#include <sys/socket.h>

namespace korvila::server {

namespace {

const char* const jsonType = "application/json; charset=utf-8";

void answer(httplib::Response& res, const Reply& reply)
{
    res.status = reply.status;
    if (reply.retryAfter > 0)
        res.set_header("Retry-After", std::to_string(reply.retryAfter));
    res.set_content(reply.body, jsonType);
}

// Refuses a body over the path's limit. The rest of the body is never read, so the connection
// must not carry another request (the unread bytes would be taken for one): the answer is
// written through a content provider that reports failure once the bytes are out, which makes
// the HTTP library close the connection right after the answer.
void tooLarge(httplib::Response& res)
{
    static const std::string body = "{\"code\":\"PAYLOAD_TOO_LARGE\"}";
    res.status = 413;
    res.set_header("Connection", "close");
    res.set_content_provider(body.size(), jsonType,
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 sink.write(body.data() + offset, body.size() - offset);
                                 return false;
                             });
}

// The declared body length, or -1 when none is declared.
long long declaredLength(const httplib::Request& req)
{
    if (!req.has_header("Content-Length"))
        return -1;
    auto text = req.get_header_value("Content-Length");
    try {
        std::size_t used = 0;
        auto n = std::stoll(text, &used);
        return used == text.size() && n >= 0 ? n : LLONG_MAX;
    } catch (...) {
        return LLONG_MAX;
    }
}

bool exceedsLimit(const httplib::Request& req)
{
    auto n = declaredLength(req);
    return n >= 0 && static_cast<unsigned long long>(n) > Service::bodyLimit(req.path);
}

} // namespace

HttpServer::HttpServer(Service& service, HttpOptions options)
    : service_(service), options_(std::move(options))
{
    if (tls()) {
        auto ssl = std::make_unique<httplib::SSLServer>(options_.tlsCert.c_str(), options_.tlsKey.c_str());
        if (!ssl->is_valid())
            throw std::runtime_error("cannot load the TLS certificate or key");
        server_ = std::move(ssl);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    auto& s = *server_;
    int threads = options_.threads;
    s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    s.set_keep_alive_max_count(1000);
    s.set_keep_alive_timeout(15);
    s.set_read_timeout(30);
    s.set_write_timeout(30);
    s.set_tcp_nodelay(true);
    // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a second
    // server bind the same port and silently take part of the connections.
    s.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A backstop for requests that reach no handler below; the handlers apply the path's limit.
    s.set_payload_max_length(ledgerBodyLimit);

    // A client that asks first ("Expect: 100-continue") is refused before it sends the body.
    s.set_expect_100_continue_handler([](const httplib::Request& req, httplib::Response& res) {
        if (exceedsLimit(req)) {
            tooLarge(res);
            return 413;
        }
        return 100;
    });
    s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (exceedsLimit(req)) {
            tooLarge(res);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    auto get = [this](const httplib::Request& req, httplib::Response& res) {
        answer(res,
               service_.handle("GET", req.path, {}, req.get_header_value("Authorization"), req.remote_addr));
    };
    auto post = [this](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& read) {
        auto limit = Service::bodyLimit(req.path);
        std::string body;
        auto declared = declaredLength(req);
        if (declared > 0)
            body.reserve(static_cast<std::size_t>(declared));
        bool over = false;
        // A request with neither a length nor chunked coding has no body (the library would
        // otherwise wait for the connection to close). Chunked bodies carry no length up
        // front: stop reading at the limit.
        if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
            read([&](const char* data, std::size_t n) {
                if (body.size() + n > limit) {
                    over = true;
                    return false;
                }
                body.append(data, n);
                return true;
            });
        }
        if (over) {
            tooLarge(res);
            return;
        }
        answer(res, service_.handle("POST", req.path, body, req.get_header_value("Authorization"),
                                    req.remote_addr));
    };
    for (const char* path : {"/api/account", "/api/vault/enrollment", "/api/vault/ledger"})
        s.Get(path, get);
    for (const char* path :
         {"/auth/register", "/auth/resendConfirmationEmail", "/auth/verifyCode", "/auth/login",
          "/auth/refresh", "/auth/forgotPassword", "/auth/resetPassword", "/api/account/business",
          "/api/account/logout-all", "/api/vault/enrollment", "/api/vault/ledger"})
        s.Post(path, post);

    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty() || res.content_length_ > 0)
            return;
        const char* code = res.status == 404   ? "NOT_FOUND"
                           : res.status == 413 ? "PAYLOAD_TOO_LARGE"
                           : res.status == 400 ? "INVALID_REQUEST"
                                               : "REQUEST_FAILED";
        res.set_content(std::string("{\"code\":\"") + code + "\"}", jsonType);
    });
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        answer(res, Reply{500, "{\"code\":\"INTERNAL_ERROR\"}"});
    });
    if (options_.logRequests) {
        s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            // Only what identifies the exchange: no headers, no query, no bodies.
            // The decoded path may hold anything; keep the log one line of printable text.
            std::string path = req.path.substr(0, 200);
            for (auto& c : path)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    c = '?';
            std::cerr << "http: " << req.method << ' ' << path << ' ' << res.status << std::endl;
        });
    }
}

HttpServer::~HttpServer() = default;

int HttpServer::bind()
{
    int port = options_.port;
    if (port == 0) {
        port = server_->bind_to_any_port(options_.host);
        if (port < 0)
            throw std::runtime_error("cannot listen on " + options_.host);
    } else if (!server_->bind_to_port(options_.host, port)) {
        throw std::runtime_error("cannot listen on " + options_.host + ":" + std::to_string(port));
    }
    return port;
}

void HttpServer::run()
{
    server_->listen_after_bind();
}

void HttpServer::stop()
{
    server_->stop();
}

} // namespace korvila::server
