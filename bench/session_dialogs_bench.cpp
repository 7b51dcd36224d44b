// The session's message boxes and audit query: a "Connection Error" box with retry from the stand-in's
// post to the box shown offscreen in the session's overlay, beside the same alert dialog built and shown
// directly; and the audit GET through the HTTP service's plain road beside a bare network manager GET
// with the same headers. Prints both ratios.
#include "ratio_reporter.h"
#include "standin_bench_support.h"

#include "core/platform_ffi.h"
#include "generated_bridge/tavrix_impl.h"
#include "id_api_test_server.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "platform/overlay.h"
#include "utils/deferred_runner.h"
#include "utils/http_service.h"
#include "utils/instance_dialog_services.h"
#include "utils/option_helpers.h"
#include "utils/platform_instance_core.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/msg_box.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/window_session_ui.h"

#include "standin_control.h"

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

#include <map>
#include <memory>

// An offscreen widget application with the debug log off.
std::unique_ptr<QCoreApplication> makeOffscreenWidgetApplication(int& argc, char** argv);

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// One id in three places: the key of the peer's configuration, the peer the session starts on, and
// the `id` of the audit URL.
constexpr auto kPeer = "dialogs";
// Stored as the `access_token` option for the HTTP service and added by hand in the bare GET, so
// both requests carry "Bearer bench-token".
constexpr auto kToken = "bench-token";

// Never fires: the boxes' reconnect count-downs stay pending.
class IdleClock final : public DeferredRunner {
public:
    // Files the callback under a fresh handle and drops the delay. Handles start at 1 and only
    // count up, so cancelling a stale one does not hit a later entry, and cancelling an unknown
    // one does nothing.
    Handle schedule(std::chrono::milliseconds, std::function<void()> callback) override
    {
        m_pending.emplace(m_next, std::move(callback));
        return m_next++;
    }
    void cancel(Handle handle) override { m_pending.erase(handle); }
    bool isPending(Handle handle) const override { return m_pending.count(handle) != 0; }

private:
    std::map<Handle, std::function<void()>> m_pending;
    Handle m_next = 1;
};

// The fixture behind both pairs of benchmarks: server, core, dialog stack, page with overlay, HTTP
// service and one running session. The constructor builds them in the order they depend on each
// other. Lambdas and the session's environment hold pointers into the object, so it has to stay at
// one address.
struct Bench {
    Bench()
    {
        if (server.start() == 0)
            qFatal("the test server did not start");
        Json config;
        config["remote_peers"][kPeer] = {
            {"fps", 0}, {"displays", Json::array({{{"x", 0}, {"y", 0}, {"width", 64}, {"height", 32}}})}};
        // These two options serve the HTTP pair: "N" selects the plain road that the bare GET is
        // compared with, and the token is the one the service's headers are checked for
        // afterwards.
        config["local_options"]["enable-http-through-core"] = "N";
        config["local_options"]["access_token"] = kToken;
        // Sets the environment variables and writes the configuration file, so it has to come
        // before the core's init() below.
        useStandinCore(home, TAVRIX_LIBRARY_PATH, config);
        core = std::make_unique<PlatformInstanceCore>(PlatformFFI::Instance{&context, 1, false, QString()},
                                                      services);
        awaitTask(core->init(QStringLiteral("remote")));
        dialogServices =
            std::make_unique<InstanceDialogServices>(InstanceDialogServices::Collaborators{*core});
        // `overlay` is still null here. The lambdas capture `this` and read the member when they
        // are called, so from the assignment below onwards they return the real overlay; capturing
        // the pointer's value would freeze the null.
        const OverlayDialogManager::Environment dialogs{dialogServices.get(), [this] { return overlay; },
                                                        nullptr};
        windowDialogs = std::make_unique<OverlayDialogManager>(dialogs);
        ui = std::make_unique<WindowSessionUi>(*windowDialogs, dialogs, *dialogServices, core->calls(),
                                               [this] { return overlay; });
        page.resize(800, 600);
        overlay = new Overlay(&page);
        overlay->resize(page.size());
        // A widget counts as visible only when its ancestors are shown too. With the page hidden,
        // shownBox() would find nothing and both dialog benchmarks would wait forever.
        page.show();

        PlatformFFI& platform = *core->platformFFI();
        helpers = std::make_unique<OptionHelpers>(platform);
        http = std::make_unique<HttpService>(platform, *helpers, network);
        SessionEnvironment env;
        env.platformFfi = &platform;
        env.registry = &registry;
        env.lifetimeOwner = &context;
        env.clock = &clock;
        env.ui = ui.get();
        // Returns only once the peer's display count is above zero, which is why the configuration
        // above lists a display even though the dialogs have no use for one.
        session = startBenchSession(env, registry, kPeer);
        sessionText = session->sessionId().toString(QUuid::WithoutBraces).toStdString();
        auditUrl = server.baseUrl() + QStringLiteral("/api/audit/conn/active?id=%1&session_id=c1&conn_type=0")
                                          .arg(QString::fromLatin1(kPeer));
    }

