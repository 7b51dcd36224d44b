// A device-group pull of 100 groups, 200 users and 2,000 peers (23 requests) from the loopback test
// server on the plain road, through the model to its notified lists, beside the same 23 requests by a
// bare network manager with the bodies parsed. Prints the ratio.
#include "ratio_reporter.h"
#include "standin_bench_support.h"

#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "id_api_test_server.h"
#include "models/ab_model.h"
#include "models/account_core.h"
#include "models/group_model.h"
#include "models/user_model.h"
#include "utils/http_service.h"
#include "utils/option_helpers.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace {

using Json = nlohmann::ordered_json;
constexpr const char* kToken = "bench-token";

// Peers are dealt out by remainder, so each user gets 10 and each group 20: peer 1234 has id
// 100001234 and belongs to user34 and group 34. At 100 records a page, these counts give 1 page of
// groups, 2 of users and 20 of peers, which are the 23 requests. A change of a count here must be
// carried into the checks and page counts below.
Json benchFixture()
{
    // The token maps to user0, the same name the constructor gives the user model.
    Json fixture{{"tokens", {{kToken, "user0"}}}};
    for (int i = 0; i < 100; ++i)
        fixture["device_groups"].push_back({{"name", "group " + std::to_string(i)}});
    for (int i = 0; i < 200; ++i)
        fixture["users"].push_back({{"name", "user" + std::to_string(i)},
                                    {"display_name", "User " + std::to_string(i)},
                                    {"status", 1}});
    for (int i = 0; i < 2000; ++i)
        fixture["peers"].push_back(
            {{"id", std::to_string(100000000 + i)},
             {"user_name", "user" + std::to_string(i % 200)},
             {"device_group_name", "group " + std::to_string(i % 100)},
             {"status", 1},
             {"info", {{"username", "u"}, {"os", "windows / 11 23H2"}, {"device_name", "pc"}}}});
    return fixture;
}

// Later members are built from earlier ones and point at them, so the declaration order matters:
// destruction runs in reverse and takes the models down before the account core, HTTP service,
// platform and server they use.
struct Bench {
    Bench()
    {
        useStandinCore(home, TAVRIX_LIBRARY_PATH);
        server.setFixture(benchFixture());
        // A result of 0 means failure. There is nothing to measure without the server, so the
        // program ends here.
        if (server.start() == 0)
            qFatal("the test server did not start");
        PlatformFFI::Instance instance;
        instance.context = &context;
        platform = std::make_unique<PlatformFFI>(instance, services);
        awaitTask(platform->init(QStringLiteral("main")));
        TavrixImpl& core = platform->ffiBind();
        // The server must already be running, since its base address is stored as the API server
        // that the pull will use.
        awaitTask(core.mainSetOption(QStringLiteral("api-server"), server.baseUrl()));
        // Set to "N" so that the pull takes the plain road, like the baseline's network manager;
        // otherwise the ratio would compare two different transports.
        awaitTask(core.mainSetLocalOption(QStringLiteral("enable-http-through-core"), QStringLiteral("N")));
        // This must be the token in the fixture, which the bare requests also send in their
        // header.
        awaitTask(core.mainSetLocalOption(QStringLiteral("access_token"), QString::fromLatin1(kToken)));
        helpers = std::make_unique<OptionHelpers>(*platform);
        http = std::make_unique<HttpService>(*platform, *helpers, network);
        account = makeTavrixAccountCore(*platform, *http, {});
        user = std::make_unique<UserModel>(account.get());
        user->userName().set(QStringLiteral("user0"));
        groups = std::make_unique<GroupModel>(Peers::Registrar{}, account.get(), user.get());
    }

    QTemporaryDir home;
    BenchPlatform services;
    QObject context;
    IdApiTestServer server;
    std::unique_ptr<PlatformFFI> platform;
    QNetworkAccessManager network;
    std::unique_ptr<OptionHelpers> helpers;
    std::unique_ptr<HttpService> http;
    std::unique_ptr<AccountCore> account;
    std::unique_ptr<UserModel> user;
    std::unique_ptr<GroupModel> groups;
};

// Built on the first call, which main() makes once the application object exists and before any
// timing starts.
Bench& bench()
{
    static Bench b;
    return b;
}

