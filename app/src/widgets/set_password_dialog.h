// The dialog that sets, changes or removes the permanent password: twice typed, rated, checked
// against four rules, and written through the core under a guard against a second write.
#pragma once

#include "common/observable.h"
#include "common/validation_rule.h"
#include "models/vesk_password_write.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class DialogServices;
class OverlayDialogManager;
class PeerCoreCalls;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The dialog's body and buttons with its state; `close` ends the dialog.
class SetPasswordForm : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool localPasswordSet = false;
        bool presetPasswordInUse = false;
        int maxLength = 0;
        std::function<void()> notEmptyCallback;
        std::function<void()> close;
    };

    SetPasswordForm(DialogServices& services, PeerCoreCalls& core, Options options,
                    QWidget* parent = nullptr);
    ~SetPasswordForm() override;

    void submit();
    QCoro::Task<> persistPassword(QString text);
    void cancel();

    bool canSubmit() const { return m_canSubmit; }
    bool busy() const { return m_guard->busy.value(); }
    QString passwordError() const { return m_passwordError; }
    QString confirmationError() const { return m_confirmationError; }
    QLineEdit* passwordField() const { return m_password; }
    QLineEdit* confirmationField() const { return m_confirmation; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* tip() const { return m_tip; }
    // Whether each rule is met, in rule order (the chips' colours).
    QList<bool> ruleStates() const;

private:
    void updateCanSubmit();
    void refresh();
    QString translated(const char* key) const;

    DialogServices& m_services;
    PeerCoreCalls& m_core;
    Options m_options;
    std::shared_ptr<VeskPasswordWriteOperation> m_guard = std::make_shared<VeskPasswordWriteOperation>();
    std::shared_ptr<Observable<QString>> m_typed = std::make_shared<Observable<QString>>(QString());
    ValidationRules m_rules;
    QString m_passwordError;
    QString m_confirmationError;
    bool m_canSubmit = false;
    std::shared_ptr<bool> m_dialogOpen = std::make_shared<bool>(true);
    QLineEdit* m_password;
    QLineEdit* m_confirmation;
    QLabel* m_passwordErrorLine;
    QLabel* m_confirmationErrorLine;
    QProgressBar* m_progress;
    QLabel* m_tip = nullptr;
    QList<QLabel*> m_chips;
    QPushButton* m_cancel;
    QPushButton* m_remove = nullptr;
    QPushButton* m_ok;
};

// Asks the core its two questions, then shows the dialog; completes when it has closed.
QCoro::Task<> setPasswordDialog(OverlayDialogManager& dialogs, PeerCoreCalls& core,
                                std::function<void()> notEmptyCallback = {});
