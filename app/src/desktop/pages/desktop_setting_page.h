// The settings page of the main window's "Settings" tab: the build's tabs in a list, the selected
// tab's page, the draft's save bar, the remote lock; and the way other pages open one of its tabs.
#pragma once

#include "common/observable.h"
#include "widgets/settings_save_bar.h"

#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class DeferredRunner;
class DialogServices;
class HomeCoreCalls;
class MyTheme;
class ObjectRegistry;
class OverlayDialogManager;
class PreventMouseKey;
class SettingsDraft;
class StateGlobal;
struct DesktopTabServices;

// In tab order; the name of a member is its text in the code ("general", "safety", ...).
enum class SettingsTabKey { general, safety, network, display, plugin, account, printer, about };

QString settingsTabKeyName(SettingsTabKey key);
// "SettingsTabKey." and the name.
QString settingsTabKeyText(SettingsTabKey key);
std::optional<SettingsTabKey> settingsTabKeyFromName(const QString& name);

// Shows one tab page at a time; moved by code only.
class SettingsPager : public QStackedWidget {
    Q_OBJECT
public:
    using QStackedWidget::QStackedWidget;
    // At once; a position outside the pages changes nothing.
    void jumpToPage(int index);
};

// What the settings page uses of its window; all outlive the page.
struct SettingsPageServices {
    ObjectRegistry& objects;
    QList<SettingsTabKey> tabKeys;
    SettingsDraft& draft;
    OverlayDialogManager& dialogs;
    DialogServices& dialogServices;
    StateGlobal& state;
    DeferredRunner& clock;
    const MyTheme* theme = nullptr;
    // Whether this computer's controls may be locked while a peer operates it.
    std::function<QCoro::Task<bool>()> canBeBlocked;
    std::function<QCoro::Task<bool>()> confirmClose;
    // A fresh page for the tab; null: an empty page (a tab of later work).
    std::function<QWidget*(SettingsTabKey)> makeTabPage;
    // The page adds its own rebuild.
    SettingsSaveBar::Hooks saveBar;
};

// UI thread only.
class DesktopSettingPage : public QWidget {
    Q_OBJECT
public:
    static constexpr char kTabKeyTag[] = "settingPageTabKey";
    static constexpr char kControllerTag[] = "settingPageController";
    static constexpr int kRefreshMs = 1000;

    DesktopSettingPage(SettingsPageServices services, SettingsTabKey initialPage = SettingsTabKey::general,
                       QWidget* parent = nullptr);
    ~DesktopSettingPage() override;

    // The tabs this build shows, in tab order, from the core's build tests.
    static QList<SettingsTabKey> computeTabKeys(HomeCoreCalls& core);
    // computeTabKeys once per window, kept in its object registry.
    static const QList<SettingsTabKey>& tabKeys(ObjectRegistry& objects, HomeCoreCalls& core);
    static QStringList tabKeyNames(const QList<SettingsTabKey>& keys);

    // Asks the settings draft first (a refusal stops); a key this build does not show does
    // nothing; otherwise selects the open "Settings" tab and moves its page to the key, or opens the
    // tab at that key. Failures are only logged.
    static QCoro::Task<> switch2page(DesktopTabServices& services, QList<SettingsTabKey> tabKeys,
                                     SettingsTabKey key);

    Observable<SettingsTabKey>& selectedTab() { return *m_selectedTab; }
    SettingsPager* pager() const { return m_pager; }
    int rebuildCount() const { return m_rebuild; }
    // The list entry of a tab; null for a tab this build hides.
    QWidget* tabEntry(SettingsTabKey key) const;
    SettingsSaveBar* saveBar() const { return m_saveBar; }
    bool canBlock() const { return m_canBlock.value(); }
    Observable<bool>& block() { return m_block; }
    // Whether the page takes no input under the dimming.
    bool dimmed() const;

    // As a click on the list entry of `key`.
    QCoro::Task<> onTabClicked(SettingsTabKey key);
    // Every tab page made afresh.
    void rebuildPages();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildTabList();
    void refreshTabList();
    void followPager(int position);
    void refreshDimming();
    void scheduleRefresh();
    QCoro::Task<> refreshCanBlock();

    SettingsPageServices m_services;
    std::shared_ptr<Observable<SettingsTabKey>> m_selectedTab;
    Observable<bool> m_block{false};
    Observable<bool> m_canBlock{false};
    Subscription m_videoConns;
    SettingsPager* m_pager = nullptr;
    QList<QWidget*> m_entries; // in tab order
    QList<PreventMouseKey*> m_dimHolders;
    QList<QWidget*> m_masks;
    SettingsSaveBar* m_saveBar = nullptr;
    int m_rebuild = 0;
    int m_refreshTimer = 0; // pending handle on the clock, 0 for none
};
