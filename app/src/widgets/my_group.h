// The accessible-devices panel: the device groups and users of the global GroupModel with a search
// field, and the peers of the selected one. Everything it shows and selects lives in the models.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class DialogServices;
class GroupModel;
class PeersView;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;
class TextEditingController;
class UserModel;
struct PeerPageServices;
struct UserPayload;

struct MyGroupServices {
    PeerPageServices& peers;                  // the peer view's services; its groupModel is the global one
    DialogServices& dialogs;                  // texts and theme
    UserModel& user;                          // the global user model
    TextEditingController& searchField;       // the window's search text of the panel (kept across rebuilds)
    std::function<void()> login;              // opens the login dialog
    std::function<void()> refreshCurrentUser; // the network-error panel's "Retry"
};

// One row of the list of groups and users.
class MyGroupRow : public QFrame {
    Q_OBJECT
public:
    MyGroupRow(QWidget* icon, const QString& label, bool me, bool selected, std::function<void()> onClick,
               DialogServices& services, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    bool selected() const { return m_selected; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_label;
    bool m_selected;
    std::function<void()> m_onClick;
};

// The label of each visible user in order: a display name shared by two or more visible users shows
// as "display (@name)" for those with a non-blank display name.
QStringList myGroupUserLabels(const std::vector<UserPayload>& visible);
// The first grapheme of the label in upper case ("" for an empty label).
QString myGroupBadgeText(const QString& label);

class MyGroup : public QWidget {
    Q_OBJECT
public:
    enum class Screen { login, networkError, loading, body };

    explicit MyGroup(MyGroupServices services, QWidget* parent = nullptr);
    ~MyGroup() override;

    Screen screen() const { return m_screen; }
    QLineEdit* searchField() const { return m_search; }
    // The rows shown now, groups first.
    QList<MyGroupRow*> rows() const;
    PeersView* peerView() const { return m_peerView; }

    // The getters of the model's fields of the same names.
    QString selectedAccessibleItemName() const;
    bool isSelectedDeviceGroup() const;
    QString searchAccessibleItemNameText() const;

private:
    void updateScreen();
    void rebuildRows();
    void buildBody();
    GroupModel& groups() const;

    MyGroupServices m_services;
    Screen m_screen = Screen::login;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_loginScreen = nullptr;
    QWidget* m_networkScreen = nullptr;
    QWidget* m_loadingScreen = nullptr;
    QWidget* m_body = nullptr;
    QLineEdit* m_search = nullptr;
    QVBoxLayout* m_rows = nullptr;
    PeersView* m_peerView = nullptr;
    bool m_rowsQueued = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The peer tabs' duties for the device-group tab, on the seam where a host places the panel: an
// unforced pull when the tab is shown, and the tab bar's refresh button (turning while a pull
// runs), which forces one.
namespace my_group_tab {
void onShown(GroupModel& groups);
QWidget* refreshButton(GroupModel& groups, QWidget* parent = nullptr);
} // namespace my_group_tab
