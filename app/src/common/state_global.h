// The per-instance window state that every page of one window reads.
#pragma once

#include "common/observable.h"

#include <QMap>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FrameCoreCalls;

// Status of the connection to the ID server as the home page shows it.
enum class SvcStatus { notReady, connecting, ready };

// One per window instance, owned by it; UI thread only. The native full-screen request goes
// through the callback the instance installs (not awaited).
class StateGlobal {
public:
    static constexpr double kResizeEdgeSize = 5.0;
    static constexpr double kWindowBorderWidth = 0.0;
    static constexpr int kTabBarHeight = 28;

    using NativeFullscreen = std::function<void(int windowId, bool fullscreen)>;

    explicit StateGlobal(FrameCoreCalls* core = nullptr, NativeFullscreen nativeFullscreen = {});

    int windowId = -1;
    bool isMinimized = false;
    QString inputSource;
    Observable<bool> fullscreen{false};
    Observable<bool> maximized{false};
    Observable<bool> showTabBar{true};
    Observable<double> resizeEdgeSize{kResizeEdgeSize};
    Observable<double> windowBorderWidth{kWindowBorderWidth};
    Observable<SvcStatus> svcStatus{SvcStatus::notReady};
    Observable<int> settingsBlockCount{0};
    // Video connections the status line last read; the settings page blocks itself while above 0.
    Observable<int> videoConnCount{0};
    // The left pane's rendered size in an incoming-only build.
    Observable<QSizeF> incomingOnlyHomeSize{QSizeF(280, 300)};
    Observable<bool> isFocused{false};
    Observable<bool> isPortrait{false};
    Observable<QString> updateUrl{QString()};
    Observable<QMap<QString, bool>> relativeMouseModes;

    int tabBarHeight() const;
    // The main window's size for the incoming-only home size (11 by 38 more, as on Windows).
    QSizeF getIncomingOnlyHomeSize() const;
    void setFullscreen(bool value, bool procWnd = true);
    void procFullscreenNative(bool procWnd);
    double refreshResizeEdgeSize();
    void setMaximized(bool value);

    QString getInputSource(bool force = false);
    // Throws what the core call throws.
    QCoro::Task<> setInputSource(QUuid sessionId, QString value);
    bool isInputSourceToolkit();

    void setLastResolutionGroupValue(const QString& peerId, int display, std::optional<QString> value);
    std::optional<QString> getLastResolutionGroupValue(const QString& peerId, int display) const;
    void resetLastResolutionGroupValues(const QString& peerId);

private:
    FrameCoreCalls* m_core = nullptr; // not owned
    NativeFullscreen m_nativeFullscreen;
    QMap<QString, QMap<int, std::optional<QString>>> m_lastResolutionGroupValues;
};
