/*
 * Runs the window process from its fixture and checks how dialogs live and end inside a window's
 * overlay. Each test starts the process, opens a dialog through the main window's dialog manager,
 * and drains the event queue before looking at the result. Dialogs end here by a button click, a
 * mouse back press or the process going away.
 */
#include "dialog_fixture.h"
#include "window_test_fixture.h"

#include "widgets/msg_box.h"
#include "widgets/toast.h"

#include <QMouseEvent>

namespace {

class WindowDialogs : public WindowProcessTest {};

TEST_F(WindowDialogs, EachWindowShowsItsDialogsInsideItsOwnOverlay)
{
    FakeConnectionCloser closer;
    pages.tabController = [&](WindowContext&) -> ConnectionCloser* { return &closer; };
    startProcess();
    Overlay* overlay = main->rootOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(main->frame()->content(), overlay);

    msgBox(QUuid::createUuid(), "error", "Title", "Text", {}, main->dialogManager());
    drainEvents();
    // One entry is the window's base content and the other the dialog layer, so the count drops
    // back to one once OK is clicked.
    ASSERT_EQ(overlay->entries().size(), 2);
    auto* layer = qobject_cast<DialogLayer*>(overlay->entries().last());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->window(), main->frame());
    QTest::mouseClick(layer->findChild<QPushButton*>("OK"), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(closer.closed, QStringList{"<selected>"});
    EXPECT_EQ(overlay->entries().size(), 1);

    showToast(main->dialogServices(), overlay, "note");
    EXPECT_EQ(overlay->entries().size(), 2);
}

TEST_F(WindowDialogs, TheMouseBackButtonClosesABackDismissibleDialog)
{
    startProcess();
    OverlayDialogManager::ShowOptions options;
    options.backDismiss = true;
    // The builder ignores its close callbacks, so the label itself can never complete the dialog.
    auto outcome = watch(main->dialogManager().show<int>(
        [](std::function<void()>, OverlayDialogManager::Close<int>, QWidget*) { return new QLabel("x"); },
        options));
    QWidget* base = main->rootOverlay()->base();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), base->mapToGlobal(QPointF(5, 5)),
                      Qt::BackButton, Qt::BackButton, Qt::NoModifier);
    QApplication::sendEvent(base, &press);
    drainEvents();
    EXPECT_TRUE(outcome->done);
}

TEST_F(WindowDialogs, DialogsOpenWhenTheWindowGoesComplete)
{
    startProcess();
    auto outcome = watch(main->dialogManager().show<int>(
        [](std::function<void()>, OverlayDialogManager::Close<int>, QWidget*) { return new QLabel("x"); }));
    // Destroying the process must finish the pending dialog without a result, or whoever awaits it
    // would wait forever.
    process.reset();
    drainEvents();
    EXPECT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->value.has_value());
}

} // namespace
