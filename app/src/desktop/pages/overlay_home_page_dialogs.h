// The home page's dialogs, toasts and bottom bar over its window's dialog engine.
#pragma once

#include "desktop/pages/home_page_dialogs.h"

#include <functional>

class DialogServices;
class Overlay;
class OverlayDialogManager;

// Lives as long as its window (the manager and services outlive it); UI thread only. The fixed
// German texts it is given are shown as they stand; only the "OK" button is translated.
class OverlayHomePageDialogs final : public HomePageDialogs {
public:
    static constexpr const char* kBarName = "homeBottomBar";

    // `overlay` gives the window's root overlay at the moment of showing (null: nothing shows).
    OverlayHomePageDialogs(OverlayDialogManager& dialogManager, std::function<Overlay*()> overlay);

    // Throws DialogShowError when the window has no overlay.
    QCoro::Task<> showMessage(QString title, QString text) override;
    void showToast(const QString& text) override;
    void showBar(const QString& text, std::chrono::milliseconds duration) override;

private:
    OverlayDialogManager& m_dialogManager; // not owned
    std::function<Overlay*()> m_overlay;
};
