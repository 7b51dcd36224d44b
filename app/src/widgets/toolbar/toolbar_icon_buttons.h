// The session toolbar's icon buttons: one that acts when clicked and one that opens a menu. Both
// change their background over 200 ms as the pointer enters or leaves them.
#pragma once

#include "widgets/popup_menu_item.h"
#include "widgets/popup_menu_window.h"
#include "widgets/toolbar/toolbar_theme.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class FFI;

namespace toolbar {

// The rounded, animated background and the white 32 x 32 icon (or a control of the caller's).
class IconFace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;

    IconFace(QString svg, QWidget* icon, ColorPair colors, int width, QWidget* parent = nullptr);

    bool hover() const { return m_hover; }
    void setHover(bool hover);
    void setColors(ColorPair colors);
    QColor currentColor() const { return m_current; }
    QWidget* icon() const { return m_icon; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_svg;
    QWidget* m_icon = nullptr; // owned (child)
    ColorPair m_colors;
    bool m_hover = false;
    QColor m_current;
    QVariantAnimation m_animation;
};

struct IconMenuButtonArgs {
    QString svg; // an asset name ("assets/…"); `icon` goes first when both are given
    QWidget* icon = nullptr;
    QString tooltip; // translated by the caller
    ColorPair colors = kActivePair;
    std::function<void()> onPressed; // empty: disabled
    std::optional<int> hMargin;      // 2
    std::optional<int> vMargin;      // 6
    bool topLevel = true;
    std::optional<int> width; // 32
};

class IconMenuButton : public QWidget {
    Q_OBJECT
public:
    explicit IconMenuButton(IconMenuButtonArgs args, QWidget* parent = nullptr);

    IconFace* face() const { return m_face; }
    void setColors(ColorPair colors) { m_face->setColors(colors); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IconFace* m_face = nullptr;
    std::function<void()> m_onPressed;
};

struct IconSubmenuButtonArgs {
    std::weak_ptr<FFI> ffi;
    // Given the button; called on every build of the menu.
    std::function<QList<PopupMenuEntry>(class IconSubmenuButton&)> menuChildrenGetter;
    QString tooltip;
    QString svg;
    QWidget* icon = nullptr;
    std::optional<QString> menuStyle; // a style sheet for the panel named "toolbarMenu"
    std::optional<int> width;
};

// Opens its menu under itself; `setState` rebuilds an open menu.
class IconSubmenuButton : public QWidget {
    Q_OBJECT
public:
    explicit IconSubmenuButton(IconSubmenuButtonArgs args, QWidget* parent = nullptr);
    ~IconSubmenuButton() override;

    IconFace* face() const { return m_face; }
    void openMenu();
    void setState();
    PopupMenuWindow* openedMenu() const { return m_menu && m_menu->isVisible() ? m_menu.data() : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<PopupMenuEntry> entries();

    IconSubmenuButtonArgs m_args;
    IconFace* m_face = nullptr;
    QPointer<PopupMenuWindow> m_menu;
    QPointer<QWidget> m_focusBefore;
};

} // namespace toolbar