    // The alert dialog shown in the overlay now, if any.
    CustomAlertDialog* shownBox() const
    {
        // findChildren() searches the whole subtree, so a box nested in other widgets of the
        // overlay is found as well; the visibility test passes over boxes already hidden but not
        // yet deleted.
        for (CustomAlertDialog* box : overlay->findChildren<CustomAlertDialog*>())
            if (box->isVisible())
                return box;
        return nullptr;
    }

    QTemporaryDir home;
    QObject context;
    BenchPlatform services;
    IdApiTestServer server;
    std::unique_ptr<PlatformInstanceCore> core;
    IdleClock clock;
    ObjectRegistry registry;
    std::unique_ptr<InstanceDialogServices> dialogServices;
    std::unique_ptr<OverlayDialogManager> windowDialogs;
    std::unique_ptr<WindowSessionUi> ui;
    QWidget page;
    Overlay* overlay = nullptr; // owned by the page
    QNetworkAccessManager network;
    std::unique_ptr<OptionHelpers> helpers;
    std::unique_ptr<HttpService> http;
    std::shared_ptr<FFI> session;
    std::string sessionText;
    QString auditUrl;
};

Bench& bench()
{
    static Bench* instance = new Bench; // ends with the process; its windows need the event loop
    return *instance;
}

