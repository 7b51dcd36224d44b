// A remote tab's label: the icon, the connection badge with its tooltip, the label and the unread
// chat badge, once the peer's connection type is known.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class ConnectionType;
class QLabel;
template <typename T> class Observable;

class RemoteTabLabel : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        // getConnectionText for (secure, direct, stream type).
        std::function<QString(bool secure, bool direct, const QString& streamType)> connectionText;
        QString fingerprintTitle; // translate("Fingerprint")
    };

    // "assets/" + secure value + direct value + ".svg".
    static QString badgeAsset(const ConnectionType& type);
    // The badge's tooltip: the connection text, a line break, the fingerprint title with ":\n" and the
    // fingerprint ("N/A" when empty). A fingerprint longer than 40 characters breaks after its
    // 39th, keeping every character.
    static QString tooltip(const ConnectionType& type, const QString& fingerprint, const Texts& texts);

    // Takes over `icon` and `label`. The observables are the peer's shared states and outlive the
    // label; `unread` may be null.
    RemoteTabLabel(QWidget* icon, QWidget* label, ConnectionType& type, Observable<QString>& fingerprint,
                   Observable<int>* unread, Texts texts, QWidget* parent = nullptr);

    QLabel* badge() const { return m_badge; }

private:
    void rebuild();

    QWidget* m_icon;
    QWidget* m_label;
    ConnectionType& m_type;
    Observable<QString>& m_fingerprint;
    Observable<int>* m_unread;
    Texts m_texts;
    QLabel* m_badge = nullptr;
    QWidget* m_unreadBadge = nullptr;
};
