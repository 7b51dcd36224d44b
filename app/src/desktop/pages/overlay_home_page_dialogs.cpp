/*
 * Shows the home page's messages, toasts and a timed bar at the window's bottom edge. A message
 * goes to the dialog engine as a builder that makes the dialog widget, and the caller's coroutine
 * resumes once that dialog has ended. Toasts and bars ask the stored callback for the overlay at
 * each showing, so no overlay pointer is kept between calls.
 */
#include "desktop/pages/overlay_home_page_dialogs.h"

#include "common/dialog_services.h"
#include "platform/overlay.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/toast.h"

#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A strip along the overlay's bottom edge; lets the pointer through, like a toast.
class BottomBarEntry : public QWidget {
public:
    explicit BottomBarEntry(const QString& text)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_bar = new QLabel(text, this);
        m_bar->setObjectName(QLatin1String(OverlayHomePageDialogs::kBarName));
        m_bar->setWordWrap(true);
        m_bar->setStyleSheet(
            QStringLiteral("QLabel { background: #323232; color: white; padding: 14px 16px; }"));
    }

protected:
    // The text wraps, so the bar's height depends on the width and is worked out again on each
    // resize. In an 800 by 600 entry whose label needs 46 pixels, the bar starts at y = 600 - 46 =
    // 554; a label taller than the entry is cut to the entry's height.
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const int height = qMin(m_bar->heightForWidth(width()), this->height());
        m_bar->setGeometry(0, this->height() - height, width(), height);
    }

private:
    QLabel* m_bar; // child
};

QLabel* textLabel(const QString& text, qreal points)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(points);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

} // namespace

OverlayHomePageDialogs::OverlayHomePageDialogs(OverlayDialogManager& dialogManager,
                                               std::function<Overlay*()> overlay)
    : m_dialogManager(dialogManager), m_overlay(std::move(overlay))
{
}

QCoro::Task<> OverlayHomePageDialogs::showMessage(QString title, QString text)
{
    DialogServices* services = &m_dialogManager.services();
    // The builder holds copies of the title and text, so it does not refer to this coroutine's
    // parameters.
    OverlayDialogManager::Builder<bool> builder =
        [services, title, text](std::function<void()>, OverlayDialogManager::Close<bool> close,
                                QWidget*) -> QWidget* {
        // Button, submit and cancel share this closure: each closes without a value, so the caller
        // learns only that the dialog has ended.
        const auto dismiss = [close] { close(std::nullopt); };
        QLabel* heading = textLabel(title, 21);
        heading->setObjectName(QStringLiteral("dialogTitle"));
        QLabel* body = textLabel(text, 15);
        body->setObjectName(QStringLiteral("dialogText"));
        CustomAlertDialog::Options options;
        options.title = heading;
        options.content = body;
        options.actions = {dialogButton(*services, QStringLiteral("OK"), dismiss)};
        options.contentMaxWidth = 500;
        options.onSubmit = dismiss;
        options.onCancel = dismiss;
        return new CustomAlertDialog(std::move(options), services->isDarkTheme());
    };
    auto shown = m_dialogManager.show<bool>(std::move(builder));
    co_await std::move(shown);
}

void OverlayHomePageDialogs::showToast(const QString& text)
{
    ::showToast(m_dialogManager.services(), m_overlay ? m_overlay() : nullptr, text);
}

void OverlayHomePageDialogs::showBar(const QString& text, std::chrono::milliseconds duration)
{
    Overlay* overlay = m_overlay ? m_overlay() : nullptr;
    if (!overlay)
        return;
    auto* entry = new BottomBarEntry(text);
    overlay->insert(entry);
    const QPointer<Overlay> owner(overlay);
    // The entry is the timer's context, so deleting the entry earlier also cancels the removal;
    // the QPointer covers an overlay that went first.
    QTimer::singleShot(duration, entry, [owner, entry] {
        if (owner)
            owner->remove(entry);
    });
}
