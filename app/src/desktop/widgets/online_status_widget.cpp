/*
 * Polls the core on a timer and shows the result as a dot, a text and, unless incomingOnly is set,
 * a link. Each poll writes what it learns into observables, and listeners on these call build,
 * which redraws everything from their current values; the poll itself never touches the labels.
 * Message, colour and link visibility are computed afresh from the same observables, so they agree
 * after each rebuild. Timer callbacks and listeners hold a QPointer, since either may fire after
 * the widget has gone.
 */
#include "desktop/widgets/online_status_widget.h"

#include "common/lifetime_guard.h"
#include "common/state_global.h"
#include "models/home_core_calls.h"
#include "utils/detached_task.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {

constexpr QRgb kOrange = 0xFFF5853B;
constexpr QRgb kGreen = 0xFF32BEA6;
constexpr QRgb kRed = 0xFFE04F5F;
constexpr int kDotSize = 8;
constexpr int kLineHeight = 42;
constexpr int kIncomingOnlyMessageWidth = 226;
constexpr int kIncomingOnlyRightGap = 8;

// Numbers other than 0 and 1, negative ones included, count as not ready.
SvcStatus statusOf(int statusNum)
{
    switch (statusNum) {
    case 0:
        return SvcStatus::connecting;
    case 1:
        return SvcStatus::ready;
    default:
        return SvcStatus::notReady;
    }
}

} // namespace

OnlineStatusWidget::OnlineStatusWidget(Services services, std::function<void()> onStatusShown,
                                       QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_onStatusShown(std::move(onStatusShown)),
      m_clockOwner(m_services.clockOwner)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, m_services.incomingOnly ? kIncomingOnlyRightGap : 0, 0);
    m_dot = new QLabel(this);
    m_dot->setFixedSize(kDotSize, kDotSize);
    m_message = new QLabel(this);
    QFont font = m_message->font();
    font.setPointSize(14);
    m_message->setFont(font);
    if (m_services.incomingOnly)
        m_message->setFixedWidth(kIncomingOnlyMessageWidth);
    row->setSpacing(0);
    row->addWidget(m_dot);
    row->addSpacing(kDotSize);
    row->addWidget(m_message);
    // With incomingOnly set, m_hint stays null, and the later code tests it before use.
    if (!m_services.incomingOnly) {
        m_hint = new QLabel(this);
        m_hint->setFont(font);
        m_hint->setCursor(Qt::PointingHandCursor);
        m_hint->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        connect(m_hint, &QLabel::linkActivated, this, [this] { onUsePublicServerGuide(); });
        row->addWidget(m_hint);
        setFixedHeight(kLineHeight);
    }
    row->addStretch(1);

    // The observables outlive this widget; their listeners check it is still there.
    const QPointer<OnlineStatusWidget> self(this);
    const auto rebuild = [self](const auto&) {
        if (self)
            self->build();
    };
    m_services.serviceStopped.listen(rebuild);
    m_usingPublicServer.listen(rebuild);
    m_services.state.svcStatus.listen(rebuild);
    // Shows the current values at once, before the first poll has an answer.
    build();
    // initState: the first poll is queued at once.
    schedulePoll(std::chrono::milliseconds(0));
}

OnlineStatusWidget::~OnlineStatusWidget()
{
    // The frame that holds this widget may outlive its window.
    if (m_clockOwner)
        m_services.clock.cancel(m_pollTimer);
}

void OnlineStatusWidget::schedulePoll(std::chrono::milliseconds delay)
{
    const QPointer<OnlineStatusWidget> self(this);
    m_pollTimer = m_services.clock.schedule(delay, [self] {
        if (!self)
            return;
        // The next poll is booked before this one starts, so a slow or failing core call cannot
        // stop the polling. It also means that two polls can be under way together.
        self->schedulePoll(std::chrono::milliseconds(kPollIntervalMs));
        runDetached(self->updateStatus(), QStringLiteral("OnlineStatusWidget poll failed:"));
    });
}

