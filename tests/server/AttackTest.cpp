// Attacks on the real korvila-server binary, all on loopback and bounded in time: header floods,
// malformed heads, slow and idle connections, the connection caps, and a large body sent
// without a valid token. The assertions are on outcomes (answered, status, connection closed,
// resident memory of the server process), never on how fast something went.
//
// Several client addresses come from the loopback network 127.0.0.0/8 (see RawConnection).

#include "TestSupport.h"
#include "support/ServerProcess.h"

#include <fstream>

namespace korvila::server::test {
namespace {

using korvila::testing::ServerProcess;
using namespace std::chrono_literals;

// The status of a plain request from `from`, or -1 when it got no answer within 5 s.
int statusOf(int port, const std::string& from = "127.0.0.1")
{
    RawConnection c(port, from);
    if (!c.connected() || !c.send("GET /api/account HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"))
        return -1;
    bool closed = false;
    auto answer = c.readToEnd(5s, closed);
    return answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3)) : -1;
}

// The server's process id, found by its data directory on its command line.
pid_t pidOf(const ServerProcess& server)
{
    auto needle = server.dataDir().string();
    for (auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find(KORVILA_SERVER_BINARY) == 0 && cmdline.find(needle) != std::string::npos)
            return std::stoi(name);
    }
    return -1;
}

// Resident memory in KiB (VmRSS), or -1.
long residentKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

ServerProcess::Options withArgs(std::vector<std::string> args)
{
    ServerProcess::Options o;
    o.extraArgs = std::move(args);
    return o;
}

// One connection sends header lines of 8 KB for as long as the server takes them: the server
// answers 431 and closes after a bounded amount, its memory does not follow the flood, and
// others are still served.
TEST(Attack, HeaderFloodIsCutOffAndMemoryStaysBounded)
{
    ServerProcess server;
    auto pid = pidOf(server);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(statusOf(server.port()), 401);
    auto before = residentKiB(pid);

    const std::string line = "X-Fill: " + std::string(8000, 'a') + "\r\n";
    constexpr std::size_t floodCap = 64u << 20; // per connection; the old server took all of it
    for (int round = 0; round < 4; ++round) {
        RawConnection c(server.port());
        ASSERT_TRUE(c.connected());
        std::size_t sent = 0;
        std::string answer;
        bool taken = c.send("GET /api/account HTTP/1.1\r\nHost: x\r\n");
        while (taken && sent < floodCap && answer.empty()) {
            taken = c.send(line);
            sent += line.size();
            answer = c.available();
        }
        bool closed = false;
        answer += c.readToEnd(3s, closed);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 431"))
            << "after " << sent << " bytes: " << answer.substr(0, 80);
        EXPECT_TRUE(closed);
        EXPECT_LT(sent, 4u << 20) << "the server read on";
    }
    auto after = residentKiB(pid);
    EXPECT_LT(after - before, 64 * 1024) << before << " KiB -> " << after << " KiB";
    EXPECT_EQ(statusOf(server.port()), 401);
    EXPECT_NE(server.errors().find("431"), std::string::npos) << "each refusal is logged";
}

// Malformed or oversized heads and unsupported bodies are answered and the connection closed.
TEST(Attack, RefusedHeads)
{
    ServerProcess server;
    std::string manyLines;
    for (int i = 0; i < 65; ++i)
        manyLines += "X-" + std::to_string(i) + ": 1\r\n";
    const std::string post = "POST /auth/login HTTP/1.1\r\nHost: x\r\n";
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string status;
        std::string code;
    };
    const Case cases[] = {
        {"65 header lines", "GET /api/account HTTP/1.1\r\n" + manyLines + "\r\n", "431",
         "REQUEST_HEADERS_TOO_LARGE"},
        {"one 20 KB header", "GET /api/account HTTP/1.1\r\nX-A: " + std::string(20000, 'a') + "\r\n\r\n",
         "431", "REQUEST_HEADERS_TOO_LARGE"},
        {"20 KB request line", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", "431",
         "REQUEST_HEADERS_TOO_LARGE"},
        {"folded header line", "GET /api/account HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n", "400",
         "INVALID_REQUEST"},
        {"space before the colon", "GET /api/account HTTP/1.1\r\nHost : x\r\n\r\n", "400", "INVALID_REQUEST"},
        {"length and chunked", post + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "400", "INVALID_REQUEST"},
        {"two lengths", post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", "400", "INVALID_REQUEST"},
        {"signed length", post + "Content-Length: +2\r\n\r\n{}", "400", "INVALID_REQUEST"},
        {"gzip coding", post + "Transfer-Encoding: gzip\r\n\r\n", "501", "TRANSFER_ENCODING_NOT_SUPPORTED"},
        {"multipart form",
         post + "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 44\r\n\r\n--x\r\n"
                "Content-Disposition: form-data\r\n\r\n",
         "400", "INVALID_REQUEST"},
        {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "400", "INVALID_REQUEST"},
    };
    for (const auto& c : cases) {
        RawConnection conn(server.port());
        conn.send(c.bytes);
        bool closed = false;
        auto answer = conn.readToEnd(5s, closed);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status)) << c.name << ": " << answer.substr(0, 80);
        EXPECT_NE(answer.find("{\"code\":\"" + c.code + "\"}"), std::string::npos)
            << c.name << ": " << answer;
        EXPECT_TRUE(closed) << c.name;
    }
    EXPECT_EQ(statusOf(server.port()), 401);
}

