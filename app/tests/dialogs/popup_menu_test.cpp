/*
 * Tests popup menus from placement to clicks, the entries that fill them, and a few small
 * controls. showMenu() returns a task that finishes when the menu goes away; the tests start it in
 * a small coroutine, find the open menu as the active popup, and click its rows. MenuTest owns the
 * window the menus belong to and closes any menu left open before that window is destroyed.
 * FakeOption, FakeBuffer and the fake services record what the widgets ask for.
 */
#include "async_test_helper.h"
#include "fake_dialog_services.h"

#include "common/menu_placement.h"
#include "widgets/animated_rotation_widget.h"
#include "widgets/fixed_width_button.h"
#include "widgets/list_search_action_listener.h"
#include "widgets/menu_button.h"
#include "widgets/menu_entry_button.h"
#include "widgets/menu_entry_divider.h"
#include "widgets/menu_entry_switch.h"
#include "widgets/menu_entry_switch_sync.h"
#include "widgets/popup_menu.h"
#include "widgets/popup_menu_surface.h"
#include "widgets/popup_menu_window.h"
#include "widgets/remote_menu_entry.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;

namespace {

// A fixed size makes the menu's expected width plain arithmetic, with no dependence on fonts. The
// height of 14 is below the least row height of 20, so rows of these children come out at that
// minimum.
QWidget* fixedChild(int width)
{
    auto* child = new QLabel;
    child->setFixedSize(width, 14);
    return child;
}

PopupMenuItem item(int childWidth, std::function<void()> onTap = {})
{
    PopupMenuItem entry;
    entry.child = fixedChild(childWidth);
    entry.onTap = std::move(onTap);
    return entry;
}

// A menu moves only as far as it has to. At x 750 with a width of 100 it would end at 850 in an
// area 800 wide, so it shifts left by 50 to 700; y stays at 20.
TEST(MenuPlacement, StaysInsideTheAreaMovingNoMoreThanItMust)
{
    const QRect area(0, 0, 800, 600);
    struct Row {
        const char* name;
        QPoint at;
        QPoint expected;
    };
    const QSize size(100, 50);
    const Row rows[] = {
        {"inside", {10, 20}, {10, 20}},
        {"past the right edge", {750, 20}, {700, 20}},
        {"past the bottom", {10, 590}, {10, 550}},
        {"past both", {790, 590}, {700, 550}},
        {"left of and above the area", {-30, -5}, {0, 0}},
        {"exactly at the edge", {700, 550}, {700, 550}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(placePopupMenu(row.at, size, area).topLeft(), row.expected) << row.name;
    // A second display's area keeps its own origin.
    EXPECT_EQ(placePopupMenu({1950, 100}, size, QRect(800, 0, 1200, 900)).topLeft(), QPoint(1900, 100));

    const QList<QRect> areas{QRect(0, 0, 800, 600), QRect(800, 0, 1200, 900)};
    EXPECT_EQ(nearestArea({100, 100}, areas), areas[0]);
    EXPECT_EQ(nearestArea({900, 700}, areas), areas[1]);
    // The point lies in neither area. It is about 50 from the first one and 850 from the second,
    // so the first is chosen.
    EXPECT_EQ(nearestArea({-50, 650}, areas), areas[0]);
}

// Gives each test a shown 400 by 300 window as the parent of its menus. The menu positions
// expected in the tests are worked out from that size.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        window->move(0, 0);
        window->show();
    }
    void TearDown() override
    {
        // The order matters: the menu is closed while its parent window still exists, and the
        // final drain lets waiting coroutines and deferred deletions finish before the next test
        // starts.
        closePopupMenu();
        window.reset();
        drainEvents();
    }

    PopupMenuWindow* openMenu() const
    {
        // Null both when no popup is open and when the active popup is some other kind of window,
        // so tests can use it to check that the menu has closed.
        return qobject_cast<PopupMenuWindow*>(QApplication::activePopupWidget());
    }

    // Opens the entries' items as every menu does.
    void open(const QList<std::shared_ptr<MenuEntryBase>>& entries, RelativeRect at = {10, 10, 300, 200})
    {
        // One entry may build several items, so the lists are joined and not matched one to one.
        QList<PopupMenuEntry> items;
        for (const auto& entry : entries)
            items += entry->build(window.get(), MenuConfig{});
        closed = false;
        // The lambda captures nothing and takes the task and the flag as parameters. Parameters
        // live in the coroutine's frame, while captures would be gone with the temporary lambda at
        // the end of this statement. The flag is a reference, so what it refers to has to outlive
        // the menu; here it is a member of the fixture.
        [](QCoro::Task<> menu, bool& flag) -> QCoro::Task<> {
            co_await std::move(menu);
            flag = true;
        }(showMenu(window.get(), items, at), closed);
        // The task starts running as soon as it is created, so the menu is already up here without
        // draining events.
        ASSERT_NE(openMenu(), nullptr);
    }

    std::unique_ptr<QWidget> window;
    bool closed = false;
    FakeDialogServices services;
};

TEST_F(MenuTest, IsExactlyAsWideAsItsWidestItemAndCompletesWhenTapped)
{
    int tapped = 0;
    bool done = false;
    [](QCoro::Task<> menu, bool& flag) -> QCoro::Task<> {
        co_await std::move(menu);
        flag = true;
    }(showMenu(window.get(), {item(40), PopupMenuDivider{3}, item(120, [&] { ++tapped; })},
                                       {10, 10, 300, 200}),
                                       done);
    PopupMenuWindow* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // The widest item has 120, plus a padding of 16 on both sides: 152. The 40 wide item and the
    // divider have no say in it.
    EXPECT_EQ(menu->width(), 120 + 2 * 16);
    EXPECT_EQ(menu->geometry().topLeft(), window->mapToGlobal(QPoint(10, 10)));
    const QList<QWidget*> rows = menu->surface()->list()->rows();
    EXPECT_EQ(rows[1]->height(), 3);
    // The child is only 14 high, so this is the minimum row height at work. The divider above is
    // exempt from it and keeps its 3.
    EXPECT_GE(rows[0]->height(), 20);
    QTest::mouseClick(rows[2], Qt::LeftButton);
    // The task has to finish after a tap, not only after the menu is dismissed. Waiting for it
    // also makes sure that nothing writes to the local flag after the test has returned.
    runUntil([&] { return done; });
    EXPECT_EQ(tapped, 1);
    EXPECT_EQ(openMenu(), nullptr);

    // No minimum width for a short item.
    [](QCoro::Task<> menu) -> QCoro::Task<> {
        co_await std::move(menu);
    }(showMenu(window.get(), {item(10)}, {0, 0, 0, 0}));
    ASSERT_NE(openMenu(), nullptr);
    // 10 plus twice 16 gives 42.
    EXPECT_EQ(openMenu()->width(), 10 + 2 * 16);
}

TEST_F(MenuTest, NearTheScreensRightEdgeItEndsExactlyAtTheEdge)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is the last column inside the area, so a 400 wide window starting 399 to its
    // left ends exactly on it. The menu, 132 wide and starting at 390 in the window, would run 122
    // past the edge and has to be moved back by that much.
    window->move(area.right() - 399, area.top());
    drainEvents();
    [](QCoro::Task<> menu) -> QCoro::Task<> {
        co_await std::move(menu);
    }(showMenu(window.get(), {item(100)}, {390, 5, 10, 200}));
    ASSERT_NE(openMenu(), nullptr);
    EXPECT_EQ(openMenu()->geometry().right(), area.right());
}

