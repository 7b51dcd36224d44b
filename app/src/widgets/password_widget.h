// A password field with a lock before it and an eye button that shows or hides the text.
#pragma once

#include <QWidget>

#include <optional>

class DialogServices;
class DialogTextField;
class QToolButton;
class TextEditingController;

class PasswordWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFocusDelayMs = 50;

    struct Options {
        TextEditingController* controller = nullptr; // required; not owned
        bool autoFocus = false;                      // take the focus 50 ms after first shown
        std::optional<QString> hintText;             // translation key; default "Enter your password"
        std::optional<QString> errorText;
        std::optional<QString> title; // translation key; default "Password"
    };

    PasswordWidget(DialogServices& services, Options options, QWidget* parent = nullptr);

    bool passwordVisible() const { return m_visible; }
    DialogTextField* field() const { return m_field; }
    QToolButton* eyeButton() const { return m_eye; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateEye();

    DialogTextField* m_field = nullptr; // owned by this widget
    QToolButton* m_eye = nullptr;       // owned by the field
    bool m_autoFocus;
    bool m_visible = false;
    bool m_shown = false;
};
