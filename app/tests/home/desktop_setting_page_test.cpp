/*
 * Checks which settings tabs a build offers and how the settings tab is opened. The table test
 * hands a FakeHomeCore with a few changed fields to computeTabKeys and compares the resulting key
 * list, with no window involved. The SettingsSwitch tests start a window and call switch2page on
 * its DesktopTabServices. There the confirmClose answer comes first, then the wanted key is held
 * against the shown list, and only then is the tab opened or selected.
 */
#include "fake_home_core.h"
#include "window_test_fixture.h"

#include "desktop/pages/desktop_setting_page.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "instance/tab_framework.h"
#include "models/desktop_tab_controller.h"

namespace {

using Key = SettingsTabKey;

TEST(SettingsTabKeys, EachTabFollowsItsBuildTests)
{
    // Lists are compared in order, so a tab in the wrong place fails a row just as a missing one
    // does.
    const struct {
        const char* name;
        std::function<void(FakeHomeCore&)> build;
        QList<Key> keys;
    } rows[] = {
        {"plain build",
         [](FakeHomeCore&) {},
         {Key::general, Key::safety, Key::network, Key::display, Key::account, Key::printer, Key::about}},
        {"plug-ins on",
         [](FakeHomeCore& core) { core.pluginFeature = true; },
         {Key::general, Key::safety, Key::network, Key::display, Key::plugin, Key::account, Key::printer,
          Key::about}},
        {"incoming only",
         [](FakeHomeCore& core) {
             // Both flags are on, yet neither plugin nor display is expected: incoming-only wins
             // over the plug-in flag.
             core.incomingOnly = true;
             core.pluginFeature = true;
         },
         {Key::general, Key::safety, Key::network, Key::account, Key::printer, Key::about}},
        {"outgoing only",
         [](FakeHomeCore& core) { core.outgoingOnly = true; },
         {Key::general, Key::network, Key::display, Key::account, Key::printer, Key::about}},
        {"settings disabled",
         [](FakeHomeCore& core) { core.disableSettings = true; },
         {Key::general, Key::display, Key::account, Key::printer, Key::about}},
        {"hidden by built-in options, no accounts",
         [](FakeHomeCore& core) {
             // The account tab goes with this flag, while safety, network and printer each go with
             // an option of their own.
             core.disableAccount = true;
             core.buildinOptions["hide-security-settings"] = "Y";
             core.buildinOptions["hide-network-settings"] = "Y";
             core.buildinOptions["hide-remote-printer-settings"] = "Y";
         },
         {Key::general, Key::display, Key::about}},
        {"an option other than Y hides nothing",
         [](FakeHomeCore& core) { core.buildinOptions["hide-security-settings"] = "y"; },
         {Key::general, Key::safety, Key::network, Key::display, Key::account, Key::printer, Key::about}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh core for each row, so that flags set by one row cannot reach the next.
        FakeHomeCore core;
        row.build(core);
        EXPECT_EQ(DesktopSettingPage::computeTabKeys(core), row.keys);
    }
    EXPECT_EQ(settingsTabKeyName(Key::safety), "safety");
    EXPECT_EQ(settingsTabKeyFromName("about"), Key::about);
    // Only the bare word is a name: a prefixed one gives nullopt, not some default tab.
    EXPECT_EQ(settingsTabKeyFromName("SettingsTabKey.about"), std::nullopt);
}

// Puts a counting draft question and an empty settings page in place of the usual ones, so a test
// can see how often each was used.
class SettingsSwitch : public WindowProcessTest {
protected:
    void SetUp() override
    {
        WindowProcessTest::SetUp();
        installTabFramework(pages);
        // Set after installTabFramework, so this factory is the one left in pages when the process
        // starts.
        pages.settingsPage = [this](WindowContext&, const QString& initialPage) {
            opened << initialPage;
            return new QWidget;
        };
        startProcess();
        // tabs() expects the controller to be registered already. A failed assertion here also
        // keeps the test body from running.
        ASSERT_TRUE(runUntil([this] { return main->objects().isRegistered<DesktopTabController>(); }));
        services = &tabServices(*main);
        // Reads confirm at the time of the call, so a test can change the answer between two
        // switches.
        services->confirmClose = [this]() -> QCoro::Task<bool> {
            ++asked;
            co_return bool(confirm);
        };
    }
    DesktopTabController& tabs() { return main->objects().find<DesktopTabController>(); }

    DesktopTabServices* services = nullptr;
    // One entry for each settings page built. Selecting a tab that is already open adds none.
    QStringList opened;
    int asked = 0;
    bool confirm = true;
};

TEST_F(SettingsSwitch, OpensOrSelectsTheSettingsTabAfterTheDraftAgrees)
{
    const QList<Key> shown{Key::general, Key::network, Key::about};
    confirm = false;
    await(DesktopSettingPage::switch2page(*services, shown, Key::network));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(tabs().indexOf("Settings"), -1) << "the draft refused";

    confirm = true;
    await(DesktopSettingPage::switch2page(*services, shown, Key::safety));
    EXPECT_EQ(asked, 2) << "asked before the key is looked at";
    EXPECT_EQ(tabs().indexOf("Settings"), -1) << "a tab this build hides";

    await(DesktopSettingPage::switch2page(*services, shown, Key::network));
    // Fatal, because comparing the selected index with -1 below would say nothing about the tab.
    ASSERT_GE(tabs().indexOf("Settings"), 0);
    EXPECT_EQ(tabs().state().selected, tabs().indexOf("Settings"));
    EXPECT_EQ(opened, QStringList{"network"});

    // Moves the selection away first, or the check below would hold even if the switch did
    // nothing.
    tabs().jumpTo(0);
    await(DesktopSettingPage::switch2page(*services, shown, Key::about));
    EXPECT_EQ(tabs().state().selected, tabs().indexOf("Settings")) << "selected again, not opened twice";
    EXPECT_EQ(opened, QStringList{"network"});
    EXPECT_EQ(tabs().length(), 2);
}

TEST_F(SettingsSwitch, TheKeysAreComputedOncePerWindow)
{
    FakeHomeCore core;
    const QList<Key> first = DesktopSettingPage::tabKeys(main->objects(), core);
    // Computed afresh, this flag would drop safety and network. An equal list therefore shows that
    // the first result was kept with the window's objects.
    core.disableSettings = true;
    EXPECT_EQ(DesktopSettingPage::tabKeys(main->objects(), core), first);
    EXPECT_EQ(DesktopSettingPage::tabKeyNames(first).first(), "general");
}

} // namespace
