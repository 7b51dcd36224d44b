// The three controls at the right end of the peer tab row: the search box, the layout chooser and
// the sort chooser, each writing one of the window's list settings.
#pragma once

#include "widgets/peer_page_services.h"

#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QLineEdit;

// A small popup whose entries do not close it (the visibility and sort menus).
class StayOpenPopup : public QFrame {
    Q_OBJECT
public:
    explicit StayOpenPopup(QWidget* parent = nullptr);
    void addWidget(QWidget* entry);
    // Shows at a global point and closes itself after `lifetimeMs`.
    void open(QPoint globalPos, int lifetimeMs = 300 * 1000);
};

// An action button of the tab page: an icon, a tooltip and a rounded highlight under the pointer.
QToolButton* peerActionButton(const QString& iconAsset, const QString& tooltip, QWidget* parent = nullptr);

class PeerSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit PeerSearchBar(PeerPageServices& services, QWidget* parent = nullptr);
    bool expanded() const { return m_expanded; }
    QLineEdit* field() const { return m_field; }
    QToolButton* openButton() const { return m_open; }
    QToolButton* closeButton() const { return m_close; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setExpanded(bool expanded);

    PeerPageServices& m_services;
    bool m_expanded = false;
    QToolButton* m_open;
    QWidget* m_box;
    QLineEdit* m_field;
    QToolButton* m_close;
};

class PeerViewDropdown : public QToolButton {
    Q_OBJECT
public:
    explicit PeerViewDropdown(PeerPageServices& services, QWidget* parent = nullptr);
    // The menu of layouts at a global point; its entries are disabled when the option is fixed.
    QWidget* openMenu(QPoint globalPos);

private:
    void refreshIcon();

    PeerPageServices& m_services;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~PeerViewDropdown() override { *m_alive = false; }
};

class PeerSortDropdown : public QToolButton {
    Q_OBJECT
public:
    explicit PeerSortDropdown(PeerPageServices& services, QWidget* parent = nullptr);
    // The menu of sort keys at a global point; it stays open when a key is chosen.
    StayOpenPopup* openMenu(QPoint globalPos);

private:
    PeerPageServices& m_services;
};

// The layout chooser's labels and icons, by layout index.
QString peerUiTypeLabel(int index);
QString peerUiTypeIcon(int index);
