// The peer pages over a recording core, in-memory lists fed through a window-less event registry,
// and a hand-driven clock.
#pragma once

#include "async_test_helper.h"
#include "fake_peer_core.h"
#include "manual_clock.h"

#include "core/global_event_router.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/peer_model.h"
#include "models/peer_tab_model.h"
#include "models/peer_view_settings.h"
#include "widgets/peer_page_services.h"

#include <nlohmann/json.hpp>

#include <memory>

// Member order matters: the core, clock and router come before the models that use them, and
// services comes last, so it is destroyed first. Several callbacks capture this, so a fixture has
// to stay where it was built and must not be copied or moved.
struct PeerPageFixture {
    using Json = nlohmann::ordered_json;

    FakePeerCore core;
    ManualClock clock;
    GlobalEventRouter router;
    std::unique_ptr<PeerTabModel> tabModel;
    PeerViewSettings settings{&core};
    // Needs the router above it. The models receive this callback when they are constructed, so it
    // is declared before them.
    Peers::Registrar registrar = [this](const QString& name, const QString& tag, GlobalEventHandler handler) {
        return router.registerEventHandler(name, tag, std::move(handler));
    };
    // The second text is the event this list listens for: load() with the same name replaces its
    // content.
    Peers recent{QStringLiteral("recent peer"), QStringLiteral("load_recent_peers"), registrar};
    Peers favourites{QStringLiteral("fav peer"), QStringLiteral("load_fav_peers"), registrar};
    Peers lan{QStringLiteral("lan peer"), QStringLiteral("load_lan_peers"), registrar};
    AbModel ab{registrar};
    GroupModel group{registrar};
    QStringList connects; // "id flags password"
    QStringList toasts;
    std::unique_ptr<PeerPageServices> services;

    PeerPageFixture()
    {
        tabModel = std::make_unique<PeerTabModel>(&core);
        // Filled by position, so the order has to follow the fields of PeerPageServices. The
        // remaining callbacks are assigned by name below, and a test may replace any of them
        // later.
        services = std::make_unique<PeerPageServices>(PeerPageServices{core, *tabModel, settings, recent,
                                                                       favourites, lan, ab, group, clock,
                                                                       [this] { return clock.now(); }});
        services->registerEventHandler = [this](const QString& name, const QString& tag,
                                                GlobalEventHandler handler, const void* owner) {
            // The owner is passed through so that a later unregister call can name the same
            // registration.
            return router.registerEventHandler(name, tag, std::move(handler), false, owner);
        };
        services->unregisterEventHandler = [this](const QString& name, const QString& tag,
                                                  const void* owner) {
            router.unregisterEventHandler(name, tag, owner);
        };
        services->connect = [this](QString id, ConnectRequest request) -> QCoro::Task<> {
            // The first flag set wins: a request with both file transfer and camera is noted as
            // "file", and one with no flag as "desktop".
            QString kind = request.isFileTransfer   ? "file"
                           : request.isViewCamera   ? "camera"
                           : request.isTerminal     ? "terminal"
                           : request.isRDP          ? "rdp"
                           : request.isTcpTunneling ? "tcp"
                                                    : "desktop";
            // A missing password becomes an empty text but its separating blank stays, so a plain
            // connection reads "42 desktop " with a blank at the end.
            connects.append(id + " " + kind + " " + request.password.value_or("") +
                            (request.isSharedPassword.value_or(false) ? " shared" : ""));
            co_return;
        };
        services->toast = [this](const QString& text, bool error) {
            toasts.append(error ? "red " + text : text);
        };
    }

    // Waits until the handlers have finished, so a test can check the lists on the next line.
    void fire(const Json& event) { testing_support::await(router.tryHandle(event)); }

    static Json peerJson(const QString& id, const QString& host = {}, const QString& platform = "Linux")
    {
        return Json{
            {"id", id.toStdString()}, {"hostname", host.toStdString()}, {"platform", platform.toStdString()}};
    }
    void load(const char* event, const Json& peers, const QString& ids = {})
    {
        // The peers travel as JSON text inside the event, not as a nested array, hence dump(). ids
        // is a comma-separated text, and its key is left out altogether when there is none.
        Json e{{"name", event}, {"peers", peers.dump()}};
        if (!ids.isEmpty())
            e["ids"] = ids.toStdString();
        fire(e);
    }
    static Json manyPeers(int count)
    {
        Json list = Json::array();
        // IDs count up from 100000, so manyPeers(3) gives 100000 to 100002. The first hundred
        // share the prefix 1000, which lets one short query match them all.
        for (int i = 0; i < count; ++i)
            list.push_back(peerJson(QString::number(100000 + i), QStringLiteral("host%1").arg(i)));
        return list;
    }
};
