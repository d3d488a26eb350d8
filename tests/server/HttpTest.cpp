// The HTTP front end in process, with raw bytes: what happens to a body that is not read; and
// its request reader on its own.

#include "HttpParser.h"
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

// The request reader on its own: a head and a chunked body give the same result whatever
// pieces the bytes arrive in (here: all at once, then one byte at a time).
TEST(HttpParser, ReadsAHeadAndAChunkedBodyInAnyPieces)
{
    const std::string request =
        "\r\nPOST /auth/login?x=1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
        "Connection: close\r\n\r\n"
        "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n"
        "GET /next HTTP/1.1\r\n";
    for (std::size_t piece : {request.size(), std::size_t{1}}) {
        SCOPED_TRACE(piece);
        http::HeadReader heads;
        http::Head head;
        http::Framing framing;
        http::BodyReader body;
        http::Refusal refusal{};
        std::string in;
        bool headDone = false, bodyDone = false;
        for (std::size_t at = 0; at < request.size() && !bodyDone; at += piece) {
            in += request.substr(at, piece);
            if (!headDone) {
                auto result = heads.read(in, {16384, 64}, head, refusal);
                ASSERT_NE(result, http::HeadReader::Result::refused) << refusal.code;
                if (result == http::HeadReader::Result::needMore)
                    continue;
                headDone = true;
                ASSERT_FALSE(http::frameRequest(head, 100, framing));
                body.start(framing, 100, 16384);
            }
            auto step = body.read(in);
            ASSERT_FALSE(step.refused) << step.refused->code;
            bodyDone = step.complete;
        }
        ASSERT_TRUE(bodyDone);
        EXPECT_EQ(head.method, "POST");
        EXPECT_EQ(head.path, "/auth/login");
        EXPECT_EQ(head.query, "x=1");
        EXPECT_TRUE(framing.chunked);
        EXPECT_FALSE(framing.keepAlive);
        EXPECT_EQ(body.takeBody(), "hello world");
        // What follows the body stays for the next request.
        EXPECT_TRUE(std::string("GET /next HTTP/1.1\r\n").starts_with(in)) << in;
    }
}

// Bodies refused while they are read: over the limit (declared in a chunk size), a chunk size
// that is not one, and a chunk not ended by a line end.
TEST(HttpParser, RefusesBrokenOrOversizedChunks)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {"over the limit", "65\r\n", 413},
        {"over the limit in the second chunk", "60\r\n" + std::string(0x60, 'a') + "\r\n5\r\n", 413},
        {"not hexadecimal", "1g\r\n", 400},
        {"size line too long", std::string(1025, '0'), 400},
        {"no line end after the data", "2\r\nabX", 400},
    };
    for (const auto& c : cases) {
        http::BodyReader body;
        body.start(http::Framing{true, true, 0}, 100, 16384);
        std::string in = c.bytes;
        auto step = body.read(in);
        ASSERT_TRUE(step.refused) << c.name;
        EXPECT_EQ(step.refused->status, c.status) << c.name;
    }
}

} // namespace
} // namespace korvila::server::test
