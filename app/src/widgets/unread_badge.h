// Badges with the number of unread chat messages.
#pragma once

#include "common/observable.h"

#include <QWidget>

class QLabel;

// A red circle with the count in white; nothing while the count is missing or below 1.
class UnreadBadge : public QWidget {
    Q_OBJECT
public:
    // `count` may be null and otherwise outlives the badge.
    UnreadBadge(Observable<int>* count, int size = 16, int fontSize = 10, QWidget* parent = nullptr);

    QString text() const;
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(int count);

    int m_size;
    int m_fontSize;
    int m_count = 0;
};

UnreadBadge* unreadMessageCountBuilder(Observable<int>* count, int size = 16, int fontSize = 10);
// The icon (a chat icon when none is given) with a small badge at its top right.
QWidget* unreadTopRightBuilder(Observable<int>& count, QWidget* icon = nullptr);
