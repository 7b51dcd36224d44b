// The overwrite, removal and rename questions in a shown window's overlay.
#include "dialog_fixture.h"

#include "widgets/file_transfer_dialogs.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

class FileTransferDialogsTest : public DialogTest {
protected:
    // Waits for a layer and takes the dialog of the last one. The result is null if the wait ended
    // without a layer, so callers assert it before use.
    CustomAlertDialog* shownDialog()
    {
        runUntil([&] { return !layers().isEmpty(); });
        const QList<DialogLayer*> shown = layers();
        return shown.isEmpty() ? nullptr : shown.last()->findChild<CustomAlertDialog*>();
    }
    QPushButton* button(CustomAlertDialog* dialog, const QString& label)
    {
        // Matches a part of the button's text and returns the first hit, so a label must be
        // distinctive within its dialog.
        for (QPushButton* candidate : dialog->findChildren<QPushButton*>())
            if (candidate->text().contains(label))
                return candidate;
        ADD_FAILURE() << "no button " << label.toStdString();
        return nullptr;
    }
    // Awaits a task that the test started earlier, after the dialog has been answered. The task is
    // taken by reference because the dialog must be up and operated between the two steps. If no
    // result came, a default value is returned and the caller's checks decide.
    template <typename T> T finish(QCoro::Task<T>& task)
    {
        std::optional<T> result;
        auto wrapper = [](QCoro::Task<T>& inner, std::optional<T>& out) -> QCoro::Task<> {
            out = co_await std::move(inner);
        };
        auto running = wrapper(task, result);
        runUntil([&] { return result.has_value(); });
        return result.value_or(T{});
    }
};

} // namespace

TEST_F(FileTransferDialogsTest, OverwriteAnswersWithItsButtonsKeysAndBox)
{
    OverlayFileTransferDialogs dialogs(*manager);
    struct Case {
        const char* press; // a button's label, or "enter" / "escape"
        bool tick;
        std::optional<bool> result;
    };
    // Enter answers like OK with true, Escape like Cancel with false, and Skip gives no value at
    // all. The tick varies on its own, since forAll must report the box whichever way the question
    // was closed.
    const Case cases[] = {{"enter", true, true},
                          {"escape", false, false},
                          {"Skip", true, std::nullopt},
                          {"Cancel", false, false},
                          {"OK", false, true}};
    for (const Case& c : cases) {
        // The path carries markup on purpose: a file name can look like rich text and must still
        // be shown letter by letter.
        auto asked = dialogs.overwrite("Overwrite", "<b>/home/u/a.txt</b>", true);
        CustomAlertDialog* dialog = shownDialog();
        ASSERT_TRUE(dialog) << c.press;
        QLabel* path = nullptr;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->text() == "<b>/home/u/a.txt</b>")
                path = label;
        ASSERT_TRUE(path);
        // The label's text is the same string in either format, so finding it proves nothing about
        // its display. QLabel's default would detect the tags and render them.
        EXPECT_EQ(path->textFormat(), Qt::PlainText);
        EXPECT_EQ(path->parentWidget()->width(), OverlayFileTransferDialogs::kQuestionWidth);
        // Converted to a string because comparing two char pointers would compare addresses, not
        // letters.
        if (c.press == std::string("enter"))
            saveScreenshot("file-overwrite-question");
        if (c.tick)
            dialog->findChild<QCheckBox*>()->setChecked(true);
        if (c.press == std::string("enter"))
            QTest::keyClick(dialog, Qt::Key_Return);
        else if (c.press == std::string("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            button(dialog, c.press)->click();
        const FileQuestionAnswer answer = finish(asked);
        EXPECT_EQ(answer.result, c.result) << c.press;
        EXPECT_EQ(answer.forAll, c.tick) << c.press;
        // The closed layer must be gone before the next round, or shownDialog would return at once
        // with the old dialog.
        runUntil([&] { return layers().isEmpty(); });
    }
}

TEST_F(FileTransferDialogsTest, RemovalShowsTheBoxOnlyWhenAsked)
{
    OverlayFileTransferDialogs dialogs(*manager);
    auto single = dialogs.remove("Are you sure you want to delete this file?", "/home/u/a.txt", false);
    CustomAlertDialog* dialog = shownDialog();
    ASSERT_TRUE(dialog);
    // The last argument decides whether the box is created at all, so it is absent here and not
    // merely hidden.
    EXPECT_EQ(dialog->findChild<QCheckBox*>(), nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(finish(single).result, false);
    runUntil([&] { return layers().isEmpty(); });

    auto many = dialogs.remove("Not an empty directory (1/3)", "Are you sure?\n\n\n/home/u/d/a", true);
    dialog = shownDialog();
    ASSERT_TRUE(dialog);
    dialog->findChild<QCheckBox*>()->setChecked(true);
    saveScreenshot("file-removal-question");
    button(dialog, "OK")->click();
    const FileQuestionAnswer answer = finish(many);
    EXPECT_EQ(answer.result, true);
    EXPECT_TRUE(answer.forAll);
}

TEST_F(FileTransferDialogsTest, RenameShowsTheRefusalUntilANameIsTaken)
{
    OverlayFileTransferDialogs dialogs(*manager);
    QStringList submitted;
    // The callback judges each submitted name: nullopt accepts it and closes the dialog, a text is
    // the refusal to show while the dialog stays open.
    auto renaming =
        dialogs.rename("Rename a.txt", "a.txt", [&](QString text) -> QCoro::Task<std::optional<QString>> {
            submitted.append(text);
            co_return text == "b.txt" ? std::nullopt : std::optional<QString>("Already exists");
        });
    CustomAlertDialog* dialog = shownDialog();
    ASSERT_TRUE(dialog);
    auto* field = dialog->findChild<QLineEdit*>("renameField");
    auto* error = dialog->findChild<QLabel*>("renameError");
    ASSERT_TRUE(field && error);
    EXPECT_EQ(field->text(), "a.txt");
    field->setText("c.txt");
    QTest::keyClick(dialog, Qt::Key_Return);
    // The callback is a coroutine, so its refusal is waited for and not expected right after the
    // key press.
    runUntil([&] { return !error->text().isEmpty(); });
    EXPECT_EQ(error->text(), "Already exists");
    saveScreenshot("file-rename-refused");
    // setText emits textChanged but not textEdited, so clearing the error can't depend on typed
    // input alone.
    field->setText("b.txt");
    EXPECT_TRUE(error->text().isEmpty()) << "an edit clears the error line";
    button(dialog, "OK")->click();
    runUntil([&] { return layers().isEmpty(); });
    EXPECT_TRUE(layers().isEmpty());
    // Each confirmation asked the callback once, in order, and the opening name was never
    // submitted.
    EXPECT_EQ(submitted, (QStringList{"c.txt", "b.txt"}));
    // Ends the coroutine before the locals that its callback captured by reference go away.
    testing_support::await(std::move(renaming));
}
