/*
 * Shows an avatar clipped to a rounded box, or a fallback widget when there is no usable image.
 * The constructor parses the avatar once and then either decodes embedded bytes, starts a download
 * or shows the fallback; downloaded bytes go through setImageData like embedded ones. A null
 * m_image means nothing is painted, which leaves the box to the fallback child.
 */
#include "widgets/avatar_widget.h"

#include "common/avatar_source.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

AvatarWidget::AvatarWidget(const QString& avatar, int size, Options options, QWidget* parent)
    : QWidget(parent), m_size(size), m_radius(options.borderRadius.value_or(size / 2.0)),
      m_fallback(options.fallback)
{
    setFixedSize(size, size);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding it to the layout makes the fallback a child of this widget. It starts hidden and,
    // during a download, the box stays blank until the reply finishes.
    if (m_fallback) {
        layout->addWidget(m_fallback);
        m_fallback->hide();
    }
    const AvatarSource source = parseAvatar(avatar, options.allowWebAddress);
    switch (source.kind) {
    case AvatarSource::Kind::none:
        showFallback();
        break;
    case AvatarSource::Kind::data:
        setImageData(source.bytes);
        break;
    case AvatarSource::Kind::web: {
        // Recorded before the network check, so requestedUrl() reports the address even when no
        // request can be sent.
        m_requested = source.url;
        if (!options.network) {
            showFallback();
            break;
        }
        QNetworkReply* reply = options.network->get(QNetworkRequest(source.url));
        const QPointer<AvatarWidget> self(this);
        // With this widget as the context object, the connection ends when the widget is destroyed
        // and the handler does not run afterwards.
        connect(reply, &QNetworkReply::finished, this, [self, reply] {
            reply->deleteLater();
            if (!self)
                return;
            if (reply->error() != QNetworkReply::NoError)
                self->showFallback();
            else
                self->setImageData(reply->readAll());
        });
        break;
    }
    }
}

void AvatarWidget::setImageData(const QByteArray& bytes)
{
    // Empty or undecodable bytes give a null image, so a download that succeeds but holds no
    // picture also ends at the fallback.
    m_image = QImage::fromData(bytes);
    if (m_image.isNull()) {
        showFallback();
        return;
    }
    if (m_fallback)
        m_fallback->hide();
    update();
}

void AvatarWidget::showFallback()
{
    m_image = QImage();
    if (m_fallback)
        m_fallback->show();
    update();
}

void AvatarWidget::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, m_size, m_size), m_radius, m_radius);
    painter.setClipPath(clip);
    // Covering the box: scaled to fill, centred, the rest cut off.
    const QImage scaled =
        m_image.scaled(m_size, m_size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // A 200x100 image in a box of 40 is scaled to 80x40 and drawn at x = (40 - 80) / 2 = -20,
    // which cuts 20 from each side.
    painter.drawImage(QPointF((m_size - scaled.width()) / 2.0, (m_size - scaled.height()) / 2.0), scaled);
}

AvatarWidget* buildAvatarWidget(const QString& avatar, int size, AvatarWidget::Options options)
{
    return new AvatarWidget(avatar, size, std::move(options));
}
