// The peer pages against the work they cannot avoid: a load event of 1,500 favourites to the first
// painted grid against parsing its text alone; the search and sort of 10,000 peers against
// lower-casing and sorting their host names alone; a keystroke's suggestions over 10,000 merged
// peers against a contains scan of pre-lower-cased texts.
#include "fake_peer_core.h"
#include "manual_clock.h"
#include "ratio_reporter.h"

#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/peer_model.h"
#include "models/peer_sort.h"
#include "models/peer_tab_model.h"
#include "models/peer_view_settings.h"
#include "widgets/all_peers_loader.h"
#include "widgets/peer_page_services.h"
#include "widgets/peers_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kLoadPeers = 1500;
constexpr int kPeers = 10000;

// Takes one draw from the caller's generator per letter. sizeof counts the array's closing zero
// too, 53 for 52 letters, so one is taken off to keep the zero from being picked.
std::string word(std::mt19937& random, int length)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text;
    for (int i = 0; i < length; ++i)
        text.push_back(letters[random() % (sizeof(letters) - 1)]);
    return text;
}

// The generator restarts from the same seed on each call, so equal counts give equal peers and a
// benchmark works on the same data as its baseline. Object 0 is Linux with an alias, object 1
// Windows without one, object 3 Linux without one, since 3 divides by 3 but not by 4.
Json peerObjects(int count)
{
    std::mt19937 random(7);
    Json peers = Json::array();
    for (int i = 0; i < count; ++i)
        peers.push_back(Json{{"id", std::to_string(100000000 + i)},
                             {"username", word(random, 6)},
                             {"hostname", word(random, 8)},
                             {"platform", i % 3 ? "Windows" : "Linux"},
                             {"alias", i % 4 ? "" : word(random, 5)},
                             {"tags", Json::array()}});
    return peers;
}

std::vector<Peer> records(int count)
{
    std::vector<Peer> peers;
    for (const Json& object : peerObjects(count))
        peers.push_back(Peer::fromJson(object));
    return peers;
}

// Members are built in the order written, so core, router and registrar have to stay above the
// models that receive them. The registrar and the clock function hold this, so a copied or moved
// Pages would still call into the old object.
struct Pages {
    FakePeerCore core;
    ManualClock clock;
    std::shared_ptr<GlobalEventRouter> router = std::make_shared<GlobalEventRouter>();
    Peers::Registrar registrar = [this](const QString& name, const QString& tag, GlobalEventHandler handler) {
        return router->registerEventHandler(name, tag, std::move(handler));
    };
    PeerTabModel tabModel{&core};
    PeerViewSettings settings{&core};
    Peers recent{QStringLiteral("recent peer"), QStringLiteral("load_recent_peers"), registrar};
    Peers favourites{QStringLiteral("fav peer"), QStringLiteral("load_fav_peers"), registrar};
    Peers lan{QStringLiteral("lan peer"), QStringLiteral("load_lan_peers"), registrar};
    AbModel ab;
    GroupModel group;
    PeerPageServices services{core, tabModel, settings, recent, favourites,
                              lan,  ab,       group,    clock,  [this] { return clock.now(); }};
    // Set once every member is built, settings included, and before a benchmark creates its view.
    Pages() { core.flutterOptions["peer-sorting"] = "Remote ID"; }
};

void ParseLoadEventTextAlone(benchmark::State& state)
{
    // The peers travel as text inside the event: the inner dump turns the array into a string and
    // the outer one escapes it. That is why reading it back takes two parses.
    const std::string text =
        Json{{"name", "load_fav_peers"}, {"peers", peerObjects(kLoadPeers).dump()}}.dump();
    for (auto _ : state) {
        Json event = Json::parse(text);
        Json peers = Json::parse(event["peers"].get_ref<const std::string&>());
        benchmark::DoNotOptimize(peers);
    }
}
BENCHMARK(ParseLoadEventTextAlone)->Unit(benchmark::kMillisecond);

void LoadFavPeersToFirstPaintedGrid(benchmark::State& state)
{
    Pages pages;
    PeersView::Options options;
    options.tab = PeerTabIndex::fav;
    options.peers = &pages.favourites;
    // Declared after pages, so the view is destroyed before the services it was given.
    PeersView view(pages.services, options);
    view.resize(1280, 800);
    view.show();
    // Deals with the show before timing starts, so opening the window isn't charged to the first
    // load.
    QCoreApplication::processEvents();
    const std::string text =
        Json{{"name", "load_fav_peers"}, {"peers", peerObjects(kLoadPeers).dump()}}.dump();
    for (auto _ : state) {
        // Handlers never wait, so the event is handled when tryHandle returns.
        auto handled = pages.router->tryHandle(Json::parse(text));
        benchmark::DoNotOptimize(handled);
        // grab renders the widget at once, so the pass ends with a finished painting and needs no
        // wait for a paint event.
        const QPixmap painted = view.grab();
        benchmark::DoNotOptimize(painted);
    }
    state.counters["cards"] = view.model().rowCount();
}
BENCHMARK(LoadFavPeersToFirstPaintedGrid)->Unit(benchmark::kMillisecond);

