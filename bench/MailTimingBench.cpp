// Answer time of the e-mail endpoints for an address with and without an account: median
// wall time of POST auth/forgotPassword (known, unknown) and auth/resendConfirmationEmail
// (pending, unknown) over one keep-alive loopback connection, in process, with the development
// outbox as the mailer (one file per message) and the attempt limits off. The figures are
// reported as counters (microseconds); the two medians of one endpoint should not differ by
// more than the noise.

#include "Clock.h"
#include "HttpServer.h"
#include "Mailer.h"
#include "Service.h"
#include "Sqlite.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <httplib.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace korvila::server;

namespace {

double medianMicros(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_MailEndpointTiming(benchmark::State& state)
{
    auto base = (std::filesystem::temp_directory_path() / "korvila-mail-bench-XXXXXX").string();
    if (!::mkdtemp(base.data()))
        throw std::runtime_error("mkdtemp");
    std::string dir = base;
    {
        SqliteDatabase db(dir + "/korvila.sqlite3");
        Service::migrate(db);
        DevOutbox outbox(dir + "/outbox");
        SystemClock clock;
        ServiceOptions options;
        options.argon2 = Argon2Cost{64, 1, 1};
        options.rateLimits = false;
        Service service(db, &outbox, clock, options);
        HttpOptions http;
        http.port = 0;
        http.logRequests = false;
        HttpServer server(service, http);
        int port = server.bind();
        std::thread serving([&] { server.run(); });

        httplib::Client cli("127.0.0.1", port);
        cli.set_keep_alive(true);
        cli.set_tcp_nodelay(true);
        auto post = [&](const std::string& path, const std::string& body) {
            auto t0 = std::chrono::steady_clock::now();
            auto res = cli.Post(path, body, "application/json");
            auto t1 = std::chrono::steady_clock::now();
            if (!res || res->status != 200)
                throw std::runtime_error("bench request failed");
            return std::chrono::duration<double, std::micro>(t1 - t0).count();
        };
        // A verified account (forgot: known) and a pending one (resend: pending).
        post("/auth/register", "{\"email\":\"known@example.com\",\"password\":\"a long bench password\"}");
        post("/auth/register", "{\"email\":\"pending@example.com\",\"password\":\"a long bench password\"}");
        constexpr int rounds = 200;
        std::vector<double> forgotKnown, forgotUnknown, resendPending, resendUnknown;
        for (auto _ : state) {
            for (int i = 0; i < rounds; ++i) {
                // The four requests in turn, each round starting with the next, so that no
                // case always comes first after the queue ran dry.
                for (int k = 0; k < 4; ++k) {
                    switch ((i + k) % 4) {
                    case 0:
                        forgotKnown.push_back(
                            post("/auth/forgotPassword", "{\"email\":\"known@example.com\"}"));
                        break;
                    case 1:
                        forgotUnknown.push_back(
                            post("/auth/forgotPassword", "{\"email\":\"nobody@example.com\"}"));
                        break;
                    case 2:
                        resendPending.push_back(
                            post("/auth/resendConfirmationEmail", "{\"email\":\"pending@example.com\"}"));
                        break;
                    default:
                        resendUnknown.push_back(
                            post("/auth/resendConfirmationEmail", "{\"email\":\"nobody@example.com\"}"));
                    }
                }
                // Untimed: let queued mail work finish so the queue never fills.
                service.drainMail();
            }
        }
        state.counters["forgot_known_us"] = medianMicros(forgotKnown);
        state.counters["forgot_unknown_us"] = medianMicros(forgotUnknown);
        state.counters["resend_pending_us"] = medianMicros(resendPending);
        state.counters["resend_unknown_us"] = medianMicros(resendUnknown);
        server.stop();
        serving.join();
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MailEndpointTiming)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
