/*
 * Drives a tab controller and an object registry in memory, with time moved by hand instead of
 * waited for. The fixture builds its controller on a manual clock, and fill() adds tabs, selects
 * one and then attaches a Recorder, so the event list holds what the test itself causes. Callbacks
 * arrive as strings in one ordered list, which pins their arguments and their sequence together.
 * The registry tests watch lifetimes through a log written by destructors.
 */
#include "manual_clock.h"

#include "common/object_registry.h"
#include "models/desktop_tab_controller.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// The callbacks capture this, so a Recorder must keep its address and stay alive for as long as
// the controller can still report. Attaching takes over both callback slots.
struct Recorder {
    QStringList events;
    void attach(DesktopTabController& controller)
    {
        controller.onSelected = [this](const QString& key) { events.append("selected " + key); };
        controller.onRemoved = [this](int index, const QString& key) {
            events.append(QStringLiteral("removed %1 %2").arg(index).arg(key));
        };
    }
};

// The page is a new label without a parent, handed to TabPage; from then on its life follows the
// tab, as PagesLiveAsLongAsTheirTab checks.
TabInfo tab(const QString& key)
{
    TabInfo info;
    info.key = key;
    info.label = key;
    info.page = TabPage(new QLabel(key));
    return info;
}

QStringList keys(const DesktopTabController& controller)
{
    QStringList result;
    for (const TabInfo& info : controller.state().tabs)
        result.append(info.key);
    return result;
}

class TabControllerTest : public testing::Test {
protected:
    void fill(const QStringList& tabKeys, int selected)
    {
        for (const QString& key : tabKeys)
            controller.add(tab(key));
        controller.jumpTo(selected, false);
        // A selection reaches the page and scroll controllers 100 ms later, so a full second lets
        // the ones started here run out before the test begins.
        clock.advance(std::chrono::seconds(1));
        recorder.attach(controller);
    }

    // Members are built in this order, and the controller takes the clock, so the clock has to
    // come first. The flag is read through a lambda, which lets a test flip it after construction.
    ManualClock clock;
    bool incomingOnly = false;
    DesktopTabController controller{DesktopTabType::remoteScreen, clock,
                                    DesktopTabController::BuildFlags{[this] { return incomingOnly; }, {}}};
    Recorder recorder;
};

