// The menu kit's dismiss callback over the stand-in core: activating an entry sends the peer a
// mouse move at the last pointer position over a menu before the entry's own action runs.
#include "input_fixture.h"

#include "widgets/popup_menu_list.h"
#include "widgets/toolbar/toolbar_menu_entries.h"

#include <QHoverEvent>
#include <QMouseEvent>

namespace {

using namespace toolbar;

// Checks when menu entries send mouse messages to the peer, relative to their own action. The test
// first hovers a tracked widget to see which pointer position is stored, then builds a one-row
// list for each case and taps the row. It compares the number of messages at the moment the action
// ran with the number once things have settled. `tap` sends press and release straight to the row,
// so the real cursor plays no part.
class ToolbarKitInput : public InputFixture {
protected:
    static void tap(QWidget* row)
    {
        const QPointF at(row->width() / 2.0, row->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          {});
        QCoreApplication::sendEvent(row, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, row->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, {});
        QCoreApplication::sendEvent(row, &release);
    }
};

TEST_F(ToolbarKitInput, EntriesMoveThePointerBeforeTheirAction)
{
    // The position a hover over an entry stored, in the remote window's coordinates.
    QWidget remoteWindow;
    remoteWindow.move(100, 100);
    auto* tracked = buildPointerTrackWidget(new QWidget, session, &remoteWindow);
    tracked->setParent(&remoteWindow);
    tracked->setGeometry(30, 40, 50, 20);
    QHoverEvent hover(QEvent::HoverMove, QPointF(5, 6), tracked->mapToGlobal(QPointF(5, 6)), QPointF(5, 6));
    QCoreApplication::sendEvent(tracked, &hover);
    // The child lies at (30, 40) in the remote window and the hover at (5, 6) in the child, which
    // gives (35, 46). The window's own offset of (100, 100) must not be added.
    EXPECT_EQ(input().lastPointerPos, QPointF(35, 46));
    input().lastPointerPos = QPointF(300, 200);

    struct Case {
        const char* name;
        std::function<PopupMenuEntry(std::function<void()>)> entry;
        std::size_t movesBeforeAction; // -1: the action never runs
        std::size_t movesAfter;
    };
    const QList<Case> cases{
        {"command",
         [&](auto act) {
             return MenuButton{act, {}, textView("Refresh"), session}.build();
         },
         1, 1},
        {"check",
         [&](auto act) {
             return CkbMenuButton{false, [act](bool) { act(); }, textView("Cursor"), session}.build();
         },
         1, 1},
        {"closing radio",
         [&](auto act) {
             return RdoMenuButton{"a", "b", [act](auto) { act(); }, textView("A"), session, true}.build();
         },
         1, 1},
        {"open radio",
         [&](auto act) {
             // The last argument keeps the menu open, so nothing is dismissed and no move is sent,
             // either before or after the action.
             return RdoMenuButton{"a", "b", [act](auto) { act(); }, textView("A"), session, false}.build();
         },
         0, 0},
        {"disabled",
         [&](auto) {
             return MenuButton{{}, {}, textView("Off"), session}.build();
         },
         std::size_t(-1), 0},
    };
    for (const Case& c : cases) {
        // The log carries over between cases; without clearing it, the check entry would count the
        // command's message too and see 2.
        standin_clear_call_log();
        // Starts at the largest size_t, the value the disabled case expects, so an action that
        // never ran differs from one that ran with 0 messages. The entry writes to it by
        // reference, so it is declared before the list.
        std::size_t atAction = std::size_t(-1);
        PopupMenuList list({c.entry([&] { atAction = mouseMessages().size(); })});
        tap(list.rows().first());
        settle();
        EXPECT_EQ(atAction, c.movesBeforeAction) << c.name;
        const auto messages = mouseMessages();
        EXPECT_EQ(messages.size(), c.movesAfter) << c.name;
        if (!messages.empty()) {
            // The open radio and the disabled entry leave no message, so the first one is read
            // only after the check for an empty list.
            const Json move = Json::parse(messages.front());
            EXPECT_EQ(move.at("type"), "") << c.name;
            EXPECT_EQ(move.at("buttons"), "") << c.name;
        }
    }
}

} // namespace
