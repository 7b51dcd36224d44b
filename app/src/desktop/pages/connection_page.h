// The right pane of the main window's home page: the ID box (title, ID field with suggestions,
// "Connect" and the other connection kinds), the peer tab page, and the connection status line.
#pragma once

#include "common/formatter/id_text_editing_controller.h"
#include "widgets/all_peers_loader.h"
#include "widgets/peer_page_services.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class AutocompletePopup;
class PeerTabPage;
class QLineEdit;
class QPushButton;
class QToolButton;

// Exists as long as the home page; its controllers are in the window's registry meanwhile.
class ConnectionPage : public QWidget {
    Q_OBJECT
public:
    // `statusLine` (may be null) is taken over and placed at the foot unless outgoing-only.
    ConnectionPage(PeerPageServices& services, QWidget* statusLine, QWidget* parent = nullptr);
    ~ConnectionPage() override;

    QCoro::Task<> onConnect(bool isFileTransfer = false, bool isViewCamera = false, bool isTerminal = false);
    // The suggestions for a text, as the field's list computes them; also schedules their online query.
    SharedPeers suggestionsFor(const QString& text);
    void selectSuggestion(const Peer& peer);
    void openKindsMenu(QPoint globalPos);

    IDTextEditingController& idController() { return m_idController; }
    TextEditingController& fieldController() { return m_fieldController; }
    QLineEdit* field() const { return m_field; }
    QPushButton* connectButton() const { return m_connect; }
    QToolButton* kindsButton() const { return m_kinds; }
    AutocompletePopup* popup() const { return m_popup; }
    PeerTabPage* tabPage() const { return m_tabPage; }
    AllPeersLoader& loader() { return *m_loader; }
    bool menuOpen() const { return m_menuOpen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFocusChanged(bool focused);
    void updateSuggestions();
    void followIdController();
    QCoro::Task<> showLastRemoteId();

    PeerPageServices& m_services;
    IDTextEditingController m_idController;
    TextEditingController m_fieldController;
    std::unique_ptr<AllPeersLoader> m_loader;
    QLineEdit* m_field = nullptr;
    QPushButton* m_connect = nullptr;
    QToolButton* m_kinds = nullptr;
    AutocompletePopup* m_popup = nullptr;
    PeerTabPage* m_tabPage = nullptr;
    SharedPeers m_autocompleteOptions;
    bool m_idFocused = false;
    bool m_menuOpen = false;
    bool m_isWindowMinimized = false;
    bool m_writingField = false;
    QPointer<QWidget> m_watchedWindow;
};
