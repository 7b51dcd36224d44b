/*
 * Wraps one dialog text field and turns its controller's change signal into a filtered callback.
 * The callback receives a redraw function and the field's own error box, so the owner can write an
 * error there and then have it shown. An error supplied in the options hides the own one.
 */
#include "widgets/dialog_verification_code_field.h"

#include "common/text_editing_controller.h"

#include <QTimer>
#include <QVBoxLayout>

DialogVerificationCodeField::DialogVerificationCodeField(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options))
{
    DialogTextField::Options field;
    field.title = m_options.label;
    field.controller = m_options.controller;
    field.helperText = m_options.helperText;
    field.keyboardType = m_options.keyboardType;
    field.inputFormatters = m_options.inputFormatters;
    m_field = new DialogTextField(std::move(field));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);
    redraw();
    if (m_options.controller)
        connect(m_options.controller, &TextEditingController::changed, this,
                &DialogVerificationCodeField::onControllerChanged);
}

void DialogVerificationCodeField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // The edit is the timer's context, so an edit destroyed within the 50 ms is not focused.
    QTimer::singleShot(kFocusDelayMs, m_field->edit(), [edit = m_field->edit()] { edit->setFocus(); });
}

void DialogVerificationCodeField::onControllerChanged()
{
    // Going from "12" to "12 " trims to the same text, so the owner is not called again.
    const QString trimmed = m_options.controller->text().trimmed();
    if (trimmed == m_lastText)
        return;
    if (m_options.onChanged) {
        const QPointer<DialogVerificationCodeField> self(this);
        m_options.onChanged(
            [self] {
                if (self)
                    self->redraw();
            },
            *m_error);
    }
    m_lastText = trimmed;
}

void DialogVerificationCodeField::redraw()
{
    m_field->setErrorText(m_options.errorText ? m_options.errorText : m_error->value);
}
