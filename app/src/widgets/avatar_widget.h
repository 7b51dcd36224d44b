// A round avatar image from an embedded image or a web address, or the fallback.
#pragma once

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QNetworkAccessManager;

class AvatarWidget : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<double> borderRadius;       // default: half the size, a circle
        QWidget* fallback = nullptr;              // taken over; may be null
        bool allowWebAddress = true;              // false where the remote side chose the avatar
        QNetworkAccessManager* network = nullptr; // for web addresses; not owned
    };

    AvatarWidget(const QString& avatar, int size, Options options, QWidget* parent = nullptr);

    bool showsImage() const { return !m_image.isNull(); }
    bool showsFallback() const { return m_fallback && m_fallback->isVisibleTo(this); }
    QUrl requestedUrl() const { return m_requested; }
    // The bytes of a loaded (or embedded) image; a decoding failure shows the fallback.
    void setImageData(const QByteArray& bytes);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showFallback();

    int m_size;
    double m_radius;
    QPointer<QWidget> m_fallback;
    QImage m_image;
    QUrl m_requested;
};

AvatarWidget* buildAvatarWidget(const QString& avatar, int size, AvatarWidget::Options options = {});
