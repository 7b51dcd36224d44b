/*
 * Keeps one window's full-screen, maximized, tab bar and resize edge values in step, and caches
 * the input source and the resolution group values per peer and display. A full-screen change
 * updates the observables first and then asks the native window to follow.
 */
#include "common/state_global.h"

#include "common/frame_core_calls.h"

#include <QDebug>

StateGlobal::StateGlobal(FrameCoreCalls* core, NativeFullscreen nativeFullscreen)
    : m_core(core), m_nativeFullscreen(std::move(nativeFullscreen))
{
}

int StateGlobal::tabBarHeight() const
{
    return fullscreen.value() ? 0 : kTabBarHeight;
}

void StateGlobal::setFullscreen(bool value, bool procWnd)
{
    // Setting the current value again does nothing, so no native request is repeated.
    if (fullscreen.value() == value)
        return;
    // Must be set before procFullscreenNative(), which reads it for both the edge size and the
    // native request.
    fullscreen.set(value);
    showTabBar.set(!value);
    procFullscreenNative(procWnd);
}

void StateGlobal::procFullscreenNative(bool procWnd)
{
    const double size = refreshResizeEdgeSize();
    qInfo().noquote() << QStringLiteral("fullscreen: %1, resizeEdgeSize: %2")
                             .arg(fullscreen.value() ? "true" : "false")
                             .arg(size);
    windowBorderWidth.set(kWindowBorderWidth);
    if (procWnd && m_nativeFullscreen)
        m_nativeFullscreen(windowId, fullscreen.value());
}

double StateGlobal::refreshResizeEdgeSize()
{
    // Either state alone removes the edge; it returns only when the window is neither full screen
    // nor maximized.
    resizeEdgeSize.set(fullscreen.value() || maximized.value() ? 0.0 : kResizeEdgeSize);
    return resizeEdgeSize.value();
}

void StateGlobal::setMaximized(bool value)
{
    // While full screen, changes of the maximized state are ignored and the stored value stays as
    // it was.
    if (fullscreen.value())
        return;
    if (value != maximized.value()) {
        maximized.set(value);
        refreshResizeEdgeSize();
    }
    windowBorderWidth.set(kWindowBorderWidth);
}

QString StateGlobal::getInputSource(bool force)
{
    // An empty cached value counts as not yet read, so the core is asked again next time.
    if ((inputSource.isEmpty() || force) && m_core)
        inputSource = m_core->getInputSource();
    return inputSource;
}

// The parameters are taken by value so that they live in the coroutine across the await.
QCoro::Task<> StateGlobal::setInputSource(QUuid sessionId, QString value)
{
    co_await m_core->setInputSource(sessionId, value);
    inputSource = m_core->getInputSource();
}

bool StateGlobal::isInputSourceToolkit()
{
    return getInputSource() == QLatin1String("Input source 2");
}

void StateGlobal::setLastResolutionGroupValue(const QString& peerId, int display,
                                              std::optional<QString> value)
{
    m_lastResolutionGroupValues[peerId][display] = std::move(value);
}

std::optional<QString> StateGlobal::getLastResolutionGroupValue(const QString& peerId, int display) const
{
    const auto peer = m_lastResolutionGroupValues.constFind(peerId);
    if (peer == m_lastResolutionGroupValues.constEnd())
        return std::nullopt;
    // A display without an entry and one stored as nullopt read the same.
    return peer->value(display, std::nullopt);
}

void StateGlobal::resetLastResolutionGroupValues(const QString& peerId)
{
    m_lastResolutionGroupValues[peerId] = {};
}

QSizeF StateGlobal::getIncomingOnlyHomeSize() const
{
    constexpr QSizeF kWindowsFrame{11, 38};
    return incomingOnlyHomeSize.value() + kWindowsFrame;
}
