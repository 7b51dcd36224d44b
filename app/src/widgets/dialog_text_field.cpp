/*
 * Lays out a titled line edit with helper and error lines, and keeps it in step with an external
 * text controller. Controller changes enter through fromController(), user edits and selection
 * changes leave through fromEdit(), which applies the formatters first. Both share the `m_syncing`
 * flag, which stops the signals caused by one direction from starting the other.
 */
#include "widgets/dialog_text_field.h"

#include "common/text_editing_controller.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Counts lines split at newlines, not wrapped ones: a helper text of ten lines shows its first
// eight.
constexpr int kHelperMaxLines = 8;
const QColor kErrorColour = QColor::fromRgba(0xFFD32F2F);

} // namespace

DialogTextField::DialogTextField(Options options, QWidget* parent)
    : QWidget(parent), m_controller(options.controller), m_formatters(std::move(options.inputFormatters))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    if (!options.title.isEmpty()) {
        auto* title = new QLabel(options.title);
        title->setObjectName(QStringLiteral("fieldTitle"));
        column->addWidget(title);
    }
    m_edit = new QLineEdit;
    m_edit->setPlaceholderText(options.hintText);
    m_edit->setInputMethodHints(options.keyboardType);
    // "•" hides the text.
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; padding: 6px; }"));
    // Has to follow the creation of `m_edit`, as setErrorText() below has to follow that of
    // `m_error`.
    setObscureText(options.obscureText);
    if (options.maxLength)
        m_edit->setMaxLength(*options.maxLength);
    if (options.prefixIcon)
        m_edit->addAction(*options.prefixIcon, QLineEdit::LeadingPosition);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_edit, 1);
    if (options.suffixIcon)
        row->addWidget(options.suffixIcon);
    column->addLayout(row);
    if (options.helperText) {
        auto* helper = new QLabel(options.helperText->section(QLatin1Char('\n'), 0, kHelperMaxLines - 1));
        helper->setObjectName(QStringLiteral("fieldHelper"));
        helper->setWordWrap(true);
        column->addWidget(helper);
    }
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("fieldError"));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->setAlignment(Qt::AlignLeft);
    m_error->setContentsMargins(4, 0, 0, 0);
    QFont small = m_error->font();
    small.setPointSizeF(12);
    m_error->setFont(small);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(kErrorColour.name()));
    column->addWidget(m_error);
    setErrorText(options.errorText);

    if (m_controller) {
        // The first copy is made before the signals are connected, so the controller's initial
        // text is taken as it is, without the formatters.
        fromController();
        connect(m_controller, &TextEditingController::changed, this, &DialogTextField::fromController);
    }
    connect(m_edit, &QLineEdit::textEdited, this, &DialogTextField::fromEdit);
    // Unlike textEdited, this signal also fires for changes made by code, which is why fromEdit()
    // needs the flag.
    connect(m_edit, &QLineEdit::selectionChanged, this, &DialogTextField::fromEdit);
}

void DialogTextField::setErrorText(const std::optional<QString>& errorText)
{
    m_error->setText(errorText.value_or(QString()));
    m_error->setVisible(errorText.has_value());
}

void DialogTextField::setObscureText(bool obscure)
{
    m_edit->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
}

// Only the first showing asks for focus, so hiding and showing the field again does not pull it
// away from where the user is. The zero timer waits until the current event is handled, and having
// `m_edit` as its context drops the call if the edit is destroyed first.
void DialogTextField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // Takes the focus when first shown, unless another field of the window has it.
    QTimer::singleShot(0, m_edit, [edit = m_edit] {
        if (!qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            edit->setFocus(Qt::OtherFocusReason);
    });
}

// Does nothing once the controller is gone, since the QPointer is null by then.
void DialogTextField::fromController()
{
    if (m_syncing || !m_controller)
        return;
    m_syncing = true;
    // Equal text is not set again, because setText() would move the cursor to the end and clear
    // the undo history.
    if (m_edit->text() != m_controller->text())
        m_edit->setText(m_controller->text());
    if (m_controller->hasSelection())
        m_edit->setSelection(m_controller->selectionStart(),
                             m_controller->selectionEnd() - m_controller->selectionStart());
    else
        m_edit->deselect();
    m_syncing = false;
}

void DialogTextField::fromEdit()
{
    if (m_syncing || !m_controller)
        return;
    m_syncing = true;
    QString text = m_edit->text();
    for (const InputFormatter& format : m_formatters)
        text = format(text);
    if (text != m_edit->text()) {
        // A shorter result can leave the old cursor position past the end: typing "12a" into a
        // digits-only field gives "12", and the cursor goes from 3 to 2.
        const int cursor = std::min<int>(m_edit->cursorPosition(), text.size());
        m_edit->setText(text);
        m_edit->setCursorPosition(cursor);
    }
    // Without a selection both ends are the cursor position, which gives the controller an empty
    // range there.
    const int start = m_edit->hasSelectedText() ? m_edit->selectionStart() : m_edit->cursorPosition();
    const int end = m_edit->hasSelectedText() ? m_edit->selectionEnd() : m_edit->cursorPosition();
    // Cleared before the controller is told, so that a change signal from setValue() reaches
    // fromController() and the edit takes over what the controller then holds.
    m_syncing = false;
    m_controller->setValue(text, start, end);
}
