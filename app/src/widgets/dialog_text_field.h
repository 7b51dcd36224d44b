// The labelled text field of dialogs, with its hint, helper and an error line under it.
#pragma once

#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class TextEditingController;

class DialogTextField : public QWidget {
    Q_OBJECT
public:
    // Applied to the whole text after every edit (a filter such as "digits only").
    using InputFormatter = std::function<QString(const QString&)>;

    struct Options {
        QString title; // shown unchanged
        QString hintText;
        bool obscureText = false;
        std::optional<QString> errorText;
        std::optional<QString> helperText;
        std::optional<QIcon> prefixIcon;
        QWidget* suffixIcon = nullptr;               // a button after the text; the field takes ownership
        TextEditingController* controller = nullptr; // required; not owned
        Qt::InputMethodHints keyboardType = Qt::ImhNone;
        QList<InputFormatter> inputFormatters;
        std::optional<int> maxLength;
    };

    explicit DialogTextField(Options options, QWidget* parent = nullptr);

    // The edit is the field's focus.
    QLineEdit* edit() const { return m_edit; }
    // The error line; null when there is no error.
    QLabel* errorLine() const { return m_error; }
    void setErrorText(const std::optional<QString>& errorText);
    void setObscureText(bool obscure);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fromController();
    void fromEdit();

    QPointer<TextEditingController> m_controller;
    QLineEdit* m_edit = nullptr; // owned by this widget
    QLabel* m_error = nullptr;   // owned by this widget
    QList<InputFormatter> m_formatters;
    bool m_shown = false;
    bool m_syncing = false;
};