// Without an accepted token the ledger path answers before the body is read: a client that
// declares 12 MiB and sends nothing more gets its 401 (or 403) at once, and no body is held.
TEST(Attack, LargeBodyNeedsAnAcceptedTokenFirst)
{
    ServerProcess server;
    auto revoked = Client{server.port(), ""}.signIn(server, "dina@example.com");
    ASSERT_FALSE(revoked.empty());
    httplib::Client cli("127.0.0.1", server.port());
    auto out =
        cli.Post("/api/account/logout-all", {{"Authorization", "Bearer " + revoked}}, "", "application/json");
    ASSERT_TRUE(out && out->status == 200);

    struct Case
    {
        std::string authorization;
        std::string status;
    };
    const Case cases[] = {
        {"", "401"}, {"Bearer " + std::string(43, 'A'), "401"}, {"Bearer " + revoked, "403"}};
    for (const auto& k : cases) {
        RawConnection conn(server.port());
        std::string head = "POST /api/vault/ledger HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                           "Content-Length: " +
                           std::to_string(ledgerBodyLimit) + "\r\n" +
                           (k.authorization.empty() ? "" : "Authorization: " + k.authorization + "\r\n") +
                           "\r\n";
        ASSERT_TRUE(conn.send(head));
        bool closed = false;
        auto answer = conn.readToEnd(5s, closed);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + k.status)) << k.status << ": " << answer.substr(0, 80);
        EXPECT_TRUE(closed);
    }
}

// 100 connections from ten addresses that stay idle or stop in the middle of their head do not
// keep a normal request from being answered; the head deadline later closes them.
TEST(Attack, SlowAndIdleConnectionsDoNotStopTheService)
{
    ServerProcess server; // head deadline 10 s
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 100; ++i) {
        auto from = "127.0.0." + std::to_string(2 + i / 10);
        slow.push_back(std::make_unique<RawConnection>(server.port(), from));
        ASSERT_TRUE(slow.back()->connected()) << from;
        if (i % 2 == 1)
            slow.back()->send("POST /auth/login HTTP/1.1\r\nHost: x\r\nX-Slow: 1\r\n");
    }
    std::this_thread::sleep_for(200ms); // let the server take them all
    for (int round = 0; round < 5; ++round)
        EXPECT_EQ(statusOf(server.port()), 401) << "round " << round;

    // Dribbling a line every 500 ms does not extend the head's deadline (40 lines take 20 s).
    auto dribbler = std::make_unique<RawConnection>(server.port(), "127.0.0.20");
    dribbler->send("GET /api/account HTTP/1.1\r\n");
    int lines = 0;
    while (lines < 40 && dribbler->send("X-Drip: " + std::to_string(lines) + "\r\n")) {
        ++lines;
        if (dribbler->closedWithin(500ms))
            break;
    }
    EXPECT_LT(lines, 40) << "the head deadline did not close the dribbling connection";
    for (std::size_t i = 0; i < slow.size(); i += 9)
        EXPECT_TRUE(slow[i]->closedWithin(5s)) << "connection " << i << " outlived the head deadline";
}

// A body that arrives slower than the minimum rate is cut off after the grace period.
TEST(Attack, SlowBodyIsCutOff)
{
    ServerProcess server; // 10 s of grace, then 4096 bytes a second
    RawConnection c(server.port());
    ASSERT_TRUE(c.send("POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n"));
    int pieces = 0;
    // 100 bytes every 200 ms, an eighth of the minimum rate: cut off after about 11.5 s, while
    // the whole body would take two minutes and 100 pieces 20 s.
    while (pieces < 100 && c.send(std::string(100, ' '))) {
        ++pieces;
        if (c.closedWithin(200ms))
            break;
    }
    EXPECT_LT(pieces, 100);
    EXPECT_EQ(statusOf(server.port()), 401);
}

// Per address only so many connections stay open (32 by default); other addresses are not
// affected, and a closed connection frees its place.
TEST(Attack, ConnectionCapPerAddress)
{
    ServerProcess server;
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 32; ++i)
        held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.30"));
    std::this_thread::sleep_for(200ms);
    for (std::size_t i = 0; i < held.size(); i += 8)
        EXPECT_FALSE(held[i]->closedWithin(50ms));
    EXPECT_EQ(statusOf(server.port(), "127.0.0.31"), 401);
    EXPECT_EQ(statusOf(server.port(), "127.0.0.30"), -1) << "a 33rd connection of one address";
    held.pop_back();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(statusOf(server.port(), "127.0.0.30"), 401) << "the freed place";
}

