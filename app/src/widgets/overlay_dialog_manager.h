// Shows, finds and dismisses the dialogs of one session bundle (or of the window's global one) as
// layers of an overlay inside the window. Each dialog is kept under a text tag with the future of
// its result.
#pragma once

#include "common/completer.h"
#include "common/observable.h"
#include "models/session_ui_services.h"
#include "platform/overlay_key_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class BackInterceptors;
class DialogServices;
class Overlay;

// The error of a dialog that had no overlay to show in.
struct DialogShowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// UI thread only; lives as long as its session bundle. Dialogs still open when it goes complete
// with nothing, so no awaiting task is left hanging.
class OverlayDialogManager : public QObject, public SessionDialogs {
    Q_OBJECT
public:
    static constexpr const char* kNoOverlayError =
        "[OverlayDialogManager] Failed to show dialog, _overlayState "
        "is null, call [setOverlayState] first";
    static constexpr const char* kShowMobileActionsKey = "showMobileActions";

    struct Environment {
        DialogServices* services = nullptr;           // not owned; outlives the manager
        std::function<Overlay*()> rootOverlay;        // the overlay of the window's root navigator
        BackInterceptors* backInterceptors = nullptr; // not owned; may be null
    };

    template <typename T> using Close = std::function<void(std::optional<T>)>;
    // Receives the dialog's state setter, its closing function and the overlay; returns its control.
    template <typename T>
    using Builder = std::function<QWidget*(std::function<void()> setState, Close<T> close, QWidget* context)>;

    struct ShowOptions {
        bool clickMaskDismiss = false;
        bool backDismiss = false;
        std::optional<QString> tag;
    };

    explicit OverlayDialogManager(Environment environment, QObject* parent = nullptr);
    ~OverlayDialogManager() override;

    DialogServices& services() const { return *m_environment.services; }

    // The future completes with the result given to `close`, or with nothing when the dialog is
    // dismissed; it fails with DialogShowError(kNoOverlayError) when there is no overlay.
    template <typename T> QCoro::Task<std::optional<T>> show(Builder<T> builder, ShowOptions options = {})
    {
        Completer<std::optional<T>> completer;
        ErasedBuilder erased = [builder](std::function<void()> setState, std::function<void(std::any)> close,
                                         QWidget* context) {
            Close<T> typedClose = [close](std::optional<T> result) {
                close(result ? std::any(std::move(*result)) : std::any());
            };
            return builder(std::move(setState), std::move(typedClose), context);
        };
        auto complete = [completer](std::any result) mutable {
            if (result.has_value())
                completer.complete(std::any_cast<T>(std::move(result)));
            else
                completer.complete(std::nullopt);
        };
        if (!showErased(std::move(erased), std::move(complete), std::move(options)))
            completer.fail(std::make_exception_ptr(DialogShowError(kNoOverlayError)));
        return completer.future();
    }

    // Shows a dialog nobody awaits; a failure to show it is logged with `what`.
    template <typename T> void showDetached(Builder<T> builder, ShowOptions options, const QString& what)
    {
        runDetachedTask(discard<T>(show<T>(std::move(builder), std::move(options))), what);
    }

    // Returns the tag of the loading dialog; its cancel action dismisses every dialog of this
    // manager, then runs `onCancel`.
    QString showLoading(const QString& text, std::function<void()> onCancel = {});

    void dismissAll() override;
    void dismissByTag(const QString& tag) override;
    // The window's services are going: every dialog completes with nothing, and nothing shows from
    // now on (a bundle may outlive its window while its page's disposal ends).
    void detach();
    bool existing(const QString& tag) const override;
    // The tags in the order their dialogs were shown.
    QStringList tags() const;

    // The overlay this manager's dialogs go to; a page with its own overlay replaces it.
    std::shared_ptr<OverlayKeyState> overlayKeyState() const { return m_keyState; }
    void setOverlayKeyState(std::shared_ptr<OverlayKeyState> state) { m_keyState = std::move(state); }

    // The touch action bar (never filled on the desktop).
    Observable<bool>& mobileActionsVisible() { return m_mobileActionsVisible; }
    void setMobileActionsOverlayEntry(QWidget* entry) { m_mobileActionsEntry = entry; }
    void setMobileActionsOverlayVisible(bool visible, bool store = true);
    void hideMobileActionsOverlay(bool store = true);
    void loadMobileActionsOverlayVisible();

private:
    template <typename T> static QCoro::Task<> discard(QCoro::Task<std::optional<T>> shown)
    {
        co_await std::move(shown);
    }
    static void runDetachedTask(QCoro::Task<> task, const QString& what);

    using ErasedBuilder = std::function<QWidget*(std::function<void()> setState,
                                                 std::function<void(std::any)> close, QWidget*)>;
    struct Dialog;

    bool showErased(ErasedBuilder builder, std::function<void(std::any)> complete, ShowOptions options);
    void close(const QString& tag, const std::shared_ptr<Dialog>& dialog, std::any result);
    Overlay* findOverlay() const;
    QString nextTag() { return QString::number(m_tagCounter++); }
    void removeInterceptor(const QString& tag);

    Environment m_environment;
    std::shared_ptr<OverlayKeyState> m_keyState = std::make_shared<OverlayKeyState>();
    std::vector<std::pair<QString, std::shared_ptr<Dialog>>> m_dialogs; // in the order shown
    int m_tagCounter = 0;
    bool m_detached = false;
    QPointer<QWidget> m_mobileActionsEntry;
    Observable<bool> m_mobileActionsVisible{true};
};
