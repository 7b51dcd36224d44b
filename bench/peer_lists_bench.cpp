// Peer lists against the JSON work they cannot avoid: a load event of 1,500 peers against parsing
// its text alone, and an online answer of 1,000 IDs over 10,000 records against splitting its texts.
#include "models/peer_model.h"
#include "models/peers_text_decoder.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kLoadPeers = 1500;
constexpr int kRecords = 10000;
constexpr int kAnswerIds = 1000;

// IDs run upwards from 100000000 without gaps; onlineAnswer relies on this to name peers that
// exist in the list. The result is the array as text, ready to be nested in an event.
std::string peersText(int count)
{
    Json peers = Json::array();
    for (int i = 0; i < count; ++i) {
        peers.push_back(Json{{"id", std::to_string(100000000 + i)},
                             {"username", "user" + std::to_string(i)},
                             {"hostname", "host-" + std::to_string(i)},
                             {"platform", i % 2 ? "Windows" : "Linux"},
                             {"alias", ""},
                             {"hash", ""},
                             {"tags", Json::array({"office"})},
                             {"forceAlwaysRelay", "false"},
                             {"rdpPort", ""},
                             {"rdpUsername", ""}});
    }
    return peers.dump();
}

// The peers go in as a string, not as a JSON array, so parsing the event yields the list still
// encoded and a second decoding is needed.
std::string loadEventText(int count)
{
    return Json{{"name", "load_recent_peers"}, {"peers", peersText(count)}}.dump();
}

// The list's registration callback captures this, so a Bench must stay where it was built and not
// be copied or moved. The router is declared first because the list may register while it is being
// constructed.
struct Bench {
    std::shared_ptr<GlobalEventRouter> router = std::make_shared<GlobalEventRouter>();
    Peers list{QStringLiteral("recent peer"), QStringLiteral("load_recent_peers"),
               [this](const QString& name, const QString& tag, GlobalEventHandler handler) {
                   return router->registerEventHandler(name, tag, std::move(handler));
               }};
    int notified = 0;
    Bench()
    {
        list.addListener([this] { ++notified; });
    }
    // Takes an event that is already parsed, so JSON parsing stays out of whatever is timed around
    // it.
    void handle(const Json& event)
    {
        auto task = router->tryHandle(event); // the handlers never wait
        benchmark::DoNotOptimize(task);
    }
};

void ParseLoadEventTextAlone(benchmark::State& state)
{
    const std::string text = loadEventText(kLoadPeers);
    for (auto _ : state)
        benchmark::DoNotOptimize(Json::parse(text));
}
BENCHMARK(ParseLoadEventTextAlone)->Unit(benchmark::kMillisecond);

// Times the inner decoding by itself, which ParseLoadEventTextAlone leaves out.
void DecodePeersTextOnly(benchmark::State& state)
{
    const std::string text = peersText(kLoadPeers);
    for (auto _ : state)
        benchmark::DoNotOptimize(decodePeersText(text));
}
BENCHMARK(DecodePeersTextOnly)->Unit(benchmark::kMillisecond);

void LoadEventToNotifiedList(benchmark::State& state)
{
    // As the event stream delivers it: one text, decoded and routed.
    const QString text = QString::fromStdString(loadEventText(kLoadPeers));
    // One list serves all iterations, so from the second on the event reloads the same 1,500 peers
    // over a filled list.
    Bench bench;
    for (auto _ : state) {
        auto task = GlobalEventRouter::handleEventText(bench.router, text);
        benchmark::DoNotOptimize(task);
    }
    // Without this check, an event that never reached the list would show up as a very fast
    // result.
    if (bench.list.peers().size() != std::size_t(kLoadPeers) || bench.notified == 0)
        state.SkipWithError("the list was not loaded");
}
BENCHMARK(LoadEventToNotifiedList)->Unit(benchmark::kMillisecond);

// The step is 10000 / 1000 = 10, so IDs run from 100000000 to 100009990 and all fall within the
// 10,000 records. Odd i go online and even i offline, 500 each: 100000010 is online, 100000020
// offline.
Json onlineAnswer()
{
    QStringList onlines;
    QStringList offlines;
    for (int i = 0; i < kAnswerIds; ++i)
        (i % 2 ? onlines : offlines) << QString::number(100000000 + i * (kRecords / kAnswerIds));
    return Json{{"name", "callback_query_onlines"},
                {"onlines", onlines.join(QLatin1Char(',')).toStdString()},
                {"offlines", offlines.join(QLatin1Char(',')).toStdString()}};
}

void SplitOnlineTextsAlone(benchmark::State& state)
{
    const Json answer = onlineAnswer();
    for (auto _ : state) {
        const QString onlines = QString::fromStdString(answer.at("onlines").get<std::string>());
        const QString offlines = QString::fromStdString(answer.at("offlines").get<std::string>());
        benchmark::DoNotOptimize(onlines.split(QLatin1Char(',')));
        benchmark::DoNotOptimize(offlines.split(QLatin1Char(',')));
    }
}
BENCHMARK(SplitOnlineTextsAlone)->Unit(benchmark::kMicrosecond);

void OnlineAnswerOverTenThousandRecords(benchmark::State& state)
{
    Bench bench;
    bench.handle(Json{{"name", "load_recent_peers"}, {"peers", peersText(kRecords)}});
    const Json answer = onlineAnswer();
    Json reset = answer;
    // Swapping the two texts makes the opposite answer: 100000010, online in the answer, is
    // offline here.
    std::swap(reset["onlines"], reset["offlines"]);
    for (auto _ : state) {
        bench.handle(answer);
        // The reversal is kept out of the timing, so only the forward answer is measured.
        state.PauseTiming();
        bench.handle(reset); // every round changes flags again
        state.ResumeTiming();
    }
}
BENCHMARK(OnlineAnswerOverTenThousandRecords)->Unit(benchmark::kMicrosecond);

} // namespace

// The generated main creates no QCoreApplication, so nothing timed here may depend on a running Qt
// event loop.
BENCHMARK_MAIN();
