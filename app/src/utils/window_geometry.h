// Saving and restoring window frames per window kind and per peer, and placing windows on screens.
#pragma once

#include "common/window_types.h"
#include "platform/native_window_manager.h"
#include "utils/deferred_runner.h"
#include "utils/last_window_position.h"

#include <QList>
#include <QMap>
#include <QRectF>
#include <QSizeF>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class FrameCoreCalls;
class MultiWindowFacility;
class StateGlobal;

// Parts of the frame of one instance. Saving and restoring other windows goes through the
// multi-window facility by id; the main window through this instance's own native window.
// UI thread only.
class WindowGeometry {
public:
    static constexpr double kNewWindowOffset = 56.0;
    static constexpr double kMaxSavedOffset = 10000.0;
    static constexpr double kMaxRestoredSide = 6480.0;
    static constexpr double kMinScreenOverlap = 10.0;
    static constexpr double kNoScreenListLimit = 3840.0;
    static constexpr QSizeF kDefaultRestoreSize{WindowFrame::kInitialSize};
    // The incoming-only build's main-window sizes; the home size plus the Windows frame.
    static constexpr QSizeF imcomingOnlyHomeSize{280.0, 300.0};
    static constexpr QSizeF kWindowsFrameExtra{11.0, 38.0};
    static constexpr QSizeF getIncomingOnlyHomeSize() { return imcomingOnlyHomeSize + kWindowsFrameExtra; }
    static constexpr QSizeF getIncomingOnlySettingsSize() { return {768.0, 600.0}; }
    static constexpr std::chrono::milliseconds kSaveDebounce{1000};
    static constexpr std::chrono::milliseconds kFullscreenDelay{300};

    struct Collaborators {
        MultiWindowFacility& facility;
        StateGlobal& state;
        FrameCoreCalls& core;
        DeferredRunner& clock;
        NativeWindowManager* ownWindow = nullptr; // not owned; this instance's window
        std::optional<int> currentWindowId;       // set in sub-windows
        // The local screens; empty when the platform gives none.
        std::function<QList<ScreenInfo>()> screens;
        // Not owned; the geometry's tasks end quietly (TaskCancelled) once it is gone.
        QObject* lifetimeOwner = nullptr;
    };

    explicit WindowGeometry(Collaborators collaborators);

    QString windowFramePrefix() const;
    QString frameKey(WindowType kind) const;

    // Throws std::invalid_argument for a sub-window kind without id.
    QCoro::Task<> saveWindowPosition(WindowType kind, std::optional<int> windowId = std::nullopt,
                                     bool flush = false);
    QCoro::Task<> restoreWindowPosition(WindowType kind, std::optional<int> windowId = std::nullopt,
                                        QString peerId = {}, std::optional<int> display = std::nullopt);
    QCoro::Task<> setNewConnectWindowFrame(int windowId, QString peerId, int preSessionCount, WindowType kind,
                                           std::optional<int> display, std::optional<QRectF> screenRect);
    void tryMoveToScreenAndSetFullscreen(std::optional<QRectF> screenRect);
    QCoro::Task<QList<QRectF>> getScreenRectList();

    // The last record built for a window (window 0 stands for the main window).
    std::optional<LastWindowPosition> lastWindowPosition(WindowType kind,
                                                         std::optional<int> windowId = std::nullopt) const;
    bool hasPendingSave(WindowType kind, std::optional<int> windowId = std::nullopt) const;

private:
    using SaveKey = std::pair<WindowType, int>;

    QCoro::Task<> write(WindowType kind, std::optional<int> windowId);
    void startDebouncedWrite(SaveKey key, WindowType kind, std::optional<int> windowId);
    QSizeF adjustRestoreSize(const LastWindowPosition& record) const;
    std::optional<QPointF> adjustRestoreOffset(const LastWindowPosition& record, QSizeF size) const;
    bool isOwnWindow(std::optional<int> windowId) const;
    int ownId() const;

    Collaborators m_;
    // Per window, not per instance: the main window saves every sub-window at the end.
    QMap<SaveKey, LastWindowPosition> m_lastPositions;
    QMap<SaveKey, DeferredRunner::Handle> m_pendingWrites;
};

// The "screen_rect" {"l", "t", "r", "b"} of sub-window arguments, none when absent or malformed.
std::optional<QRectF> parseParamScreenRect(const nlohmann::ordered_json& params);
nlohmann::ordered_json screenRectToJson(const QRectF& rect);
// Records from the core's display list ("x", "y", "w", "h"); stops at the first malformed entry.
QList<QRectF> parseDisplayRects(const QString& displaysJson);