// Closing C while B is selected moves the selection to A even though B is still open; closing A
// keeps B, which slides from index 1 to 0. The event tells the selected key even when it did not
// change.
TEST_F(TabControllerTest, ClosingMovesTheSelectionByTheFixedRules)
{
    struct Row {
        const char* name;
        QStringList tabs;
        int selected;
        QString close;
        QStringList left;
        QString selectedKey;
    };
    const Row rows[] = {
        {"after-selected-not-last-selects-first", {"A", "B", "C", "D"}, 1, "C", {"A", "B", "D"}, "A"},
        {"last-moves-one-left", {"A", "B", "C", "D"}, 1, "D", {"A", "B", "C"}, "A"},
        {"before-selected-keeps-it", {"A", "B", "C", "D"}, 1, "A", {"B", "C", "D"}, "B"},
        {"selected-in-the-middle-selects-first", {"A", "B", "C", "D"}, 1, "B", {"A", "C", "D"}, "A"},
        {"selected-last-selects-left-neighbour", {"A", "B", "C"}, 2, "C", {"A", "B"}, "B"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DesktopTabController rowController(DesktopTabType::remoteScreen, clock);
        for (const QString& key : row.tabs)
            rowController.add(tab(key));
        rowController.jumpTo(row.selected, false);
        Recorder rowRecorder;
        rowRecorder.attach(rowController);
        // Taken before closing, because afterwards the key is gone and the expected "removed"
        // index could no longer be looked up.
        const int index = rowController.indexOf(row.close);
        rowController.closeBy(row.close);
        EXPECT_EQ(keys(rowController), row.left);
        EXPECT_EQ(rowController.state().tabs[rowController.state().selected].key, row.selectedKey);
        // The newly selected key is told before the removal.
        EXPECT_EQ(rowRecorder.events,
                  (QStringList{"selected " + row.selectedKey,
                               QStringLiteral("removed %1 %2").arg(index).arg(row.close)}));
    }
}

TEST_F(TabControllerTest, RemovingTheOnlyTabTellsOnlyTheRemoval)
{
    fill({"A"}, 0);
    controller.remove(0);
    EXPECT_EQ(controller.length(), 0);
    EXPECT_EQ(controller.state().selected, 0);
    EXPECT_EQ(recorder.events, QStringList{"removed 0 A"});
}

// A duplicate key adds nothing: the length stays 2 and the selection moves from 1 to 0 without an
// event. Once the flag reads true, the same path reports the selection.
TEST_F(TabControllerTest, AddingAnExistingKeySelectsItQuietlyUnlessTheBuildIsOneSided)
{
    fill({"A", "B"}, 1);
    controller.add(tab("A"));
    EXPECT_EQ(controller.length(), 2);
    EXPECT_EQ(controller.state().selected, 0);
    EXPECT_TRUE(recorder.events.isEmpty());

    incomingOnly = true;
    controller.add(tab("B"));
    EXPECT_EQ(recorder.events, QStringList{"selected B"});
}

// Negative indexes are refused, but one past the end is accepted and stored: with two tabs,
// jumpTo(5) returns true and selected becomes 5, with no event. Code that indexes tabs by selected
// must therefore compare it with the length first.
TEST_F(TabControllerTest, OutOfRangeIndexesAndKeysFollowTheirRules)
{
    fill({"A", "B"}, 0);
    EXPECT_TRUE(controller.jumpTo(5));
    EXPECT_EQ(controller.state().selected, 5);
    EXPECT_FALSE(controller.jumpTo(-1));
    EXPECT_EQ(controller.state().selected, 5);
    EXPECT_FALSE(controller.jumpToByKey("missing"));
    controller.remove(7);
    controller.remove(-1);
    controller.closeBy("missing");
    controller.closeBy(); // selected past the end
    EXPECT_EQ(keys(controller), (QStringList{"A", "B"}));
    EXPECT_TRUE(recorder.events.isEmpty());
    EXPECT_EQ(controller.pageOf("missing"), nullptr);

    controller.clear();
    EXPECT_EQ(controller.length(), 0);
    // Clearing empties the list but leaves the selected index as it was, so closing the current
    // tab afterwards has to cope with 5 on an empty list.
    EXPECT_EQ(controller.state().selected, 5);
    controller.closeBy();
    EXPECT_TRUE(recorder.events.isEmpty());
}

TEST_F(TabControllerTest, PageJumpAndStripFollowEachSelection100MsLater)
{
    fill({"A", "B", "C"}, 0);
    QList<int> pages;
    QList<int> shown;
    controller.pageController().attach([&](int page) { pages.append(page); });
    controller.scrollController().attach([&](int index) { shown.append(index); });
    // Three jumps at the same instant are not merged: after 99 ms none has arrived, and at 100 ms
    // all three come in the order they were made.
    controller.jumpTo(2);
    controller.jumpTo(1);
    controller.jumpTo(9);
    clock.advance(std::chrono::milliseconds(99));
    EXPECT_TRUE(pages.isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(pages, (QList<int>{2, 1, 9}));
    EXPECT_EQ(shown, (QList<int>{2, 1})); // past the end is not brought into view
    EXPECT_EQ(controller.scrollController().itemCount, 3);
}

TEST_F(TabControllerTest, PagesLiveAsLongAsTheirTab)
{
    fill({"A", "B"}, 0);
    QPointer<QWidget> page = controller.pageOf("B");
    ASSERT_TRUE(page);
    controller.closeBy("B");
    // A deletion posted with deleteLater waits for an event loop, and none runs here, so the
    // pending deletions are delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
}

// Being a widget and a DisplayTabPage at once, it can be stored as a tab's page and still answer
// which display it shows and whether that is a camera.
class DisplayPage : public QWidget, public DisplayTabPage {
public:
    DisplayPage(bool camera, int display) : m_camera(camera), m_display(display) {}
    bool isCameraPage() const override { return m_camera; }
    int currentDisplay() const override { return m_display; }

private:
    bool m_camera;
    int m_display;
};

TEST_F(TabControllerTest, JumpToByKeyAndDisplayMatchesKeyPageKindAndDisplay)
{
    struct Page {
        const char* key;
        bool camera;
        int display;
    };
    for (const Page& p : {Page{"p1", false, 0}, Page{"p2", false, 1}, Page{"p3", true, 1}}) {
        TabInfo info = tab(p.key);
        info.page = TabPage(new DisplayPage(p.camera, p.display));
        controller.add(info);
    }
    recorder.attach(controller);
    // Key, display and page kind must all agree: p2 shows display 1, not 0; p3 is a camera page
    // but the default asks for a non-camera one; p1 is no camera page.
    EXPECT_FALSE(controller.jumpToByKeyAndDisplay("p2", 0));
    EXPECT_FALSE(controller.jumpToByKeyAndDisplay("p3", 1));
    EXPECT_FALSE(controller.jumpToByKeyAndDisplay("p1", 0, true));
    EXPECT_TRUE(recorder.events.isEmpty());
    EXPECT_TRUE(controller.jumpToByKeyAndDisplay("p2", 1));
    EXPECT_TRUE(controller.jumpToByKeyAndDisplay("p3", 1, true));
    EXPECT_EQ(recorder.events, (QStringList{"selected p2", "selected p3"}));
}

// Holds the log by reference and writes to it when destroyed, so the log must outlive each
// instance.
struct Counted {
    explicit Counted(QStringList& log, QString name) : m_log(log), m_name(std::move(name)) {}
    ~Counted() { m_log.append(m_name); }
    QStringList& m_log;
    QString m_name;
};

TEST(ObjectRegistryTest, FindsByTypeAndTagAndEndsLatestFirst)
{
    QStringList ended;
    {
        ObjectRegistry registry;
        registry.put(std::make_shared<Counted>(ended, "first"));
        registry.put(std::make_shared<Counted>(ended, "tagged"), "t");
        // The last argument marks the entry as permanent: a plain remove is refused and leaves the
        // 7 findable, and passing the same flag to remove takes it out.
        registry.put(std::make_shared<int>(7), "", true);
        EXPECT_EQ(registry.find<Counted>("t").m_name, "tagged");
        EXPECT_EQ(registry.find<Counted>().m_name, "first");
        EXPECT_THROW(registry.find<Counted>("missing"), ObjectNotFound);
        EXPECT_THROW(registry.find<double>(), ObjectNotFound);
        EXPECT_FALSE(registry.remove<int>());
        EXPECT_EQ(registry.find<int>(), 7);
        EXPECT_TRUE(registry.remove<int>("", true));
        EXPECT_FALSE(registry.isRegistered<int>());

        auto* weak = new QObject;
        // A weak entry does not own its object; deleting the object elsewhere is enough to end the
        // registration.
        registry.putWeak(weak);
        EXPECT_EQ(registry.tryFind<QObject>(), weak);
        delete weak;
        EXPECT_FALSE(registry.isRegistered<QObject>());
        EXPECT_TRUE(ended.isEmpty());
    }
    EXPECT_EQ(ended, (QStringList{"tagged", "first"}));
}

TEST(ObjectRegistryTest, IsInHomePageReadsTheRegisteredController)
{
    // Declared before the registry so that it outlives the controller the registry holds, which
    // was given this clock.
    ManualClock clock;
    ObjectRegistry registry;
    EXPECT_FALSE(isInHomePage(registry));
    auto& controller = registry.put(std::make_shared<DesktopTabController>(DesktopTabType::main, clock));
    controller.add(tab("Home"));
    controller.add(tab("Settings"));
    EXPECT_FALSE(isInHomePage(registry));
    controller.jumpToByKey("Home");
    EXPECT_TRUE(isInHomePage(registry));
}

} // namespace
