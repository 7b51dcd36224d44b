/*
 * Shows a coloured strip with an icon, a selectable error text and a close button. Two observables
 * drive it: a change in either runs the same refresh, which recomputes text and visibility from
 * their current values. The close button only calls the given callback; the strip disappears when
 * the error becomes empty or work starts.
 */
#include "widgets/error_banner.h"

#include "common/dialog_services.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr QRgb kLightBackground = 0xFFFDEEEB;
constexpr QRgb kDarkBackground = 0xFF470F2D;
constexpr QRgb kInfoRed = 0xFFF95151;

} // namespace

ErrorBanner::ErrorBanner(DialogServices& services, std::function<void()> onClose, Observable<QString>& error,
                         Observable<bool>& busy, QWidget* parent)
    : QWidget(parent), m_services(services), m_error(error), m_busy(busy)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 14);
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("errorBannerStrip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    // QColor::name() gives the colour without its alpha, so 0xFFFDEEEB becomes "#fdeeeb". The
    // theme is read here once, so a later theme change does not recolour an existing banner.
    strip->setStyleSheet(
        QStringLiteral("#errorBannerStrip { background: %1; }")
            .arg(QColor::fromRgba(services.isDarkTheme() ? kDarkBackground : kLightBackground).name()));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    auto* icon = new QLabel(QStringLiteral("ⓘ"));
    icon->setStyleSheet(QStringLiteral("color: %1; margin: 4px;").arg(QColor::fromRgba(kInfoRed).name()));
    row->addWidget(icon);
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("errorBannerText"));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_text->setContentsMargins(0, 2, 0, 2);
    row->addWidget(m_text);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("errorBannerClose"));
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("margin: 4px; padding: 0 5px;"));
    connect(close, &QToolButton::clicked, this, [onClose] {
        if (onClose)
            onClose();
    });
    row->addWidget(close);
    row->addStretch();
    outer->addWidget(strip);

    // The observables outlive the banner, so their listeners hold it through a guarded pointer and
    // do nothing after it is destroyed.
    const QPointer<ErrorBanner> self(this);
    m_error.listen([self](const QString&) {
        if (self)
            self->refresh();
    });
    m_busy.listen([self](const bool&) {
        if (self)
            self->refresh();
    });
    refresh();
}

void ErrorBanner::refresh()
{
    // With an error set and work running, the banner stays hidden; it comes back with the same
    // text once busy turns false.
    const bool shown = !m_busy.value() && !m_error.value().isEmpty();
    const QString text = m_services.translate(m_error.value());
    m_text->setText(text);
    m_text->setToolTip(text);
    setVisible(shown);
}

// The banner is made without a parent, so the caller has to place it in a layout or otherwise own
// it.
ErrorBanner* buildErrorBanner(DialogServices& services, std::function<void()> onClose,
                              Observable<QString>& error, Observable<bool>& busy)
{
    return new ErrorBanner(services, std::move(onClose), error, busy);
}
