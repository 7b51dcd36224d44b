/*
 * Sends method calls to window 0 through the facility, in the way a sub-window does, and checks
 * the answers, the window lists and the log. The fixture gives remote windows a page that answers
 * with their coordinates, starts the process and turns tabs off, so that each new peer gets a
 * window of its own. Requests go through callMain, which waits for the answer; the closing test
 * calls the facility directly because its request never completes. Tests that look into a new
 * window first wait for its page, since launch parameters and handlers are read from the running
 * instance.
 */
#include "window_test_fixture.h"

#include "common/window_option_keys.h"
#include "log_capture.h"

#include <QRegularExpression>

namespace {

using Json = nlohmann::ordered_json;

class MainWindowCalls : public WindowProcessTest {
protected:
    void SetUp() override
    {
        WindowProcessTest::SetUp();
        // Remote pages also answer with their coordinates.
        pages.remoteScreen = [this](WindowContext& window, const Json&) -> QWidget* {
            // The handler stays installed after this function returns, so it captures the id by
            // value and not the window.
            const int id = window.windowId();
            window.setMethodHandler(
                [id](QString method, WindowCallValue, int) -> QCoro::Task<WindowCallValue> {
                    if (method == QLatin1String("remote_window_coords"))
                        co_return JsonText{QStringLiteral(R"({"windowRect":%1})").arg(id)};
                    // The answer has to be a real boolean: the manager fails a request when a
                    // window answers active_session with anything else. False means this window
                    // does not show the peer.
                    if (method == QLatin1String("active_session"))
                        co_return false;
                    co_return WindowCallValue{};
                });
            ready.insert(id);
            return nullptr;
        };
        startProcess();
        // "N" turns tabs off. With tabs on, a second peer would join the first window and the
        // coordinate test would not get its three windows.
        core->localOptions[WindowOptionKey::kEnableOpenNewConnectionsInTabs] = "N";
    }

    // The target is fixed to window 0 and `from` is the sender's id. An error raised by the
    // handler comes out of await, which the test of wrong argument kinds relies on.
    WindowCallValue callMain(int from, const QString& method, WindowCallValue argument)
    {
        return await(facility().invokeMethod(0, method, std::move(argument), from));
    }
};

TEST_F(MainWindowCalls, RemoteWindowsGetEachOthersCoordinates)
{
    for (const char* peer : {"1", "2", "3"}) {
        // The windows get the ids 1, 2 and 3 in this order. Each page must be up before the
        // coordinates are asked for, because its handler gives the answer.
        await(manager().newRemoteDesktop(peer));
        waitForPage(manager().windowsOf(WindowType::RemoteDesktop).last());
    }
    WindowInstance* second = process->instance(2);
    // Window 2 asks by way of the main window and is left out of the result itself, so windows 1
    // and 3 remain, in that order.
    const auto coords = await(second->tavrixWinManager().getOtherRemoteWindowCoordsFromMain());
    ASSERT_EQ(coords.size(), 2u);
    EXPECT_EQ(coords[0].at("windowRect"), 1);
    EXPECT_EQ(coords[1].at("windowRect"), 3);
    // Text that is no window number gives the empty answer, not an error.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(callMain(2, "remote_window_coords", QString("x"))));
}

TEST_F(MainWindowCalls, MoveTabArgumentsAreChecked)
{
    struct Row {
        const char* args;
        int cameraWindows;
    };
    // The first row fails on the window number "x" and the second on the type name "Camera". The
    // rows share one process and the count adds up, so the row that opens a window has to come
    // last.
    for (const Row& row :
         {Row{"x,42,uuid,ViewCamera", 0}, Row{"1,42,uuid,Camera", 0}, Row{"1,42,uuid,ViewCamera", 1}}) {
        SCOPED_TRACE(row.args);
        callMain(1, "move_tab_to_new_window", QString(row.args));
        EXPECT_EQ(manager().windowsOf(WindowType::ViewCamera).size(), row.cameraWindows);
    }
}

TEST_F(MainWindowCalls, ShowHideAndConnectFromASubWindow)
{
    // The null password counts as not given, and isTerminal decides which kind of window opens.
    callMain(1, "connect",
             QVariantMap{{"id", "9"},
                         {"isTerminal", true},
                         {"forceRelay", false},
                         {"password", QVariant()},
                         {"connToken", "t"}});
    ASSERT_EQ(manager().windowsOf(WindowType::Terminal).size(), 1);
    const int terminal = manager().windowsOf(WindowType::Terminal).first();
    waitForPage(terminal);
    EXPECT_EQ(process->instance(terminal)->launchPlan().params.at("connToken"), "t");

    callMain(terminal, "hide", windowIdArgument(terminal));
    // Hiding moves the id from the active to the inactive set. Window 0 is still active, so the
    // program goes on.
    EXPECT_EQ(manager().inactiveWindowIds(), std::set<int>{terminal});
    callMain(terminal, "show", windowIdArgument(terminal));
    EXPECT_TRUE(manager().activeWindowIds().count(terminal));

    const Json screens = Json::parse(windowCallText(callMain(1, "get_screen_list", QString())).toStdString());
    ASSERT_FALSE(screens.empty());
    // The frame is given by its edges: "r" is the right edge, not a width.
    EXPECT_TRUE(screens[0].at("frame").contains("r"));
    // This is a real false, unlike the empty answer that an unknown method gets on the next line.
    EXPECT_EQ(callMain(1, "bump_mouse", QVariantMap{{"dx", 1}, {"dy", 2}}), WindowCallValue(false));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(callMain(1, "no_such_method", {})));
}

