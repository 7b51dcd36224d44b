// A code field that reports every change of its trimmed text, handing its owner a way to redraw
// it and the box of its own error.
#pragma once

#include "common/simple_wrapper.h"
#include "widgets/dialog_text_field.h"

#include <QPointer>

#include <memory>

class DialogVerificationCodeField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFocusDelayMs = 50;
    using ErrorBox = SimpleWrapper<std::optional<QString>>;
    using OnChanged = std::function<void(std::function<void()> setState, ErrorBox& error)>;

    struct Options {
        TextEditingController* controller = nullptr; // required; not owned
        QString label;
        std::optional<QString> helperText;
        std::optional<QString> errorText; // the owner's; absent: the field's own error
        OnChanged onChanged;
        Qt::InputMethodHints keyboardType = Qt::ImhNone;
        QList<DialogTextField::InputFormatter> inputFormatters;
    };

    explicit DialogVerificationCodeField(Options options, QWidget* parent = nullptr);

    DialogTextField* field() const { return m_field; }
    const std::optional<QString>& ownError() const { return m_error->value; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onControllerChanged();
    void redraw();

    Options m_options;
    DialogTextField* m_field = nullptr; // owned by this widget
    std::shared_ptr<ErrorBox> m_error = std::make_shared<ErrorBox>(std::nullopt);
    QString m_lastText;
    bool m_shown = false;
};
