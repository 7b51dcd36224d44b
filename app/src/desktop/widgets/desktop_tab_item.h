// One tab of a tab bar: icon, label, a close slot of fixed width and the separator after it.
#pragma once

#include "desktop/widgets/desktop_tab_options.h"
#include "models/desktop_tab_type.h"
#include "models/tab_info.h"

#include <QPointer>
#include <QWidget>

class DesktopTabController;
class MyTheme;
class QLabel;

// Made by the tab strip for one tab at one index, rebuilt with the strip; owned by it. UI thread only.
class DesktopTabItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 18;
    static constexpr int kCloseSlot = 18;

    struct Context {
        DesktopTabController& controller;
        MyTheme& theme;
        const DesktopTabOptions& options;
        QString labelText; // what the label shows
        QString tooltip;   // empty: none
        bool selected = false;
        bool nextSelected = false;
        bool isLast = false;
        // Opens the tab's context menu at a screen position.
        std::function<void(const QString& key, QPoint globalPos)> openMenu;
    };

    DesktopTabItem(const TabInfo& tab, int index, Context context, QWidget* parent = nullptr);

    const QString& key() const { return m_key; }
    bool hovered() const { return m_hover; }
    bool closeVisible() const;
    bool separatorVisible() const { return !m_selected && !m_nextSelected; }
    bool selected() const { return m_selected; }
    QWidget* closeButton() const { return m_closeButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void setHover(bool hover);
    void closeTab();

    DesktopTabController& m_controller; // not owned
    MyTheme& m_theme;                   // not owned
    QString m_key;
    int m_index = 0;
    bool m_closable = false;
    std::function<void()> m_onClose;
    std::function<void()> m_onTap;
    std::function<void(const QString&, QPoint)> m_openMenu;
    std::optional<QColor> m_selectedBorderColor;
    bool m_selected = false;
    bool m_nextSelected = false;
    bool m_hover = false;
    bool m_pressed = false;
    QWidget* m_closeButton = nullptr; // child
};