TEST_F(MenuTest, RightToLeftItEndsTheRightDistanceFromTheWindowsRightEdge)
{
    window->setLayoutDirection(Qt::RightToLeft);
    [](QCoro::Task<> menu) -> QCoro::Task<> {
        co_await std::move(menu);
    }(showMenu(window.get(), {item(100)}, {10, 10, 50, 200}));
    ASSERT_NE(openMenu(), nullptr);
    const QRect frame = openMenu()->geometry();
    // The window is 400 wide and the right distance is 50, so the menu has to end at 350. x plus
    // width is used because QRect::right() gives one less.
    EXPECT_EQ(frame.x() + frame.width(), window->mapToGlobal(QPoint(350, 0)).x());
    EXPECT_EQ(frame.y(), window->mapToGlobal(QPoint(0, 10)).y());
}

TEST_F(MenuTest, AScrollBarOnlyWhenTheItemsDoNotFit)
{
    const int screenHeight = QGuiApplication::primaryScreen()->availableGeometry().height();
    // One short menu, one that nearly fills the screen and one that is too tall. With a screen 600
    // high and rows of 20 that is 3, 28 and 35 items.
    for (const int count : {3, screenHeight / 20 - 2, screenHeight / 20 + 5}) {
        QList<PopupMenuEntry> items;
        for (int i = 0; i < count; ++i)
            items.append(item(60));
        [](QCoro::Task<> menu) -> QCoro::Task<> {
            co_await std::move(menu);
        }(showMenu(window.get(), items, {10, 10, 300, 200}));
        PopupMenuWindow* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        // The list's own padding at top and bottom counts as well, so a menu can need the bar
        // although its rows alone would fit.
        const bool fits = count * 20 + 2 * PopupMenuList::kVerticalPadding <= screenHeight;
        QScrollBar* bar = nullptr;
        for (QScrollBar* each : menu->findChildren<QScrollBar*>())
            if (each->orientation() == Qt::Vertical)
                bar = each;
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->isVisible(), !fits) << count << " items";
        // The bar gets room of its own beside the items instead of covering them, so the menu
        // grows by exactly the bar's width.
        EXPECT_EQ(menu->width(), 60 + 2 * 16 + (fits ? 0 : bar->width())) << count << " items";
        // Closed and drained in each round, so that openMenu() in the next one cannot find this
        // menu again.
        closePopupMenu();
        drainEvents();
    }
}

