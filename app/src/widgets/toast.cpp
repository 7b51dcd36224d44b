/*
 * Shows a notice by building a label or a spinner, wrapping it in an entry widget and inserting
 * that entry into the window's overlay. The entry sizes and places its box on every resize and
 * masks itself to the box, so the rest of the overlay stays usable. An entry leaves by its own
 * timer, by a click when that is enabled, or when a later replacing toast removes it. The lambdas
 * hold the overlay through a QPointer, because the overlay may be gone when they run.
 */
#include "widgets/toast.h"

#include "common/dialog_services.h"
#include "platform/overlay.h"
#include "widgets/busy_circle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

namespace {

constexpr int kCornerRadius = 20;

// Places its box at the alignment whenever the overlay changes size.
class ToastEntry : public QWidget {
public:
    ToastEntry(QWidget* box, QPointF alignment, bool clickable) : m_box(box), m_alignment(alignment)
    {
        // Without click-to-close, mouse events pass through the entry and its box to whatever lies
        // below.
        setAttribute(Qt::WA_TransparentForMouseEvents, !clickable);
        if (clickable)
            setAttribute(Qt::WA_TranslucentBackground);
        box->setParent(this);
        if (clickable)
            box->installEventFilter(this);
    }

    std::function<void()> onClick;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Bounded to the entry's size, so a long text cannot make the free space negative.
        const QSize size = m_box->sizeHint().boundedTo(this->size());
        const QSize free = this->size() - size;
        // Maps -1..1 on each axis to a share of the free space: with 600 x 400 free, the alignment
        // (0, 0.8) gives x = 0.5 * 600 = 300 and y = 0.9 * 400 = 360.
        m_box->setGeometry(int((m_alignment.x() + 1) / 2 * free.width()),
                           int((m_alignment.y() + 1) / 2 * free.height()), size.width(), size.height());
        setMask(m_box->geometry()); // only the box takes the pointer
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Acts on release and consumes it; without a handler the event takes the normal path.
        if (watched == m_box && event->type() == QEvent::MouseButtonRelease && onClick) {
            onClick();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget* m_box; // owned by this widget
    QPointF m_alignment;
};

// Dynamic property that tells entries a replacing toast may remove from those that stack.
const char* const kReplacingToast = "replacingToast";

} // namespace

void showToast(DialogServices& services, Overlay* windowOverlay, const QString& text, QPointF alignment)
{
    ToastOptions options;
    options.alignment = alignment;
    showToast(services, windowOverlay, text, options);
}

void showToast(DialogServices& services, Overlay* windowOverlay, const QString& text,
               const ToastOptions& options)
{
    if (!windowOverlay)
        return;
    const bool dark = services.isDarkTheme();
    QWidget* box = nullptr;
    if (options.loading) {
        auto* spinner = new BusyCircle;
        spinner->setFixedSize(48, 48);
        box = spinner;
    } else {
        auto* label = new QLabel;
        // Plain text, so that markup in a message is shown as typed and not interpreted.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setAlignment(Qt::AlignCenter);
        QFont font = label->font();
        font.setPointSizeF(18);
        font.setWeight(QFont::Light);
        label->setFont(font);
        const QString foreground = options.error ? QStringLiteral("#F44336")
                                                 : (dark ? QStringLiteral("black") : QStringLiteral("white"));
        // The box contrasts with the theme: translucent white when dark, translucent black
        // otherwise. The first arg() fills %1 and %2 in one pass, the second fills the remaining
        // %3.
        label->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; padding: 8px 16px; }")
                .arg(dark ? QStringLiteral("rgba(255,255,255,153)") : QStringLiteral("rgba(0,0,0,153)"),
                     foreground)
                .arg(kCornerRadius));
        box = label;
    }
    box->setObjectName(options.loading ? QStringLiteral("loadingToast") : QStringLiteral("toast"));
    box->setProperty("error", options.error);
    const QPointer<Overlay> overlay(windowOverlay);
    // Entries shown without `replace` are left alone, so ordinary toasts go on stacking beside a
    // replacing one.
    if (options.replace) {
        for (QWidget* shown : windowOverlay->entries())
            if (shown->property(kReplacingToast).toBool())
                windowOverlay->remove(shown);
    }
    auto* entry = new ToastEntry(box, options.alignment, options.clickToClose);
    entry->setProperty(kReplacingToast, options.replace);
    if (options.clickToClose)
        entry->onClick = [overlay, entry] {
            if (overlay)
                overlay->remove(entry);
        };
    windowOverlay->insert(entry);
    // The entry is the timer's context, so the call is dropped if the entry is destroyed before
    // its time is up.
    QTimer::singleShot(options.duration, entry, [overlay, entry] {
        if (overlay)
            overlay->remove(entry);
    });
}

void onCopyFingerprint(DialogServices& services, Overlay* windowOverlay, const QString& fingerprint)
{
    if (fingerprint.isEmpty()) {
        showToast(services, windowOverlay, services.translate(QStringLiteral("no fingerprints")));
        return;
    }
    QGuiApplication::clipboard()->setText(fingerprint);
    showToast(services, windowOverlay,
              fingerprint + QLatin1Char('\n') + services.translate(QStringLiteral("Copied")));
}
