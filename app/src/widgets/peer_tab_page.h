// The lower half of the connection page: the row of peer tabs with search, layout, sort and
// selection, the multi-selection bar, and the content of the current tab.
#pragma once

#include "widgets/peer_page_services.h"

#include <QPointer>
#include <QWidget>

#include <array>

class PeersView;
class PeerSearchBar;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;
class StayOpenPopup;

// The tabs' row: clicks choose a tab, press-and-move drags it, the secondary button opens the
// visibility menu.
class PeerTabRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(int tab)> click;
        std::function<void(int oldPlace, int newPlace)> reorder;
        std::function<void(QPoint globalPos)> menu;
    };
    PeerTabRow(QList<QWidget*> tabs, Actions actions, QWidget* parent = nullptr);
    // The place a drop at x lands on, counted before the dragged tab is removed.
    int dropPlace(int x) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int placeAt(QPoint pos) const;

    QList<QWidget*> m_tabs;
    Actions m_actions;
    int m_pressPlace = -1;
    QPoint m_pressPos;
    bool m_dragging = false;
};

class PeerTabPage : public QWidget {
    Q_OBJECT
public:
    explicit PeerTabPage(PeerPageServices& services, QWidget* parent = nullptr);

    void handleTabSelection(int tabIndex);
    // The click on a tab: selection and "peer-tab-index", unless that option is fixed.
    void clickTab(int tabIndex);
    StayOpenPopup* openVisibilityMenu(QPoint globalPos);
    // The multi-selection bar's actions; a failing core call ends them there, mode kept, no toast.
    QCoro::Task<> deleteSelected();
    QCoro::Task<> addSelectedToFavorites();
    void addSelectedToAddressBook();
    // Opens the delete confirmation for the selection.
    void confirmDeleteSelected();

    PeersView* view(int tabIndex) const;
    QWidget* header() const { return m_header; }
    QWidget* content() const;
    PeerSearchBar* searchBar() const { return m_search; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void buildHeader();
    void showContent();
    void makeCurrent(PeersView* shown);
    PeersView* ensureView(int tabIndex);
    QString translated(const char* key) const;

    PeerPageServices& m_services;
    bool m_visibleFixed = false;
    bool m_indexFixed = false;
    int m_shownTab = -1;
    QWidget* m_header;
    QHBoxLayout* m_headerRow;
    QStackedWidget* m_content;
    std::array<PeersView*, 3> m_views{};
    QWidget* m_portal = nullptr;
    QWidget* m_empty;
    PeerSearchBar* m_search = nullptr;
    bool m_rebuildQueued = false;
};