TEST_F(MenuTest, ElevationIsTheGivenOneElseEight)
{
    PopupMenuSurface given({item(10)}, false, 3.0);
    PopupMenuSurface fallback({item(10)}, false, std::nullopt);
    EXPECT_EQ(given.elevation(), 3.0);
    EXPECT_EQ(fallback.elevation(), 8.0);
}

TEST_F(MenuTest, InPlaceMenuRecordsItsItemSizes)
{
    auto sizes = std::make_shared<QList<QSize>>();
    PopupMenu menu({item(50), PopupMenuDivider{3}, item(80)}, sizes, window.get());
    menu.show();
    drainEvents();
    ASSERT_EQ(sizes->size(), 3);
    // The size of the row is recorded, not that of its child: the first child is 50 wide, yet its
    // row is stretched to the widest one, 80 plus 32.
    EXPECT_EQ(sizes->at(0).width(), 80 + 32);
    EXPECT_EQ(sizes->at(1).height(), 3);
}

// Getter and setter over one stored option, every call recorded.
struct FakeOption {
    bool stored = false;
    // Set to false, it plays a setter that accepts the call but leaves the option as it was.
    bool setterChanges = true;
    QStringList calls;

    MenuEntrySwitch::Getter getter()
    {
        // The returned function keeps a pointer to this object, so the option has to outlive the
        // entry that uses it. The tests declare it first for that reason.
        return [this]() -> QCoro::Task<bool> {
            calls.append("get");
            co_return stored;
        };
    }
    MenuEntrySwitch::Setter setter()
    {
        return [this](bool value) -> QCoro::Task<> {
            calls.append(value ? "set true" : "set false");
            if (setterChanges)
                stored = value;
            co_return;
        };
    }
};

