// Blocks a page's controls while the computer is operated from the remote side: the content
// takes no input, optionally under a half-black mask. Entering the area asks whether to block.
#pragma once

#include "common/observable.h"

#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

class DialogServices;
class PreventMouseKey;

class RemoteBlock : public QWidget {
    Q_OBJECT
public:
    using Check = std::function<QCoro::Task<bool>()>;

    // `block` outlives this widget; takes ownership of `content`.
    RemoteBlock(DialogServices& services, Observable<bool>& block, QWidget* content, bool mask,
                Check use = {}, QWidget* parent = nullptr);

    QWidget* maskLayer() const { return m_mask; }
    PreventMouseKey* holder() const { return m_holder; }
    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow(bool blocked);

    DialogServices& m_services;
    Observable<bool>& m_block;
    Check m_use;
    PreventMouseKey* m_holder = nullptr; // owned by this widget
    QWidget* m_mask = nullptr;           // owned by this widget; null without a mask
};

RemoteBlock* buildRemoteBlock(DialogServices& services, Observable<bool>& block, QWidget* content, bool mask,
                              RemoteBlock::Check use = {});
