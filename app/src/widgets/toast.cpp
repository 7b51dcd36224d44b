#include "widgets/toast.h"

#include "common/dialog_services.h"
#include "platform/overlay.h"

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
    ToastEntry(QLabel* box, QPointF alignment) : m_box(box), m_alignment(alignment)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const QSize size = m_box->sizeHint().boundedTo(this->size());
        const QSize free = this->size() - size;
        m_box->setGeometry(int((m_alignment.x() + 1) / 2 * free.width()),
                           int((m_alignment.y() + 1) / 2 * free.height()), size.width(), size.height());
    }

private:
    QLabel* m_box; // owned by this widget
    QPointF m_alignment;
};

} // namespace

void showToast(DialogServices& services, Overlay* windowOverlay, const QString& text, QPointF alignment)
{
    if (!windowOverlay)
        return;
    const bool dark = services.isDarkTheme();
    auto* box = new QLabel(text);
    box->setObjectName(QStringLiteral("toast"));
    box->setAlignment(Qt::AlignCenter);
    QFont font = box->font();
    font.setPointSizeF(18);
    font.setWeight(QFont::Light);
    box->setFont(font);
    box->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; padding: 8px 16px; }")
            .arg(dark ? QStringLiteral("rgba(255,255,255,153)") : QStringLiteral("rgba(0,0,0,153)"),
                 dark ? QStringLiteral("black") : QStringLiteral("white"))
            .arg(kCornerRadius));
    auto* entry = new ToastEntry(box, alignment);
    windowOverlay->insert(entry);
    const QPointer<Overlay> overlay(windowOverlay);
    QTimer::singleShot(kToastDuration, entry, [overlay, entry] {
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