// The switch never trusts the value it has just asked for. After each set it reads the getter
// again and shows that answer.
TEST_F(MenuTest, SwitchReadsItsGetterAtOnceAndAfterEachChange)
{
    FakeOption option;
    option.stored = true;
    auto entry = std::make_shared<MenuEntrySwitch>("Show", option.getter(), option.setter());
    drainEvents();
    // One read before any menu is built: it comes from creating the entry, so the value is known
    // when the menu opens.
    EXPECT_EQ(option.calls, QStringList{"get"});
    EXPECT_TRUE(entry->currentValue().value());

    open({entry});
    auto* box = openMenu()->findChild<QCheckBox*>("switchBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    // The click goes to the whole row, not to the check box; further down the box itself is
    // clicked. Both have to lead to the same set and get.
    QTest::mouseClick(openMenu()->findChild<QPushButton*>("switchRow"), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(option.calls, (QStringList{"get", "set false", "get"}));
    EXPECT_FALSE(box->isChecked());
    // Without dismissOnClicked the menu stays open.
    EXPECT_NE(openMenu(), nullptr);

    // A setter that changes nothing: the getter's old value shows again.
    option.setterChanges = false;
    box->click();
    drainEvents();
    // Skips the three calls checked above. The box flips to checked on the click, but the getter
    // still answers false, so it has to flip back.
    EXPECT_EQ(option.calls.mid(3), (QStringList{"set true", "get"}));
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(entry->currentValue().value());

    // An absent value does nothing.
    [](QCoro::Task<> task) -> QCoro::Task<> { co_await std::move(task); }(entry->setOption(std::nullopt));
    drainEvents();
    // Three calls and then two make five, so the absent value caused neither a set nor another
    // get.
    EXPECT_EQ(option.calls.size(), 5);
}

TEST_F(MenuTest, SyncSwitchShowsTheValueOnceTheSetterAnswered)
{
    auto value = std::make_shared<Observable<bool>>(false);
    QStringList calls;
    // The setter deliberately leaves the observable alone. If the value is true afterwards, it is
    // the entry that changed it.
    auto entry = std::make_shared<MenuEntrySwitchSync>("Sync", value, [&](bool v) -> QCoro::Task<> {
        calls.append(v ? "set true" : "set false");
        co_return;
    });
    int dismissed = 0;
    entry->dismissOnClicked = true;
    entry->dismissCallback = [&] { ++dismissed; };
    open({entry});
    QTest::mouseClick(openMenu()->findChild<QPushButton*>("switchRow"), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(calls, QStringList{"set true"});
    EXPECT_TRUE(value->value());
    EXPECT_EQ(dismissed, 1);
    // dismissOnClicked takes the menu down after the change, and the task that open() started has
    // run to its end.
    EXPECT_TRUE(closed);
}

// Disabled entries are still shown, in the disabled style, but clicks on them reach neither the
// setter nor the action.
TEST_F(MenuTest, DisabledSwitchAndButtonDoNothing)
{
    FakeOption option;
    auto toggle = std::make_shared<MenuEntrySwitch>("Off", option.getter(), option.setter());
    toggle->enabled = std::make_shared<Observable<bool>>(false);
    int actions = 0;
    QList<QColor> styles;
    auto button = std::make_shared<MenuEntryButton>(
        [&](const MenuTextStyle& style) {
            styles.append(style.colour);
            return new QLabel("b");
        },
        [&] { ++actions; });
    button->enabled = std::make_shared<Observable<bool>>(false);
    open({toggle, std::make_shared<MenuEntryDivider>(), button});
    drainEvents();
    auto* row = openMenu()->findChild<QPushButton*>("switchRow");
    auto* pushed = openMenu()->findChild<QPushButton*>("menuButton");
    EXPECT_FALSE(row->isEnabled());
    QTest::mouseClick(row, Qt::LeftButton);
    QTest::mouseClick(pushed, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(actions, 0);
    // Being disabled does not stop the first read: the switch still has to show the current value.
    EXPECT_EQ(option.calls, QStringList{"get"});
    // One entry in the list: the child was built once, and from the start in the disabled style.
    EXPECT_EQ(styles, QList<QColor>{MenuEntryBase::disabledStyle().colour});

    // Enabled again, the child is rebuilt in the enabled style and the action runs.
    button->enabled->set(true);
    // The change of the observable rebuilds the child at once in the open menu, with no events
    // drained in between.
    EXPECT_EQ(styles.last(), MenuEntryBase::enabledStyle(window.get()).colour);
    QTest::mouseClick(pushed, Qt::LeftButton);
    EXPECT_EQ(actions, 1);
}

TEST_F(MenuTest, SessionEntriesSendTheirKeysThenRunTheCallback)
{
    services.translations["Insert Lock"] = "Lock it";
    QStringList order;
    const QUuid session = QUuid::createUuid();
    auto lock = RemoteMenuEntry::insertLock(services, session, [&] { order.append("callback"); });
    // An empty callback is allowed; the entry then only has its keys to send.
    auto cad = RemoteMenuEntry::insertCtrlAltDel(services, session, {});
    EXPECT_TRUE(lock->dismissOnClicked);
    EXPECT_EQ(lock->padding, QMargins(8, 0, 5, 0));
    open({lock, cad});
    auto buttons = openMenu()->findChildren<QPushButton*>("menuButton");
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->findChild<QLabel*>()->text(), "Lock it");
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    drainEvents();
    // The calls and the callback are recorded in two lists. Joining them makes a second call, or
    // one from the other entry, show up in the comparison.
    order.prepend(services.calls.join(","));
    EXPECT_EQ(order, (QStringList{"sessionLockScreen", "callback"}));
    EXPECT_TRUE(closed);
}

TEST(SmallControls, RotationSpinsOneTurnPerClick)
{
    AnimatedRotationWidget spinner([] {}, new QLabel("R"));
    spinner.resize(24, 24);
    spinner.show();
    int pressed = 0;
    AnimatedRotationWidget counting([&] { ++pressed; }, new QLabel("R"));
    counting.resize(24, 24);
    counting.show();
    QTest::mouseClick(&counting, Qt::LeftButton);
    QTest::mouseClick(&counting, Qt::LeftButton);
    EXPECT_EQ(counting.turns(), 2);
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(counting.animation().duration(), 200);
    // The second click comes while the first turn is still running and adds to its target: two
    // turns of 360 make 720. It neither restarts the animation nor gets lost.
    EXPECT_EQ(counting.animation().endValue().toDouble(), 720.0);
    runUntil([&] { return counting.animation().state() == QAbstractAnimation::Stopped; });
    EXPECT_EQ(counting.angle(), 720.0);
}

// The file manager's rule: the same single character again means next.
class FakeBuffer : public TypeAheadBuffer {
public:
    ListSearchAction input(const QString& character) override
    {
        // Compares with the whole text, so "next" needs a buffer holding just that one character.
        // Once the text is "ab", another "b" is added to it and searched for.
        if (character == m_text)
            return ListSearchAction::next;
        m_text += character;
        return ListSearchAction::search;
    }
    QString text() const override { return m_text; }

private:
    QString m_text;
};

TEST(SmallControls, TypeAheadCallsNextOrSearchWithTheBufferText)
{
    FakeBuffer buffer;
    QStringList calls;
    // The buffer sees the character first and decides which of the two callbacks runs; the
    // callback then gets the buffer's full text, not the key.
    ListSearchActionListener listener(
        buffer, new QLabel("list"), [&](QString text) { calls.append("next " + text); },
        [&](QString text) { calls.append("search " + text); });
    QTest::keyClick(&listener, Qt::Key_A, Qt::NoModifier);
    QTest::keyClick(&listener, Qt::Key_A, Qt::NoModifier);
    QTest::keyClick(&listener, Qt::Key_B, Qt::NoModifier);
    QTest::keyClick(&listener, Qt::Key_Shift); // no character: ignored
    // The second "a" leaves the buffer as it is, which is why the last search is for "ab" and not
    // "aab".
    EXPECT_EQ(calls, (QStringList{"search a", "next a", "search ab"}));
}

TEST(SmallControls, MenuButtonChangesColourWhileHoveredAndRunsItsAction)
{
    int pressed = 0;
    MenuButton button([&] { ++pressed; }, Qt::blue, Qt::red, new QLabel("i"), "Tip");
    button.resize(30, 30);
    button.show();
    EXPECT_EQ(button.currentColour(), QColor(Qt::blue));
    // The events are made by hand and sent directly, so the result does not depend on where the
    // real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.hovered());
    EXPECT_EQ(button.currentColour(), QColor(Qt::red));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.currentColour(), QColor(Qt::blue));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
}

TEST(SmallControls, FixedWidthButtonShrinksItsLabelAndShowsPress)
{
    FakeDialogServices services;
    int taps = 0;
    FixedWidthButton shortLabel(
        services, [&] { ++taps; }, "OK");
    FixedWidthButton longLabel(services, {}, "A label far too long for a button of this width");
    EXPECT_EQ(shortLabel.width(), 150);
    EXPECT_EQ(shortLabel.labelPointSize(), 20);
    // The width stays at 150 whatever the label, so a long one loses point size instead, here from
    // 20 down to 12.
    EXPECT_EQ(longLabel.labelPointSize(), 12);
    EXPECT_EQ(shortLabel.borderColour(), QColor(Qt::white));
    shortLabel.hovered().set(true);
    EXPECT_EQ(shortLabel.borderColour(), QColor::fromRgba(0xFF999999));
    shortLabel.show();
    QTest::mousePress(&shortLabel, Qt::LeftButton);
    // The pointer is still marked as hovering here, so this also shows that the pressed colour
    // wins over the hover colour.
    EXPECT_EQ(shortLabel.borderColour(), QColor::fromRgba(0xFF0071FF));
    QTest::mouseRelease(&shortLabel, Qt::LeftButton);
    // The tap counts on release, not on press.
    EXPECT_EQ(taps, 1);
}

} // namespace