void flushDeletions()
{
    // processEvents() leaves deferred deletes pending while no event loop is running, and
    // spinUntil() runs none. Asking for this event type by name carries them out at once, whatever
    // the loop level.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Uses the same content builder, texts and dialog services as the posted box, with buttons that do
// nothing. Deleting the box stays inside the timing because the other benchmark's dismissal is
// timed too.
void BM_Baseline_AlertDialogShown(benchmark::State& state)
{
    Bench& b = bench();
    DialogServices& services = *b.dialogServices;
    for (auto _ : state) {
        CustomAlertDialog::Options options;
        options.content = msgboxContent(services, QStringLiteral("error"), QStringLiteral("Connection Error"),
                                        QStringLiteral("Timeout"));
        options.actions = {dialogButton(services, QStringLiteral("OK"), [] {}, {}),
                           dialogButton(services, QStringLiteral("Reconnect"), [] {}, {})};
        auto* box = new CustomAlertDialog(std::move(options), false, b.overlay);
        box->show();
        spinUntil([box] { return box->isVisible(); });
        delete box;
    }
}
BENCHMARK(BM_Baseline_AlertDialogShown)->UseRealTime();

void BM_MsgBoxFromCorePost(benchmark::State& state)
{
    Bench& b = bench();
    // A stream item is the text of a two-element array: 0, then the event as a string that itself
    // holds JSON. The event is therefore dumped twice, and the outer dump escapes its quotes:
    // [0,"{\"name\":\"msgbox\",...}"]. `hasRetry` is the string "true", not a boolean.
    const std::string item = Json::array({0, Json{{"name", "msgbox"},
                                                  {"type", "error"},
                                                  {"title", "Connection Error"},
                                                  {"text", "Timeout"},
                                                  {"link", ""},
                                                  {"hasRetry", "true"}}
                                                 .dump()})
                                 .dump();
    for (auto _ : state) {
        // Set again before each post, so that every box starts from the same value whatever
        // handling the previous one did to it.
        b.session->ffiModel().reconnectTimeout = 1;
        standin_post_session_item(b.sessionText.c_str(), item.c_str());
        spinUntil([&] { return b.shownBox() != nullptr; });
        // The wait above accepts any visible alert dialog. This round's box must be gone before
        // the next post, or the next wait would end at once on the old box and measure nothing.
        b.session->dialogManager().dismissAll();
        flushDeletions();
    }
}
BENCHMARK(BM_MsgBoxFromCorePost)->UseRealTime();

void BM_Baseline_BareNetworkGet(benchmark::State& state)
{
    Bench& b = bench();
    // A manager of its own, apart from the one given to the HTTP service, but kept across the
    // iterations so that its setup is not timed with each request.
    QNetworkAccessManager network;
    for (auto _ : state) {
        // The lambda captures nothing and takes the URL by value: a coroutine's parameters live in
        // its frame across the suspension, while captures would live only as long as the lambda
        // object.
        const auto get = [](QNetworkAccessManager& manager, QString url) -> QCoro::Task<> {
            QNetworkRequest request{QUrl(url)};
            request.setRawHeader("Authorization", QByteArray("Bearer ") + kToken);
            request.setRawHeader("Content-Type", "application/json");
            // The caller owns a reply from get(). Holding it here frees it when the coroutine
            // ends, after the body has been read, with no deferred delete left over.
            std::unique_ptr<QNetworkReply> reply(manager.get(request));
            co_await qCoro(reply.get()).waitForFinished();
            benchmark::DoNotOptimize(reply->readAll());
        };
        awaitTask(get(network, b.auditUrl));
    }
}
BENCHMARK(BM_Baseline_BareNetworkGet)->UseRealTime();

void BM_AuditGetThroughHttpService(benchmark::State& state)
{
    Bench& b = bench();
    int status = 0;
    for (auto _ : state) {
        const auto get = [](HttpService& http, QString url, int& out) -> QCoro::Task<> {
            // Built anew for each request and inside the timing, since assembling the headers is
            // part of what a caller of the service pays.
            HttpHeaders headers = http.getHttpHeaders();
            headers.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
            auto request = http.get(url, headers);
            out = (co_await std::move(request)).statusCode;
        };
        awaitTask(get(*b.http, b.auditUrl, status));
    }
    // `status` holds the code of the last request only. The emptiness test has to precede back(),
    // which needs at least one recorded request.
    if (status != 200 || b.server.auditRequests.empty() ||
        b.server.auditRequests.back().authorization != QStringLiteral("Bearer ") + kToken)
        state.SkipWithError("the audit query did not reach the server with its token");
}
BENCHMARK(BM_AuditGetThroughHttpService)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Comes first because the fixture creates widgets, which need an application object.
    const auto app = makeOffscreenWidgetApplication(argc, argv);
    bench();
    const RatioReporter& r = run_benchmarks(argc, argv);
    // UseRealTime() appends "/real_time" to a benchmark's name, so the names looked up here must
    // carry that suffix.
    r.print_ratio("BM_MsgBoxFromCorePost/real_time", {"BM_Baseline_AlertDialogShown/real_time"}, 1.5);
    r.print_ratio("BM_AuditGetThroughHttpService/real_time", {"BM_Baseline_BareNetworkGet/real_time"}, 1.3);
    return 0;
}
