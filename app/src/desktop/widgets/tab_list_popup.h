// The drop-down list of hidden tabs: one 32 px row per tab, with a close icon on the hovered row.
#pragma once

#include "desktop/widgets/desktop_tab_services.h"

#include <QFrame>

#include <vector>

// A popup that deletes itself when it closes. UI thread only.
class TabListPopup : public QFrame {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 32;
    static constexpr QRgb kCloseHoverColor = 0xFFF44336;

    explicit TabListPopup(std::vector<TabMenuEntry> entries, QWidget* parent = nullptr);

    // Shows a list at a screen position.
    static TabListPopup* showAt(QPoint globalPos, std::vector<TabMenuEntry> entries);
    QList<QWidget*> rows() const;
};
