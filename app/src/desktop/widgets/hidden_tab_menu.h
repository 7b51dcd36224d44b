// The drop-down of hidden tabs as items of the program's popup menu: one 32 px entry per tab, with
// a close icon on the hovered entry of a closable tab.
#pragma once

#include "desktop/widgets/desktop_tab_services.h"
#include "widgets/popup_menu_item.h"

#include <QList>
#include <QWidget>

#include <vector>

class QLabel;

// An entry's control. A click on its close icon runs the entry's onClose and closes the menu; any
// other click is left to the menu item, which runs onTap and closes the menu.
class HiddenTabRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 32;
    static constexpr int kIconSize = 16;
    static constexpr QRgb kCloseHoverColor = 0xFFF44336;

    explicit HiddenTabRow(TabMenuEntry entry, QWidget* parent = nullptr);

    QString text() const;
    QRect closeRect() const;
    bool closeShown() const;
    // The pointer is over the shown close icon (drawn red then).
    bool closeHot() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TabMenuEntry m_entry;
    QLabel* m_label = nullptr; // child
    bool m_hover = false;
    QPoint m_pointer;
};

QList<PopupMenuEntry> hiddenTabMenuItems(std::vector<TabMenuEntry> entries);
