// The HTTP front end in process, with raw bytes: what happens to a body that is not read.

#include "TestSupport.h"

namespace korvila::server::test {
namespace {

// After refusing a body it did not read, the server closes the connection: the unread bytes are
// never taken for a further request.
TEST(Http, RefusedBodyIsNotReadAsTheNextRequest)
{
    Harness h;
    std::string smuggled = "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n";
    std::string body = smuggled + std::string(70000 - smuggled.size(), ' ');
    auto received =
        exchange(h.port(), "POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n" + body);
    EXPECT_TRUE(received.starts_with("HTTP/1.1 413")) << received;
    EXPECT_EQ(received.find("404"), std::string::npos) << received;
    EXPECT_EQ(received.find("HTTP/1.1", 1), std::string::npos) << received;
}

// A POST without Content-Length or chunked coding has an empty body; the answer does not wait
// for the client to close the connection.
TEST(Http, PostWithoutLengthHasNoBody)
{
    Harness h;
    auto t = h.signUp("pia@example.com");
    auto received =
        exchange(h.port(), "POST /api/account/logout-all HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                           "Authorization: Bearer " +
                               t.access + "\r\n\r\n");
    EXPECT_TRUE(received.starts_with("HTTP/1.1 200")) << received;
    EXPECT_EQ(h.get("/api/account", t.access).status, 403);
}

} // namespace
} // namespace korvila::server::test
