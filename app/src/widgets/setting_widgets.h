// Shared setting controls: cards, option check boxes bound through the settings draft, radio,
// button and indented rows, the drop-down, the countdown button and the edge-thickness slider.
#pragma once

#include "widgets/toolbar/toolbar_theme.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class DeferredRunner;
class DialogServices;
class MyTheme;
class OverlayDialogManager;
class PeerCoreCalls;
class SettingsOptions;

// What the controls use of their window: translation, the theme (may be null: default colours) and,
// for option check boxes, the settings draft. All outlive the controls.
struct SettingsContext {
    DialogServices& services;
    SettingsOptions* options = nullptr;
    const MyTheme* theme = nullptr;
};

namespace setting {

// Greys a label when disabled.
void styleLabel(QLabel* label, const SettingsContext& context, bool enabled);

// The translated title in large type and the rows under it.
QWidget* Card(const SettingsContext& context, const QString& title, const QList<QWidget*>& children);

// One truth-valued option, read and staged through the draft.
class OptionCheckBox : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void(bool)> update; // with the value read back after a change
        bool reverse = false;             // shows the opposite of the option
        bool enabled = true;
        std::optional<bool> fakeValue; // shown instead of the option; disables the control
        bool isServer = true;
        std::function<bool()> optGetter;                       // the live value; staged values win
        std::function<QCoro::Task<>(QString, bool)> optSetter; // instead of the draft's setter
    };

    OptionCheckBox(const SettingsContext& context, const QString& label, QString key, Options options,
                   QWidget* parent = nullptr);

    QCheckBox* checkBox() const { return m_box; }
    QLabel* label() const { return m_label; }
    bool interactive() const { return m_enabled && !m_fixed; }
    // As a click on the box or the row.
    void toggle();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool readOption() const;
    void show(bool optionValue);
    QCoro::Task<> change(bool displayed);

    SettingsContext m_context;
    QString m_key;
    Options m_options;
    bool m_enabled;
    bool m_fixed;
    QCheckBox* m_box;
    QLabel* m_label;
};

// A radio followed by the translated label; disabled and greyed without `onChanged`.
template <typename T>
QWidget* Radio(const SettingsContext& context, const T& value, const T& groupValue, const QString& label,
               std::function<void(const T&)> onChanged);

// A button with the translated label; `tip` is translated too; `style` is a style sheet over it.
QPushButton* Button(const SettingsContext& context, const QString& label, std::function<void()> action,
                    bool enabled = true, const QString& style = {}, const QString& tip = {});

// Indented one level: the translated label and ": ", then `child`.
QWidget* SubLabeledWidget(const SettingsContext& context, const QString& label, QWidget* child, bool enabled);

// Indented one level: "Set permanent password", opening the permanent-password dialog.
QPushButton* SubButton(const SettingsContext& context, OverlayDialogManager& dialogs, PeerCoreCalls& core,
                       bool enabled);

// Disables itself for `seconds` after a click, showing the seconds left ("5 s" … "0 s"); ticks on
// `clock` (the window's), cancelled when the button goes.
class CountDownButton : public QPushButton {
    Q_OBJECT
public:
    CountDownButton(const SettingsContext& context, const QString& text, int seconds,
                    std::function<void()> onPressed, DeferredRunner& clock, QWidget* parent = nullptr);
    ~CountDownButton() override;

    bool counting() const { return m_counting; }

private:
    void press();
    void tick();
    void refresh();

    QString m_text;
    int m_seconds;
    std::function<void()> m_onPressed;
    DeferredRunner& m_clock;
    bool m_counting = false;
    int m_left = 0;
    int m_timer = 0; // the pending tick's handle, 0 for none
};

} // namespace setting

// A drop-down that shows `values` and reports the key of a choice: the key at the first entry equal to
// the chosen value. A choice equal to the shown value reports nothing. Disabled: it cannot be opened.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    ComboBox(QStringList keys, QStringList values, const QString& initialKey,
             std::function<void(const QString& key)> onChanged, bool enabled = true,
             QWidget* parent = nullptr);

    QString shownValue() const { return m_shown; }
    // As a user's choice of the entry at `index`.
    void choose(int index);

private:
    QStringList m_keys;
    QStringList m_values;
    QString m_shown;
    std::function<void(const QString&)> m_onChanged;
};

// The edge-scroll edge thickness: 20 to 150 whole pixels, its thumb showing "<n>px", which assistive
// technology reads too.
class EdgeThicknessControl : public QSlider {
    Q_OBJECT
public:
    static constexpr int kMin = 20;
    static constexpr int kMax = 150;

    // `primary` is the colour scheme's primary colour; none: the theme's.
    EdgeThicknessControl(double value, std::function<void(double)> onChanged,
                         std::optional<QColor> primary = std::nullopt, QWidget* parent = nullptr);

    QString valueText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF track() const;
    void followPointer(double x);

    RectValueThumbShape m_thumb{double(kMin), double(kMax), QStringLiteral("px"), {}};
    std::optional<QColor> m_primary;
};

// Definitions of the templates.
namespace setting {

QWidget* radioRow(const SettingsContext& context, bool selected, const QString& label,
                  std::function<void()> onClick);

template <typename T>
QWidget* Radio(const SettingsContext& context, const T& value, const T& groupValue, const QString& label,
               std::function<void(const T&)> onChanged)
{
    std::function<void()> click;
    if (onChanged)
        click = [onChanged, value] { onChanged(value); };
    return radioRow(context, value == groupValue, label, std::move(click));
}

} // namespace setting
