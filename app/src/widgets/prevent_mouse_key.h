// Holds a control that takes no pointer input and no keyboard focus while blocked.
#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

class PreventMouseKey : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `content`.
    PreventMouseKey(bool block, QWidget* content, QWidget* parent = nullptr);

    void setBlocked(bool block);
    bool blocked() const { return m_blocked; }
    QWidget* content() const { return m_content; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> m_content;
    bool m_blocked = false;
    QList<QPair<QPointer<QWidget>, Qt::FocusPolicy>>
        m_focusPolicies; // of the content's controls while blocked
};

PreventMouseKey* preventMouseKeyBuilder(bool block, QWidget* content);
