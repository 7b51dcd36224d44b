// Small pieces the session dialogs share: their core, the simple message dialog, plain labels and check
// boxes.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class DialogServices;
class FFI;
class OverlayDialogManager;
class QPushButton;
class QWidget;
class TavrixImpl;

namespace session_dialogs {

inline constexpr int kMaxWidth = 500;

TavrixImpl& core(const FFI& session);
QString tagOf(const QUuid& sessionId, const QString& suffix);

// A label of text that is not ours: never read as markup.
QLabel* plainLabel(const QString& text, qreal points = 0, bool wrap = true);
// `onChange` gets the new state (the checkbox's own).
QCheckBox* checkBox(const QString& label, bool checked, std::function<void(bool)> onChange);

struct Button {
    QString label; // translation key
    std::function<void()> action;
    bool outline = false;
    QString style; // style sheet merged over the filled style
};

struct SimpleDialog {
    QWidget* content = nullptr;
    QList<Button> buttons;
    std::function<void()> onSubmit;
    std::function<void()> onCancel;
    QWidget* title = nullptr;
    // Gets the buttons once made, left to right.
    std::function<void(const QList<QPushButton*>&)> onButtons;
};

// A dialog titled with the translated key, "Cancel" (outlined, Escape) and "OK" (Enter).
SimpleDialog okCancelDialog(DialogServices& services, const QString& titleKey, QWidget* content,
                            std::function<void()> submit, std::function<void()> cancel);

// The message body with one outlined "Cancel" (and Escape) that closes the connection.
void showCancelNotice(OverlayDialogManager& manager, const QString& type, const QString& title,
                      const QString& text, std::optional<QString> tag, const QString& what);

// Shows a dialog whose controls are made by `make` at each build; `make` gets the dialog's closing
// function (closes with nothing) and its state setter.
void showSimple(OverlayDialogManager& manager,
                std::function<SimpleDialog(std::function<void()> close, std::function<void()> setState)> make,
                std::optional<QString> tag, const QString& what);

} // namespace session_dialogs
