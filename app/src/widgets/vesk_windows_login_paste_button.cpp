#include "widgets/vesk_windows_login_paste_button.h"

#include "common/app_assets.h"
#include "common/lifetime_guard.h"
#include "common/svg_color.h"
#include "utils/detached_task.h"
#include "widgets/busy_circle.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kSize = 32;

} // namespace

QString windowsLoginPasteResultText(WindowsLoginPasteResult result)
{
    switch (result) {
    case WindowsLoginPasteResult::sent:
        return QStringLiteral("Text sent to the focused remote field. Sign in manually.");
    case WindowsLoginPasteResult::empty:
        return QStringLiteral("The local clipboard contains no text.");
    case WindowsLoginPasteResult::invalid:
        return QStringLiteral(
            "Use single-line clipboard text without control characters (maximum 1024 characters).");
    case WindowsLoginPasteResult::unavailable:
        return QStringLiteral("Remote keyboard input is unavailable or the connection changed.");
    case WindowsLoginPasteResult::failed:
        break;
    }
    return QStringLiteral("Clipboard text could not be sent.");
}

bool isSendableWindowsLoginText(const QString& text)
{
    if (text.size() > VeskWindowsLoginPasteButton::kMaxLength)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

VeskWindowsLoginPasteButton::VeskWindowsLoginPasteButton(Args args, QWidget* parent)
    : QWidget(parent), m_args(std::move(args))
{
    setObjectName(QStringLiteral("windowsLoginPasteButton"));
    setFixedSize(kSize, kSize);
    setToolTip(m_args.tooltip);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_busy = new BusyCircle(18, m_args.color);
    m_busy->hide();
    layout->addWidget(m_busy, 0, Qt::AlignCenter);
    refresh();
}

void VeskWindowsLoginPasteButton::refresh()
{
    setEnabled(!m_sending && m_args.isAvailable && m_args.isAvailable());
    update();
}

void VeskWindowsLoginPasteButton::setSending(bool sending)
{
    m_sending = sending;
    m_busy->setVisible(sending);
    refresh();
}

QCoro::Task<> VeskWindowsLoginPasteButton::send()
{
    const auto available = m_args.isAvailable;
    if (m_sending || !available || !available())
        co_return;
    const auto tokenOf = m_args.connectionToken;
    const std::shared_ptr<const void> token = tokenOf ? tokenOf() : nullptr;
    setSending(true);
    const LifetimeGuard guard(this);
    const auto report = m_args.onResult;
    const auto finish = [&](std::optional<WindowsLoginPasteResult> result) {
        if (!guard)
            return;
        if (result && report)
            report(*result);
        setSending(false);
    };
    std::optional<QString> text;
    try {
        const auto read = m_args.readClipboard;
        text = co_await read();
    } catch (...) {
        qWarning().noquote() << "Windows sign-in paste: the clipboard could not be read";
        finish(WindowsLoginPasteResult::failed);
        co_return;
    }
    if (!guard)
        co_return;
    const std::shared_ptr<const void> now = tokenOf ? tokenOf() : nullptr;
    if (!available() || now != token) {
        finish(WindowsLoginPasteResult::unavailable);
        co_return;
    }
    if (!text || text->isEmpty()) {
        finish(WindowsLoginPasteResult::empty);
        co_return;
    }
    if (!isSendableWindowsLoginText(*text)) {
        finish(WindowsLoginPasteResult::invalid);
        co_return;
    }
    try {
        const auto sendText = m_args.sendText;
        co_await sendText(*text);
    } catch (...) {
        // The text is as a rule a password: never logged.
        qWarning().noquote() << "Windows sign-in paste: the text could not be sent";
        finish(WindowsLoginPasteResult::failed);
        co_return;
    }
    finish(WindowsLoginPasteResult::sent);
}

void VeskWindowsLoginPasteButton::paintEvent(QPaintEvent*)
{
    if (m_sending)
        return;
    QPainter painter(this);
    const QColor color = isEnabled() ? m_args.color : QColor(0x9E9E9E);
    const QPixmap icon = renderSvg(assetPath(QStringLiteral("assets/paste.svg")), QSize(24, 24),
                                   SvgColorFilter{color}, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - 24) / 2.0, (height() - 24) / 2.0), icon);
}

void VeskWindowsLoginPasteButton::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void VeskWindowsLoginPasteButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled())
        runDetached(send(), QStringLiteral("Windows sign-in paste failed:"));
}