TEST_F(MainWindowCalls, MonitorRequestAndWindowInfoAreAnswered)
{
    // Display -1 asks for all displays, so a display_count of 2 becomes the list [0,1]. The
    // window_id is passed on as tab_window_id.
    callMain(1, "open_monitor_session",
             JsonText{R"({"window_id":1,"peer_id":"42","display":-1,"display_count":2,"window_type":1,)"
                      R"("screen_rect":{"l":0.0,"t":0.0,"r":800.0,"b":600.0}})"});
    ASSERT_EQ(manager().windowsOf(WindowType::RemoteDesktop).size(), 1);
    const int remote = manager().windowsOf(WindowType::RemoteDesktop).first();
    waitForPage(remote);
    const Json& params = process->instance(remote)->launchPlan().params;
    EXPECT_EQ(params.at("id"), "42");
    EXPECT_EQ(params.at("tab_window_id"), 1);
    EXPECT_EQ(params.at("displays"), Json::parse("[0,1]"));
    EXPECT_EQ(params.at("screen_rect").at("r"), 800.0);

    const Json info =
        Json::parse(windowCallText(callMain(remote, "get_window_info", QString())).toStdString());
    EXPECT_TRUE(info.at("frame").contains("l"));
}

TEST_F(MainWindowCalls, EachCallIsLoggedOnceWithoutItsSecrets)
{
    const struct {
        const char* method;
        WindowCallValue argument;
        int lines;
    } rows[] = {
        {"main_window_on_top", QString(), 1},
        {"refresh_current_user", QString(), 1},
        {"get_screen_list", QString(), 1},
        {"no_such_method", QString("x"), 1},
        {"bump_mouse", QVariantMap{{"dx", 1}, {"dy", 2}}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method);
        // A fresh capture for each row keeps the lines of earlier calls out of the count.
        LogCapture log;
        callMain(1, row.method, row.argument);
        EXPECT_EQ(log.lines().filter(QRegularExpression("^\\[Main\\] call ")).size(), row.lines);
    }

    LogCapture log;
    callMain(1, "connect",
             QVariantMap{{"id", "77"},
                         {"password", "pw-secret"},
                         {"isSharedPassword", true},
                         {"connToken", "token-secret"}});
    ASSERT_EQ(manager().windowsOf(WindowType::RemoteDesktop).size(), 1);
    const int remote = manager().windowsOf(WindowType::RemoteDesktop).first();
    waitForPage(remote);
    EXPECT_EQ(process->instance(remote)->launchPlan().params.at("isSharedPassword"), true);
    const int line = log.indexOf("[Main] call connect");
    // The line must exist and name the peer first; without that, the search for secrets below
    // would also pass on an empty log.
    ASSERT_GE(line, 0);
    EXPECT_TRUE(log.lines()[line].contains("\"77\""));
    // The search covers the lines written while the new window started too, not just the one for
    // the call.
    for (const QString& text : log.lines()) {
        EXPECT_FALSE(text.contains("pw-secret"));
        EXPECT_FALSE(text.contains("token-secret"));
    }
}

TEST_F(MainWindowCalls, ArgumentsOfTheWrongKindFailTheCall)
{
    // Each row breaks one thing: plain text or a wrong map in place of a window id argument, a
    // number as peer id, text as a flag, a missing "dy", and JSON that breaks off.
    const struct {
        const char* method;
        WindowCallValue argument;
    } rows[] = {
        {"show", QString("1")},
        {"hide", QVariantMap{{"id", "1"}}},
        {"connect", QVariantMap{{"id", 7}}},
        {"connect", QVariantMap{{"id", "7"}, {"isRDP", "yes"}}},
        {"bump_mouse", QVariantMap{{"dx", 1}}},
        {"open_monitor_session", JsonText{"{"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method);
        EXPECT_ANY_THROW(callMain(1, row.method, row.argument));
    }
    // Both bad connect calls failed before a window was opened.
    EXPECT_TRUE(manager().windowsOf(WindowType::RemoteDesktop).isEmpty());

    const Json info = Json::parse(windowCallText(callMain(1, "get_window_info", QString())).toStdString());
    EXPECT_TRUE(info.at("frame").at("l").is_number_float()) << "the screen record holds reals";
}

TEST_F(MainWindowCalls, HidingTheLastActiveWindowEndsTheProgram)
{
    ASSERT_TRUE(manager().activeWindowIds().count(0));
    // The answer never comes: the main window ends inside the call.
    auto call = facility().invokeMethod(0, "hide", windowIdArgument(0), 0);
    // Window 0 is the sole active window, so hiding it leaves none. The test waits for `ended`
    // because waiting for the call would not return.
    EXPECT_TRUE(runUntil([this] { return ended; }));
}

} // namespace
