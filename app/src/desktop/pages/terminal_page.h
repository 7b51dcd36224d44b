// One tab of the terminal window: one remote terminal in a terminal view, over the peer's shared
// terminal session.
#pragma once

#include "desktop/pages/terminal_window_services.h"
#include "models/terminal_connection_manager.h"

#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class DesktopTabController;
class FFI;
class TerminalModel;
class TerminalView;

struct TerminalPageArgs {
    TerminalConnectionManager::ConnectionArgs connection; // its peer id is the page's `id`
    int terminalId = 1;
    QString tabKey;
    DesktopTabController* tabController = nullptr; // the window's; outlives the page
};

// Lives, also while its tab is hidden, until its tab is removed; its destruction is its disposal
// (unregisters and disposes its model, gives the session back). UI thread only.
class TerminalPage : public QWidget {
    Q_OBJECT
public:
    static constexpr QMarginsF kDefaultPadding{5, 2, 5, 2};

    TerminalPage(TerminalWindowServices& services, TerminalPageArgs args, QWidget* parent = nullptr);
    ~TerminalPage() override;

    // The padding that makes whole rows fill `height`.
    static QMarginsF calculatePadding(double height, std::optional<double> cellHeight);

    const TerminalPageArgs& args() const { return m_args; }
    // The shared session in use; null when it could not be started.
    std::shared_ptr<FFI> ffi() const { return m_ffi.lock(); }
    TerminalModel* model() const { return m_model.get(); }
    TerminalView* view() const { return m_view; }
    // The right click: copies and clears a selection, else pastes the clipboard's text.
    void onSecondaryTap();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A selected tab's page is shown a little after its selection: the focus waits for it.
    void showEvent(QShowEvent* event) override;

private:
    void afterFirstFrame();
    void onTerminalResized(int columns, int rows);
    void onTabStateChanged();
    void requestFocusIfSelected();
    bool isSelectedTab() const;
    void updatePadding();
    bool windowAlive() const;

    TerminalWindowServices& m_services;
    TerminalPageArgs m_args;
    QPointer<QObject> m_windowLifetime;
    QPointer<DesktopTabController> m_controller;
    std::weak_ptr<TerminalConnectionManager> m_manager; // the window's registry owns it
    std::weak_ptr<FFI> m_ffi;                           // owned by the manager
    std::shared_ptr<TerminalModel> m_model;
    TerminalView* m_view = nullptr;
    std::optional<double> m_cellHeight;
    std::optional<QString> m_startError;
};
