// The six-digit two-factor code field: digits only, an error while the code is too long or not
// numeric, and a callback once a complete code is typed.
#pragma once

#include "widgets/dialog_verification_code_field.h"
#include "widgets/validation_field.h"

class DialogServices;

class Dialog2FaField : public ValidationField {
    Q_OBJECT
public:
    static constexpr int kCodeLength = 6;

    struct Options {
        std::optional<QString> errorText;
        std::function<void()> readyCallback;
        std::optional<QString> title; // shown unchanged; default the translated "2FA code"
    };

    Dialog2FaField(DialogServices& services, TextEditingController* controller,
                   std::function<void()> onChanged, Options options = {}, QWidget* parent = nullptr);

    QString text() const;
    // True for the empty text.
    bool isAllDigits() const;
    bool isReady() const override;
    QString lengthError() const { return m_lengthError; }
    DialogVerificationCodeField* codeField() const { return m_field; }

private:
    void handleChange(const std::function<void()>& setState, DialogVerificationCodeField::ErrorBox& error);

    QPointer<TextEditingController> m_controller;
    std::function<void()> m_onChanged;
    std::function<void()> m_readyCallback;
    QString m_lengthError;
    DialogVerificationCodeField* m_field = nullptr; // owned by this widget
};
