// A peer view: one peer list as painted cards, filtered, searched and sorted, keeping the online
// dots of the visible cards current. A QListView over a list model, so only visible cards paint.
#pragma once

#include "models/peers_online_poller.h"
#include "widgets/peer_card.h"
#include "widgets/peer_page_services.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class AbModel;
class GroupModel;
class QLabel;
class QStackedLayout;
class QTimer;

// The cards a view shows, in display order.
class PeerListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setPeers(std::vector<Peer> peers);
    const std::vector<Peer>& peers() const { return m_peers; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Peer> m_peers;
};

// The list control: hover, the card's gestures and the more button's hit area.
class PeerCardListView : public QListView {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    struct Actions {
        std::function<void(const Peer&)> select;          // tap and long press
        std::function<void(const Peer&)> connect;         // double click outside multi-selection
        std::function<void(const Peer&, QPoint at)> menu; // the more button; `at` in window coordinates
        std::function<bool()> multiSelection;
    };

    PeerCardListView(PeerListModel& model, PeerCardDelegate& delegate, Actions actions,
                     QWidget* parent = nullptr);
    void setRightMargin(int margin) { setViewportMargins(0, 0, margin, 0); }
    // The card's parts at a row, in viewport coordinates.
    PeerCardParts partsAt(int row) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const Peer* peerAt(int row) const;

    PeerListModel& m_model;
    PeerCardDelegate& m_delegate;
    Actions m_actions;
    QTimer* m_longPress;
    int m_pressRow = -1;
    bool m_pressOnControl = false;
    bool m_longPressed = false;
    QPoint m_menuAnchor;
};

// The five views are this one class with a tab, a list and a filter.
class PeersView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCards = 1000;

    struct Options {
        PeerTabIndex tab = PeerTabIndex::recent;
        Peers* peers = nullptr;                  // the list shown; not owned
        std::function<bool(const Peer&)> filter; // empty: keep all
        // Opens the card's menu at a point of the window (the card kind is the view's tab).
        std::function<void(const Peer&, PeerTabIndex tab, QPoint at, QWidget* context)> openMenu;
        // Connects to a peer from a double click.
        std::function<void(const Peer&, PeerTabIndex tab)> connectPeer;
    };

    PeersView(PeerPageServices& services, Options options, QWidget* parent = nullptr);
    // The address-book and device-group views of the book panels: their lists and filters.
    static Options addressBookOptions(AbModel& ab);
    static Options groupOptions(GroupModel& groups);
    ~PeersView() override;

    // Whether the view's tab is the one shown (true from the start). Only the current tab's view
    // writes the tab model's shown peers, and only it polls the online states.
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }
    // The list's load request (and a discovery on the discovered tab); not awaited.
    void requestLoad();
    // Rebuilds the shown cards from the list, search text and sort key.
    void rebuild();

    PeerListModel& model() { return m_model; }
    PeerCardListView* listView() const { return m_list; }
    // Only while current.
    PeersOnlinePoller& poller() { return *m_poller; }
    QLabel* emptyTip() const { return m_emptyTip; }
    bool showsEmptyTip() const;

    // The map of load events to the text of an empty list.
    static QString emptyTipKey(const QString& loadEvent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<PeersOnlinePoller> makePoller();
    void applyLayout();
    void updateVisibility();
    void scheduleVisibility();

    PeerPageServices& m_services;
    Options m_options;
    PeerListModel m_model;
    PeerCardDelegate* m_delegate;
    PeerCardListView* m_list;
    QWidget* m_empty;
    QLabel* m_emptyTip;
    QStackedLayout* m_stack;
    std::unique_ptr<PeersOnlinePoller> m_poller; // none while not current
    bool m_current = true;
    QHash<QString, bool> m_visible; // last reported visibility by id
    int m_listListener = 0;
    QPointer<QWidget> m_watchedWindow;
    bool m_visibilityQueued = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
