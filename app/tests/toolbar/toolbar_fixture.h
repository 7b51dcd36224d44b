// A remote toolbar over a scripted core, a bare session bundle and a hand-driven clock, in an
// 800 x 600 page.
#pragma once

#include "manual_clock.h"
#include "scripted_toolbar_core.h"

#include "async_test_helper.h"
#include "desktop/widgets/remote_toolbar.h"
#include "desktop/widgets/remote_toolbar_handle.h"
#include "desktop/widgets/toolbar_state.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/session_environment.h"
#include "widgets/toolbar/remote_toolbar_memory.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPointer>

#include <memory>

// Builds a toolbar on a page widget and drives it with synthetic mouse events. `SetUp` prepares
// the session and the page but no toolbar, so a test calls `make` or `shown` before `mouse`,
// `gripCentre` or `drag`, which reach the grip through `toolbar`. Core, memory and clock are
// members handed to the toolbar, so a test can alter and inspect them from outside. `fresh`
// replaces the core and the state but keeps the memory, so what one toolbar left there is present
// for the next.
class ToolbarFixture : public testing::Test {
public:
    void SetUp() override
    {
        ffi = FFI::create(SessionEnvironment{});
        PeerInfo& pi = *ffi->ffiModel().pi;
        pi.platform = QStringLiteral("Windows");
        pi.version = QStringLiteral("1.4.8");
        pi.displaysCount.set(2);
        pi.isSet.set(true);
        ffi->ffiModel().permissions->clear();
        page = std::make_unique<QWidget>();
        page->resize(800, 600);
        page->show();
    }
    // The core goes as a closing window's ports do: its held reads end with TaskCancelled.
    void TearDown() override
    {
        // Held reads end while the toolbar that started them still exists; the toolbar then goes
        // before its parent page, and queued work runs while the fixture's members are still
        // alive.
        core->close();
        delete toolbar.data();
        page.reset();
        testing_support::drainEvents();
    }

    // A new toolbar state and core, as for a new tab.
    void fresh()
    {
        core->close();
        // The toolbar was built from `*m_state`, so it has to go before the state does. Deleting
        // null is harmless when no toolbar was made.
        delete toolbar.data();
        m_state.reset();
        core = std::make_shared<ScriptedToolbarCore>();
        hook = nullptr;
        testing_support::drainEvents();
    }

    ToolbarState& state()
    {
        // The state takes whatever core is current at the first call and is then kept, so a core
        // has to be replaced before that or through `fresh`.
        if (!m_state)
            m_state = std::make_unique<ToolbarState>(core);
        return *m_state;
    }

    RemoteToolbar* make()
    {
        RemoteToolbarServices services;
        services.core = core;
        // Memory and clock go in as plain pointers to members, so the toolbar must be deleted
        // before the fixture is; `TearDown` sees to it.
        services.memory = &memory;
        services.clock = &clock;
        services.translate = [](const QString& text) { return text; };
        services.showToast = [this](const QString& text) { toasts.append(text); };
        toolbar = new RemoteToolbar(
            QStringLiteral("100000001"), ffi, state(),
            [this](const QString& key, std::function<void(bool)> callback) {
                hookKey = key;
                hook = std::move(callback);
            },
            [this](const QString& key) {
                if (key == hookKey)
                    hook = nullptr;
            },
            {}, std::move(services), page.get());
        toolbar->resize(page->size());
        toolbar->show();
        return toolbar;
    }
    // Built, synchronised, loaded and measured.
    RemoteToolbar* shown()
    {
        make();
        testing_support::runUntil([this] { return toolbar->toolbarView() && toolbar->toolbarSize(); });
        return toolbar;
    }

    void mouse(QEvent::Type type, QPointF at)
    {
        QWidget* grip = toolbar->handleBar()->grip();
        const QPointF global = toolbar->mapToGlobal(at);
        // The position is converted for each event because the grip may have moved since the last
        // one. With the grip at (380, 0) in the toolbar, (400, 10) becomes (20, 10).
        const QPointF local = grip->mapFromGlobal(global);
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, {});
        QCoreApplication::sendEvent(grip, &event);
    }
    QPointF gripCentre() const
    {
        QWidget* grip = toolbar->handleBar()->grip();
        return grip->mapTo(toolbar.data(), QPointF(grip->rect().center()));
    }
    // Press on the grip, move through `path`, release.
    void drag(const QList<QPointF>& path)
    {
        mouse(QEvent::MouseButtonPress, gripCentre());
        for (const QPointF& p : path)
            mouse(QEvent::MouseMove, p);
        // An empty path gives a press and release at the grip's centre, with no move between.
        mouse(QEvent::MouseButtonRelease, path.isEmpty() ? gripCentre() : path.last());
    }
    QStringList peerWrites() const { return core->writes.filter(QStringLiteral("peer ")); }

    std::shared_ptr<ScriptedToolbarCore> core = std::make_shared<ScriptedToolbarCore>();
    RemoteToolbarMemory memory;
    ManualClock clock;
    std::shared_ptr<FFI> ffi;
    std::unique_ptr<QWidget> page;
    QPointer<RemoteToolbar> toolbar;
    QString hookKey;
    std::function<void(bool)> hook;
    QStringList toasts;

private:
    std::unique_ptr<ToolbarState> m_state;
};
