// The entries of the session toolbar's menus: the records menu builders describe them by, and the
// controls that show them in the program's popup menu. Every entry holds the session's bundle, so
// that activating it first sends the peer a mouse move at the last pointer position over a menu.
#pragma once

#include "widgets/popup_menu_item.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

class FFI;

namespace toolbar {

// The property of a toolbar menu's window naming the remote window (a QWidget*) it was opened from.
inline constexpr char kRemoteWindowProperty[] = "toolbarRemoteWindow";

// Makes an entry's label or trailing control when the menu needs a new one; with `update`, an
// open menu built anew brings the one it shows up to date in place instead (false: none it can).
struct ViewBuilder {
    std::function<QWidget*()> build;
    std::function<bool(QWidget*)> update;

    ViewBuilder() = default;
    template <typename F>
    requires std::is_convertible_v<std::invoke_result_t<F&>, QWidget*> ViewBuilder(F make)
        : build(std::move(make))
    {
    }
    ViewBuilder(std::function<QWidget*()> make, std::function<bool(QWidget*)> refresh)
        : build(std::move(make)), update(std::move(refresh))
    {
    }
    explicit operator bool() const { return bool(build); }
    QWidget* operator()() const { return build(); }
};
// A label of already translated text, updated in place.
ViewBuilder textView(QString text);

struct TTextMenu {
    ViewBuilder child;
    std::function<void()> onPressed; // empty: shown disabled
    ViewBuilder trailingIcon;
    bool divider = false; // a separator line; the other fields are ignored
};

struct TToggleMenu {
    ViewBuilder child;
    bool value = false;
    std::function<void(bool)> onChanged; // empty: shown disabled
};

template <typename T> struct TRadioMenu {
    ViewBuilder child;
    T value;
    T groupValue;
    std::function<void(std::optional<T>)> onChanged; // empty: shown disabled
};

// Sends the peer a mouse move without buttons at the input model's last pointer position.
void menuDismissCallback(const std::weak_ptr<FFI>& ffi);
// Makes every hover over an entry's control store the pointer, mapped into the remote window
// (menus are windows of their own), as the session's last pointer position; returns the control.
QWidget* buildPointerTrackWidget(QWidget* entry, std::weak_ptr<FFI> ffi, QPointer<QWidget> remoteWindow);
// The same for every control of the entries, made now or later.
void trackPointer(QList<PopupMenuEntry>& entries, const std::weak_ptr<FFI>& ffi,
                  const QPointer<QWidget>& remoteWindow);

// The toolbar's own command entry (not the shared controls' MenuButton).
struct MenuButton {
    std::function<void()> onPressed;
    ViewBuilder trailingIcon;
    ViewBuilder child;
    std::weak_ptr<FFI> ffi;
    PopupMenuEntry build() const;
};

struct CkbMenuButton {
    bool value = false;
    std::function<void(bool)> onChanged;
    ViewBuilder child;
    std::weak_ptr<FFI> ffi;
    PopupMenuEntry build() const;
};

struct RdoMenuButton {
    QString value;
    QString groupValue;
    std::function<void(std::optional<QString>)> onChanged;
    ViewBuilder child;
    std::weak_ptr<FFI> ffi;
    bool closeOnActivate = true;
    PopupMenuEntry build() const;
};

// Opens a nested menu of `menuChildren` beside itself, by hover or click.
struct SubmenuButton {
    std::function<QList<PopupMenuEntry>()> menuChildren;
    QString child;
    std::weak_ptr<FFI> ffi;
    PopupMenuEntry build() const;
};

using MenuRecord = std::variant<TTextMenu, TToggleMenu, TRadioMenu<QString>>;

// Entries a menu reads asynchronously (from the core, as a rule): empty until the first read
// completes; a rebuild starts a new read and keeps the last content until it completes; a failed
// read empties the group (logged). `changed` runs when a read has replaced the content, and a build
// it causes starts no new read. UI thread only; a read that ends after the group is gone is dropped.
class AsyncMenuGroup {
public:
    using Read = std::function<QCoro::Task<QList<MenuRecord>>()>;

    AsyncMenuGroup(QString name, Read read, std::function<void()> changed);
    ~AsyncMenuGroup();
    AsyncMenuGroup(const AsyncMenuGroup&) = delete;
    AsyncMenuGroup& operator=(const AsyncMenuGroup&) = delete;

    // Called by each build of the menu: starts a read unless one runs or this build follows one.
    const QList<MenuRecord>& build();
    const QList<MenuRecord>& records() const;
    bool reading() const;

private:
    struct State;
    static QCoro::Task<> run(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};
// The records as controls of a menu of the session; radio entries close it unless told otherwise.
QList<PopupMenuEntry> menuEntries(const QList<MenuRecord>& records, const std::weak_ptr<FFI>& ffi,
                                  bool radioClosesMenu = true);

} // namespace toolbar
