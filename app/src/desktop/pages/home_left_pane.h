// The home page's left pane: own ID, one-time password, the maker's buttons and the help cards.
#pragma once

#include <QScrollArea>
#include <QScrollBar>

#include <qcoro/qcorotask.h>

class HomePaneHost;
class QVBoxLayout;
class QWidget;

// A child of its home page, whose state it reads; rebuilt whenever that state changes. Its
// widgets carry object names ("idField", "trayButton", ...) by which tests and styles find them.
class HomeLeftPane : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;
    static constexpr int kIncomingOnlyWidth = 280;
    static constexpr int kScrollBarWidth = 6;

    explicit HomeLeftPane(HomePaneHost& page, QWidget* parent = nullptr);

    void rebuild();
    void rebuildPasswordBoard();
    // The scrolling column (leftPaneKey); null before the first build.
    QWidget* column() const { return m_column; }
    // Whether one-time password actions are offered for the server model's current state.
    bool oneTimeActionsAllowed() const;
    // The thin bar over the column's right margin, shown while the column is taller than the pane.
    QScrollBar* overlayScrollBar() const { return m_overlayBar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildTip(QVBoxLayout* column);
    QWidget* buildIDBoard();
    QWidget* buildPasswordBoard();
    QWidget* buildButton(const char* name, const QString& label, const QString& icon);
    QWidget* buildHelpCards();
    QWidget* buildInstallCard(const QString& title, const QString& content, const QString& button,
                              std::function<void()> action);
    void buildPluginEntries(QVBoxLayout* column);
    // DesktopSettingPage.switch2page with the first of its keys; nothing without keys.
    void openFirstSettingsPage();
    void openPortal();
    void openUpdatePage();
    QCoro::Task<> closeSubWindowsThen(std::function<void()> action);
    void copyToClipboard(const QString& text);
    QString tr2(const char* text) const;

    HomePaneHost& m_page; // the parent's owner
    QWidget* m_column = nullptr;
    QWidget* m_passwordBoard = nullptr;
    QVBoxLayout* m_passwordSlot = nullptr;
    QScrollBar* m_overlayBar = nullptr; // child; the area's own bar stays hidden and drives it
};