void LowerCaseAndSortHostNamesAlone(benchmark::State& state)
{
    const std::vector<Peer> peers = records(kPeers);
    for (auto _ : state) {
        // A new list for each pass: sorting one that the previous pass left in order would be
        // different work.
        std::vector<QString> hosts;
        hosts.reserve(peers.size());
        for (const Peer& peer : peers)
            hosts.push_back(peer.hostname.toLower());
        std::sort(hosts.begin(), hosts.end());
        benchmark::DoNotOptimize(hosts);
    }
}
BENCHMARK(LowerCaseAndSortHostNamesAlone)->Unit(benchmark::kMillisecond);

void MatchPeersSearchASortRemoteHost(benchmark::State& state)
{
    const std::vector<Peer> peers = records(kPeers);
    // The input holds the address of peers, so the vector has to outlive it.
    const PeerMatchInput input{&peers, {}, PeerTabIndex::fav, false};
    std::size_t matched = 0;
    for (auto _ : state) {
        const auto result = matchPeers(QStringLiteral("a"), QStringLiteral("Remote Host"), input);
        matched = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["matched"] = double(matched);
}
BENCHMARK(MatchPeersSearchASortRemoteHost)->Unit(benchmark::kMillisecond);

void ContainsScanOfLowerCasedTexts(benchmark::State& state)
{
    std::vector<std::array<QString, 4>> lowered;
    for (const Peer& peer : records(kPeers))
        lowered.push_back(
            {peer.id.toLower(), peer.username.toLower(), peer.hostname.toLower(), peer.alias.toLower()});
    const QString query = QStringLiteral("a");
    for (auto _ : state) {
        std::vector<int> hits;
        for (int i = 0; i < int(lowered.size()); ++i) {
            // One hit per peer is enough: with the letter in both username and hostname, the peer
            // is added at the username and its later texts are not read. The ids made above are
            // digits, so the first text costs a miss for each peer.
            for (const QString& text : lowered[i]) {
                if (text.contains(query)) {
                    hits.push_back(i);
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(ContainsScanOfLowerCasedTexts)->Unit(benchmark::kMillisecond);

void AutocompleteKeystrokeOverMergedPeers(benchmark::State& state)
{
    Pages pages;
    AllPeersLoader loader(
        {pages.recent,
         pages.lan,
         pages.ab,
         pages.group,
         pages.clock,
         [&] { return pages.clock.now(); },
         [&](const QString& name, const QString& tag, GlobalEventHandler handler, const void* owner) {
             return pages.router->registerEventHandler(name, tag, std::move(handler), false, owner);
         },
         {},
         {},
         {},
         {}});
    loader.init({});
    // The event is handled ahead of the loop, so the passes time options() alone, on peers that
    // are already loaded.
    auto loaded =
        pages.router->tryHandle(Json{{"name", "load_recent_peers"}, {"peers", peerObjects(kPeers).dump()}});
    benchmark::DoNotOptimize(loaded);
    std::size_t suggested = 0;
    for (auto _ : state) {
        const SharedPeers options = loader.options(QStringLiteral("a"));
        suggested = options.size();
        benchmark::DoNotOptimize(options);
    }
    state.counters["suggested"] = double(suggested);
}
BENCHMARK(AutocompleteKeystrokeOverMergedPeers)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the QApplication is built, so this has to come first; offscreen
    // lets the widgets paint without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RatioReporter& reporter = run_benchmarks(argc, argv);
    // The names must match the registered ones exactly, or the line reads "not measured". The goal
    // is an upper limit: the load may take up to three times the parsing. A missed goal is only
    // printed, and the program still returns 0.
    reporter.print_ratio("LoadFavPeersToFirstPaintedGrid", {"ParseLoadEventTextAlone"}, 3);
    reporter.print_ratio("MatchPeersSearchASortRemoteHost", {"LowerCaseAndSortHostNamesAlone"}, 3);
    std::printf("MatchPeersSearchASortRemoteHost = %.2f ms (goal < 16 ms)\n",
                reporter.seconds("MatchPeersSearchASortRemoteHost") * 1000);
    reporter.print_ratio("AutocompleteKeystrokeOverMergedPeers", {"ContainsScanOfLowerCasedTexts"}, 2);
    return 0;
}
