/*
 * Lays out a tab's icon, connection badge, label and unread badge in one row and keeps the two
 * badges current. Changes to the connection type's three values or to the fingerprint all lead to
 * rebuild, which renews the picture and the tooltip together. The static functions build the asset
 * name and the tooltip text from the values alone.
 */
#include "desktop/widgets/remote_tab_label.h"

#include "common/app_assets.h"
#include "common/observable.h"
#include "common/svg_color.h"
#include "common/text_utils.h"
#include "models/connection_type.h"
#include "widgets/unread_badge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace {

constexpr int kBadgeSize = 18;
constexpr int kFingerprintLineLength = 39;

} // namespace

QString RemoteTabLabel::badgeAsset(const ConnectionType& type)
{
    // A secure value of "secure" with an empty direct value gives "assets/secure.svg".
    return QStringLiteral("assets/") + type.secure.value() + type.direct.value() + QStringLiteral(".svg");
}

QString RemoteTabLabel::tooltip(const ConnectionType& type, const QString& fingerprint, const Texts& texts)
{
    // An empty direct value means a direct connection, hence the isEmpty test. Without a
    // connectionText callback the tooltip starts with an empty line.
    const QString connection =
        texts.connectionText ? texts.connectionText(type.secure.value() == QLatin1String("secure"),
                                                    type.direct.value().isEmpty(), type.streamType.value())
                             : QString();
    QString shown = fingerprint.isEmpty() ? QStringLiteral("N/A") : fingerprint;
    // 47 characters become lines of 39 and 8, while exactly 40 stay on one line.
    if (shown.size() > 40)
        shown = shown.left(kFingerprintLineLength) + QLatin1Char('\n') + shown.mid(kFingerprintLineLength);
    return connection + QLatin1Char('\n') + texts.fingerprintTitle + QStringLiteral(":\n") + shown;
}

RemoteTabLabel::RemoteTabLabel(QWidget* icon, QWidget* label, ConnectionType& type,
                               Observable<QString>& fingerprint, Observable<int>* unread, Texts texts,
                               QWidget* parent)
    : QWidget(parent), m_icon(icon), m_label(label), m_type(type), m_fingerprint(fingerprint),
      m_unread(unread), m_texts(std::move(texts))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    if (m_icon)
        row->addWidget(m_icon);
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("connectionBadge"));
    m_badge->setFixedSize(kBadgeSize, kBadgeSize);
    row->addWidget(m_badge);
    if (m_label)
        row->addWidget(m_label);
    m_unreadBadge = unreadMessageCountBuilder(m_unread);
    row->addWidget(m_unreadBadge);

    // The listeners may be called after the label is gone, so they go through a guarded pointer.
    const QPointer<RemoteTabLabel> self(this);
    const auto follow = [self](const QString&) {
        if (self)
            self->rebuild();
    };
    m_type.secure.listen(follow);
    m_type.direct.listen(follow);
    m_type.streamType.listen(follow);
    m_fingerprint.listen(follow);
    rebuild();
}

void RemoteTabLabel::rebuild()
{
    // The plain row (icon and label) until the connection type is known.
    const bool valid = m_type.isValid();
    // Both badges follow the same condition, so the unread badge is also hidden until the type is
    // valid.
    m_badge->setVisible(valid);
    m_unreadBadge->setVisible(valid);
    if (!valid)
        return;
    m_badge->setPixmap(renderSvg(assetPath(badgeAsset(m_type)), QSize(kBadgeSize, kBadgeSize)));
    m_badge->setToolTip(plainToolTip(tooltip(m_type, m_fingerprint.value(), m_texts)));
}