// Each iteration waits for a whole pull to end. The contents are checked once after the loop,
// outside the timed part.
void BM_GroupPull(benchmark::State& state)
{
    Bench& b = bench();
    std::size_t notified = 0;
    b.groups->peers.listen([&](const std::shared_ptr<PeerList>& peers) { notified = peers->size(); });
    for (auto _ : state) {
        // Cleared on every round so that the log ends up holding the last pull alone; otherwise
        // the count of 23 would hold for a single iteration only.
        b.server.clearRequestLog();
        awaitTask(b.groups->pull(true));
    }
    // A pull that stopped early would look fast, so a wrong count turns the result into an error
    // instead of a time.
    if (notified != 2000 || b.groups->users.value().size() != 200 ||
        b.groups->deviceGroups.value().size() != 100 || b.server.requestLog().size() != 23)
        state.SkipWithError("the pull did not fill the lists in 23 requests");
}
BENCHMARK(BM_GroupPull)->UseRealTime()->Unit(benchmark::kMillisecond);

// Requests run strictly one after another, each awaited before the next is sent. The base address
// is taken by value because the coroutine frame must own it across suspensions; the network
// manager is a reference and must outlive the task.
QCoro::Task<std::size_t> bareRequests(QNetworkAccessManager& network, QString base)
{
    std::size_t records = 0;
    // Page counts are fixed from the fixture rather than read from the replies, so this table has
    // to change together with benchFixture().
    const struct {
        const char* path;
        int pages;
        bool extra;
    } lists[] = {
        {"/api/device-group/accessible", 1, false}, {"/api/users", 2, true}, {"/api/peers", 20, true}};
    for (const auto& list : lists) {
        for (int page = 1; page <= list.pages; ++page) {
            QUrl url(base + QString::fromLatin1(list.path));
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("current"), QString::number(page));
            query.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("100"));
            if (list.extra) {
                query.addQueryItem(QStringLiteral("accessible"), QString());
                query.addQueryItem(QStringLiteral("status"), QStringLiteral("1"));
            }
            url.setQuery(query);
            QNetworkRequest request(url);
            request.setRawHeader("Authorization", QByteArray("Bearer ") + kToken);
            // The manager does not delete finished replies by itself, so the pointer frees each
            // one at the end of its round.
            std::unique_ptr<QNetworkReply> reply(network.get(request));
            co_await qCoro(reply.get()).waitForFinished();
            const QByteArray body = reply->readAll();
            // Parsing is part of the measured cost, as the model has to parse too. A body that is
            // not JSON throws here, and one without "data" throws on the next line.
            const Json parsed = Json::parse(body.constBegin(), body.constEnd());
            records += parsed.at("data").size();
        }
    }
    co_return records;
}

void BM_Baseline_BareRequests(benchmark::State& state)
{
    Bench& b = bench();
    QNetworkAccessManager network;
    std::size_t records = 0;
    for (auto _ : state) {
        bool done = false;
        // The lambda captures nothing and takes all it needs as parameters, which live in the
        // coroutine frame. Its references point to locals that stay alive because the loop below
        // spins until the flag is set.
        auto run = [](QNetworkAccessManager& n, QString base, std::size_t& out, bool& flag) -> QCoro::Task<> {
            out = co_await bareRequests(n, base);
            flag = true;
        };
        auto running = run(network, b.server.baseUrl(), records, done);
        spinUntil([&] { return done; });
    }
    // The count is assigned on each round, not summed, so it stays at 100 + 200 + 2000 = 2300
    // however many iterations run.
    if (records != 2300)
        state.SkipWithError("the bare requests did not read every record");
}
BENCHMARK(BM_Baseline_BareRequests)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // With an empty pattern Qt's default handler prints nothing, which keeps log output out of the
    // times.
    qSetMessagePattern(QString());
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    bench();
    const RatioReporter& r = run_benchmarks(argc, argv);
    // The names carry the "/real_time" suffix that UseRealTime() adds to a benchmark's reported
    // name.
    r.print_ratio("BM_GroupPull/real_time", {"BM_Baseline_BareRequests/real_time"}, 1.3);
    return 0;
}
