/*
 * Wraps a verification code field for a code of fixed length and reacts to its changes. The inner
 * field filters input through onlyDigits() and reports a change to handleChange(), which reads the
 * text back from the shared controller, then sets or clears the error or runs the ready callback.
 * Changing the inner field's error box has to be followed by its `setState`.
 */
#include "widgets/dialog_2fa_field.h"

#include "common/dialog_services.h"
#include "common/text_editing_controller.h"

#include <QVBoxLayout>

#include <algorithm>

namespace {

// Accepts ASCII digits only; QChar::isDigit() would also let through digits of other scripts.
bool digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QString onlyDigits(const QString& text)
{
    QString digits;
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits), digit);
    return digits;
}

} // namespace

Dialog2FaField::Dialog2FaField(DialogServices& services, TextEditingController* controller,
                               std::function<void()> onChanged, Options options, QWidget* parent)
    : ValidationField(parent), m_controller(controller), m_onChanged(std::move(onChanged)),
      m_readyCallback(std::move(options.readyCallback)),
      m_lengthError(services.translate(QStringLiteral("2FA code must be 6 digits.")))
{
    DialogVerificationCodeField::Options field;
    field.controller = controller;
    field.label = options.title ? *options.title : services.translate(QStringLiteral("2FA code"));
    field.errorText = options.errorText;
    field.keyboardType = Qt::ImhDigitsOnly;
    field.inputFormatters = {onlyDigits};
    field.onChanged = [this](std::function<void()> setState, DialogVerificationCodeField::ErrorBox& error) {
        handleChange(setState, error);
    };
    m_field = new DialogVerificationCodeField(std::move(field));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);
}

// Reads as empty once the controller is destroyed, so the checks below need no null test of their
// own.
QString Dialog2FaField::text() const
{
    return m_controller ? m_controller->text() : QString();
}

bool Dialog2FaField::isAllDigits() const
{
    const QString code = text();
    return std::all_of(code.begin(), code.end(), digit);
}

// The length test is what rejects an empty text, which passes isAllDigits().
bool Dialog2FaField::isReady() const
{
    return text().size() == kCodeLength && isAllDigits();
}

void Dialog2FaField::handleChange(const std::function<void()>& setState,
                                  DialogVerificationCodeField::ErrorBox& error)
{
    if (m_onChanged)
        m_onChanged();
    // The error waits until the code is too long: "1234567" shows it, while "123" is merely
    // unfinished and clears an error left from before.
    if (text().size() > kCodeLength) {
        error.value = m_lengthError;
        setState();
        return;
    }
    if (!isAllDigits()) {
        error.value = m_lengthError;
        setState();
        return;
    }
    if (isReady()) {
        if (m_readyCallback)
            m_readyCallback();
    } else if (error.value) {
        error.value.reset();
        setState();
    }
}