QCoro::Task<> OnlineStatusWidget::updateStatus()
{
    // The widget can be destroyed while a co_await is suspended, so the guard is checked after
    // each one, before members are used again.
    LifetimeGuard guard(this);
    const QString text = co_await m_services.core.mainGetConnectStatus();
    guard.check();
    // With exceptions turned off, malformed text yields a discarded value. That is not an object,
    // so it ends in the same throw as a missing or non-integer status_num.
    const auto status = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    const auto num = status.is_object() ? status.find("status_num") : status.end();
    if (!status.is_object() || num == status.end() || !num->is_number_integer())
        throw std::invalid_argument("the connect status has no integer \"status_num\": " +
                                    text.toStdString());
    // Published before the second core call: if that call fails, the new status stays while the
    // public server flag and the connection count keep their old values.
    m_services.state.svcStatus.set(statusOf(num->get<int>()));
    const bool publicServer = co_await m_services.core.mainIsUsingPublicServer();
    guard.check();
    m_usingPublicServer.set(publicServer);
    // The count is optional: when it is absent or not an integer, the last known value is kept.
    if (const auto count = status.find("video_conn_count");
        count != status.end() && count->is_number_integer())
        m_services.state.videoConnCount.set(count->get<int>());
}

QString OnlineStatusWidget::message() const
{
    // A stopped service takes precedence over whatever status the last poll reported.
    if (m_services.serviceStopped.value())
        return QStringLiteral("Fernzugriff pausiert");
    switch (m_services.state.svcStatus.value()) {
    case SvcStatus::connecting:
        return m_services.core.translate(QStringLiteral("connecting_status"));
    case SvcStatus::notReady:
        return m_services.core.translate(QStringLiteral("not_ready_status"));
    case SvcStatus::ready:
        break;
    }
    return m_services.core.translate(QStringLiteral("Ready"));
}

bool OnlineStatusWidget::setupHintShown() const
{
    // m_usingPublicServer starts out true, so the hint can appear with the first ready status,
    // before the core has said which server is in use.
    return m_hint && !m_services.serviceStopped.value() &&
           m_services.state.svcStatus.value() == SvcStatus::ready && m_usingPublicServer.value();
}

QColor OnlineStatusWidget::dotColor() const
{
    const SvcStatus status = m_services.state.svcStatus.value();
    // Tested before the ready case, so a stopped service shows orange even while the last status
    // is still ready.
    if (m_services.serviceStopped.value() || status == SvcStatus::connecting)
        return QColor::fromRgba(kOrange);
    return QColor::fromRgba(status == SvcStatus::ready ? kGreen : kRed);
}

void OnlineStatusWidget::build()
{
    // A radius of half the dot's size, 8 / 2 = 4, turns the square label into a circle.
    m_dot->setStyleSheet(QStringLiteral("background-color: %1; border-radius: %2px;")
                             .arg(dotColor().name())
                             .arg(kDotSize / 2));
    // Runs on every rebuild, including the one in the constructor, and not just when the status
    // changes.
    if (m_onStatusShown)
        m_onStatusShown();
    m_message->setText(message());
    if (m_hint) {
        m_hint->setVisible(setupHintShown());
        // The "#" target only makes the text a link, so that linkActivated fires; the real address
        // is taken from the services on the click. The translation is escaped because the label
        // reads it as rich text.
        m_hint->setText(
            QStringLiteral(", <a href=\"#\" style=\"text-decoration: underline; color: %1;\">%2</a>")
                .arg(palette().color(QPalette::WindowText).name(),
                     m_services.core.translate(QStringLiteral("setup_server_tip")).toHtmlEscaped()));
    }
}

void OnlineStatusWidget::onUsePublicServerGuide()
{
    const QUrl url(m_services.pricingUrl);
    // An empty or malformed address makes the click do nothing.
    if (url.isValid() && !url.isEmpty())
        QDesktopServices::openUrl(url);
}