// Behind a proxy: the proxy's connections count only against the total, which still holds.
TEST(Attack, TrustedProxyAndTotalCap)
{
    ServerProcess server(withArgs(
        {"--max-connections-per-address", "4", "--max-connections", "12", "--trusted-proxy", "127.0.0.40"}));
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.30"));
    for (int i = 0; i < 8; ++i)
        held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.40"));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(statusOf(server.port(), "127.0.0.40"), 401) << "a ninth connection of the proxy";
    held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.40"));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(statusOf(server.port(), "127.0.0.41"), -1) << "over the total";
}

// Attempt limits count the address the trusted proxy wrote last into X-Forwarded-For; entries a
// client put in front of it, and the header from any other peer, change nothing.
TEST(Attack, ForwardedForCountsOnlyFromTheTrustedProxy)
{
    ServerProcess server(withArgs({"--trusted-proxy", "127.0.0.40"}));
    auto verify = [&](const std::string& from, const std::string& forwarded) {
        const std::string body = "{\"code\":\"KVE1.wrong\"}";
        RawConnection c(server.port(), from);
        c.send("POST /auth/verifyCode HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
               "application/json\r\n" +
               (forwarded.empty() ? "" : "X-Forwarded-For: " + forwarded + "\r\n") +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        bool closed = false;
        auto answer = c.readToEnd(5s, closed);
        return answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3)) : -1;
    };
    int tries = 0;
    while (tries < 300 && verify("127.0.0.40", "198.51.100.1") != 429)
        ++tries;
    ASSERT_LT(tries, 300) << "no attempt limit was reached";
    struct Case
    {
        const char* from;
        const char* forwarded;
        bool limited;
    };
    const Case cases[] = {
        {"127.0.0.40", "198.51.100.1", true},
        {"127.0.0.40", "198.51.100.2, 198.51.100.1", true}, // a spoofed entry in front
        {"127.0.0.40", "198.51.100.1, 198.51.100.2", false},
        {"127.0.0.40", "", false},             // the proxy itself
        {"127.0.0.41", "198.51.100.1", false}, // not the proxy: the header is ignored
    };
    for (const auto& c : cases) {
        auto status = verify(c.from, c.forwarded);
        EXPECT_NE(status, -1) << c.from << " " << c.forwarded;
        EXPECT_EQ(status == 429, c.limited) << c.from << " " << c.forwarded << ": " << status;
    }
}

TEST(Attack, ConnectionCapKey)
{
    const std::pair<const char*, const char*> cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
    };
    for (const auto& [peer, key] : cases)
        EXPECT_EQ(connectionCapKey(peer), key) << peer;
}

// The limits' options are listed and checked.
TEST(Attack, LimitOptions)
{
    auto dir = tempDir();
    auto help = runServer({"--help"}, dir);
    ASSERT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--max-header-bytes", "--max-header-lines", "--header-timeout", "--idle-timeout", "--body-grace",
          "--min-body-rate", "--max-connections", "--max-connections-per-address", "--trusted-proxy"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const std::vector<std::string> bad[] = {{"--max-header-lines", "0"},
                                            {"--header-timeout", "0"},
                                            {"--min-body-rate", "fast"},
                                            {"--max-connections-per-address"},
                                            {"--trusted-proxy", "proxy.example.com"}};
    for (const auto& args : bad) {
        std::vector<std::string> all = {"--data", dir + "/data", "--listen", "127.0.0.1:0"};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_EQ(runServer(all, dir).exitCode, 2) << args.front();
    }
    std::filesystem::remove_all(dir);
}

// Under TLS, connections that never finish their handshake do not hold up others.
TEST(Attack, StalledHandshakesDoNotStopHttps)
{
    auto dir = tempDir();
    ASSERT_TRUE(writeSelfSignedCertificate(dir));
    ServerProcess server(withArgs({"--tls-cert", dir + "/cert.pem", "--tls-key", dir + "/key.pem"}));
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 60; ++i) {
        stalled.push_back(
            std::make_unique<RawConnection>(server.port(), "127.0.0." + std::to_string(50 + i / 20)));
        if (i % 2 == 1)
            stalled.back()->send(
                std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)); // a ClientHello cut short
    }
    std::this_thread::sleep_for(200ms);
    httplib::SSLClient tls("127.0.0.1", server.port());
    tls.set_ca_cert_path((dir + "/cert.pem").c_str());
    tls.enable_server_certificate_verification(true);
    tls.set_read_timeout(5);
    tls.set_connection_timeout(5);
    auto res = tls.Get("/api/account");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 401);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace korvila::server::test
