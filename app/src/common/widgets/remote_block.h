// Blocks a view against local input while the computer is controlled from the remote side.
#pragma once

#include "common/observable.h"

#include <QWidget>

#include <functional>

// Holds one child filling it. While `blocked` is set the child takes no pointer or keyboard
// input and, with the mask, a half-transparent black cover lies over it. The pointer entering
// runs `recheck` (shouldBeBlocked); leaving clears the flag. `blocked` outlives this widget.
class RemoteBlock : public QWidget {
    Q_OBJECT
public:
    RemoteBlock(QWidget* child, Observable<bool>& blocked, bool mask, std::function<void()> recheck,
                QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow(bool blocked);

    QWidget* m_child;           // owned (a child)
    QWidget* m_cover = nullptr; // owned (a child); only with the mask
    Observable<bool>& m_blocked;
    std::function<void()> m_recheck;
};
