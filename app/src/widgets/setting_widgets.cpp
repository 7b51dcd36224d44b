/*
 * Provides the building blocks of the settings pages: cards, option rows, buttons, a combo box and
 * a thickness slider. The option check box shows what the option holds: a click asks for a change,
 * the setter is awaited, and the option is read again before the box moves. Radio rows work
 * likewise, leaving the selection to the caller. The count-down button runs on a shared clock and
 * must cancel its pending tick when destroyed. The slider handles the mouse and painting itself,
 * with one track geometry for both, and has its own accessible text.
 */
#include "widgets/setting_widgets.h"

#include "common/dialog_services.h"
#include "common/lifetime_guard.h"
#include "models/my_theme.h"
#include "models/settings_draft_native.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "widgets/set_password_dialog.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kIndent = 32; // one level below the option a row belongs to

// The layout makes the new row the parent of `content`, so the caller has just the returned row to
// place and own.
QWidget* indented(QWidget* content)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kIndent, 0, 0, 0);
    layout->addWidget(content, 1);
    return row;
}

// A row that reports a click anywhere on it.
class ClickRow : public QWidget {
public:
    explicit ClickRow(std::function<void()> onClick) : m_onClick(std::move(onClick)) {}
    // Shared by the row's own mouse handling and the radio button inside it. An empty handler or a
    // disabled row makes it do nothing.
    void click()
    {
        if (m_onClick && isEnabled())
            m_onClick();
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QWidget::mouseReleaseEvent(event);
        // The release must fall inside the row, so a press can be called off by dragging away
        // before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            click();
    }

private:
    std::function<void()> m_onClick;
};

// Reads the slider's value as its thumb shows it.
class EdgeThicknessAccessible : public QAccessibleWidget {
public:
    explicit EdgeThicknessAccessible(EdgeThicknessControl* control)
        : QAccessibleWidget(control, QAccessible::Slider)
    {
    }
    // Only the value is replaced; name, description and the rest come from Qt's own widget
    // support.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return static_cast<EdgeThicknessControl*>(widget())->valueText();
        return QAccessibleWidget::text(t);
    }
};

// The class name is compared before the cast. For other objects it returns null, which lets Qt go
// on to its other factories.
QAccessibleInterface* edgeThicknessFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("EdgeThicknessControl") && object && object->isWidgetType())
        return new EdgeThicknessAccessible(static_cast<EdgeThicknessControl*>(object));
    return nullptr;
}

} // namespace

namespace setting {

// Without a theme, disabled text falls back to grey #999999 and enabled text gets no colour. The
// colour is written with its alpha, and an empty style sheet clears a grey set earlier.
void styleLabel(QLabel* label, const SettingsContext& context, bool enabled)
{
    const std::optional<QColor> grey =
        context.theme ? context.theme->disabledTextColor(enabled)
                      : (enabled ? std::nullopt : std::optional<QColor>(QColor(0x99, 0x99, 0x99)));
    label->setStyleSheet(grey ? QStringLiteral("color: %1;").arg(grey->name(QColor::HexArgb)) : QString());
}

// Null children are skipped, so callers can leave a place empty for a row that does not apply. The
// others become children of the card.
QWidget* Card(const SettingsContext& context, const QString& title, const QList<QWidget*>& children)
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("settingCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(4);
    auto* heading = new QLabel(context.services.translate(title), card);
    heading->setObjectName(QStringLiteral("settingCardTitle"));
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setPixelSize(20);
    heading->setFont(font);
    column->addWidget(heading);
    for (QWidget* child : children)
        if (child)
            column->addWidget(child);
    return card;
}

// A fake value makes the row for display only, whatever `enabled` says. The initialisers read
// `m_options` and `m_key`, not the parameters, which have been moved from by then. Whether the
// option is fixed is determined once, at construction.
OptionCheckBox::OptionCheckBox(const SettingsContext& context, const QString& label, QString key,
                               Options options, QWidget* parent)
    : QWidget(parent), m_context(context), m_key(std::move(key)), m_options(std::move(options)),
      m_enabled(m_options.enabled && !m_options.fakeValue),
      m_fixed(context.options && context.options->isOptionFixed(m_key))
{
    setObjectName(m_key);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_box = new QCheckBox(this);
    m_box->setObjectName(QStringLiteral("optionCheckBox"));
    m_box->setEnabled(m_enabled);
    row->addWidget(m_box);
    m_label = new QLabel(context.services.translate(label), this);
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(m_label, 1);
    styleLabel(m_label, context, m_enabled);
    // A fake value is shown as given; unlike a stored value it is not turned round by `reverse`.
    if (m_options.fakeValue)
        m_box->setChecked(*m_options.fakeValue);
    else
        show(readOption());
    // The box shows only what the option holds: a click asks for the change.
    connect(m_box, &QCheckBox::clicked, this, [this] {
        // Qt has already flipped the box when clicked arrives. Flipping it back restores the old
        // state, from which toggle() works out the new one; setChecked does not emit clicked, so
        // this does not repeat.
        m_box->setChecked(!m_box->isChecked());
        toggle();
    });
}

// Without an options store the getter alone decides, and without a getter the value is false. With
// a store, the getter is passed on to it as the fallback.
bool OptionCheckBox::readOption() const
{
    if (!m_context.options)
        return m_options.optGetter && m_options.optGetter();
    return m_context.options->getBoolWithFallback(m_key, m_options.isServer, m_options.optGetter);
}

void OptionCheckBox::show(bool optionValue)
{
    m_box->setChecked(m_options.reverse ? !optionValue : optionValue);
}

void OptionCheckBox::toggle()
{
    if (!interactive())
        return;
    // Passes the state the box should show, not the option's value; change() does the conversion.
    runDetached(change(!m_box->isChecked()), QStringLiteral("Failed to change the option:"));
}

void OptionCheckBox::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        toggle();
}

// With `reverse`, asking for a ticked box stores false. A custom setter takes precedence over the
// store; with neither, nothing is written and the old value is read back.
QCoro::Task<> OptionCheckBox::change(bool displayed)
{
    const bool value = m_options.reverse ? !displayed : displayed;
    LifetimeGuard guard(this);
    try {
        if (m_options.optSetter) {
            // The copy lives in the coroutine's frame, so the function being awaited survives even
            // if this widget is destroyed meanwhile.
            const auto setter = m_options.optSetter;
            co_await setter(m_key, value);
        } else if (m_context.options) {
            if (m_options.isServer)
                co_await m_context.options->setServerBool(m_key, value);
            else
                co_await m_context.options->setLocalBool(m_key, value);
        }
    } catch (const TaskCancelled&) {
        // Cancellation is passed on, not logged as a failed change.
        throw;
    } catch (const std::exception& error) {
        // The old value stays.
        qDebug().noquote() << "Option" << m_key << "not changed:" << error.what();
        co_return;
    }
    // The widget may have gone during the wait, so this must come before the members are used
    // again.
    guard.check();
    // The option is read back because it may hold something other than what was asked for.
    // `update` gets the option's value, not the box's reversed one.
    const bool read = readOption();
    show(read);
    if (m_options.update)
        m_options.update(read);
}

// An empty `onClick` makes the row disabled and grey. The selection is fixed for the life of the
// row, so the caller has to build new rows to show another choice.
QWidget* radioRow(const SettingsContext& context, bool selected, const QString& label,
                  std::function<void()> onClick)
{
    auto* row = new ClickRow(onClick);
    row->setObjectName(QStringLiteral("settingRadio"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* radio = new QRadioButton(row);
    radio->setAutoExclusive(false);
    radio->setChecked(selected);
    layout->addWidget(radio);
    auto* text = new QLabel(context.services.translate(label), row);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text, 1);
    styleLabel(text, context, bool(onClick));
    row->setEnabled(bool(onClick));
    // The group decides what is selected; a click reports the choice.
    QObject::connect(radio, &QRadioButton::clicked, row, [radio, selected, row] {
        // With auto-exclusion off, a click on a ticked radio would untick it. Setting it back
        // keeps the display true until the caller acts on the report.
        radio->setChecked(selected);
        row->click();
    });
    return row;
}

// The label and the tip are translated, the style sheet is used as it is. An empty action gives a
// button that does nothing.
QPushButton* Button(const SettingsContext& context, const QString& label, std::function<void()> action,
                    bool enabled, const QString& style, const QString& tip)
{
    auto* button = new QPushButton(context.services.translate(label));
    button->setObjectName(QStringLiteral("settingButton"));
    button->setEnabled(enabled);
    button->setCursor(Qt::PointingHandCursor);
    if (!style.isEmpty())
        button->setStyleSheet(style);
    if (!tip.isEmpty())
        button->setToolTip(context.services.translate(tip));
    QObject::connect(button, &QPushButton::clicked, button, [action, button] {
        if (action && button->isEnabled())
            action();
    });
    return button;
}

// `enabled` only greys the label; the child keeps the state its maker gave it. A null child leaves
// the label on its own.
QWidget* SubLabeledWidget(const SettingsContext& context, const QString& label, QWidget* child, bool enabled)
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(context.services.translate(label) + QStringLiteral(": "), content);
    text->setTextFormat(Qt::PlainText);
    styleLabel(text, context, enabled);
    row->addWidget(text);
    if (child)
        row->addWidget(child);
    row->addStretch(1);
    return indented(content);
}

// The click handler keeps plain pointers to the dialogs and the core, so both must outlive the
// button.
QPushButton* SubButton(const SettingsContext& context, OverlayDialogManager& dialogs, PeerCoreCalls& core,
                       bool enabled)
{
    OverlayDialogManager* manager = &dialogs;
    PeerCoreCalls* calls = &core;
    QPushButton* button = Button(
        context, QStringLiteral("Set permanent password"),
        [manager, calls] {
            runDetached(setPasswordDialog(*manager, *calls), QStringLiteral("setPasswordDialog failed:"));
        },
        enabled);
    button->setObjectName(QStringLiteral("setPermanentPassword"));
    button->setContentsMargins(kIndent, 0, 0, 0);
    button->setStyleSheet(QStringLiteral("QPushButton { margin-left: %1px; }").arg(kIndent));
    return button;
}

// `seconds` is the number a press starts from. The clock is held by reference and must outlive the
// button, whose destructor still uses it.
CountDownButton::CountDownButton(const SettingsContext& context, const QString& text, int seconds,
                                 std::function<void()> onPressed, DeferredRunner& clock, QWidget* parent)
    : QPushButton(parent), m_text(context.services.translate(text)), m_seconds(seconds),
      m_onPressed(std::move(onPressed)), m_clock(clock)
{
    setObjectName(QStringLiteral("countDownButton"));
    connect(this, &QPushButton::clicked, this, &CountDownButton::press);
    refresh();
}

// The pending tick holds a plain pointer to this button, so it must not fire after the button is
// gone.
CountDownButton::~CountDownButton()
{
    if (m_timer)
        m_clock.cancel(m_timer);
}

// The action runs first, then the count begins; a press during the count is ignored. With 3
// seconds the labels run 3 s, 2 s, 1 s, 0 s, and the fourth tick brings the text back.
void CountDownButton::press()
{
    if (m_counting)
        return;
    if (m_onPressed)
        m_onPressed();
    m_counting = true;
    m_left = m_seconds;
    m_timer = m_clock.schedule(std::chrono::seconds(1), [this] { tick(); });
    refresh();
}

void CountDownButton::tick()
{
    // This tick has fired, so its number is dropped; otherwise the destructor would try to cancel
    // a timer that is no longer pending.
    m_timer = 0;
    if (m_left > 0) {
        --m_left;
        m_timer = m_clock.schedule(std::chrono::seconds(1), [this] { tick(); });
    } else {
        m_counting = false;
    }
    refresh();
}

void CountDownButton::refresh()
{
    setEnabled(!m_counting);
    setText(m_counting ? QStringLiteral("%1 s").arg(m_left) : m_text);
}

} // namespace setting

// `keys` and `values` are parallel lists: the values are shown, the keys reported. An unknown
// initial key falls back to the first entry, and empty lists leave nothing shown.
ComboBox::ComboBox(QStringList keys, QStringList values, const QString& initialKey,
                   std::function<void(const QString& key)> onChanged, bool enabled, QWidget* parent)
    : QComboBox(parent), m_keys(std::move(keys)), m_values(std::move(values)),
      m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("comboBox"));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    addItems(m_values);
    const qsizetype initial = m_keys.indexOf(initialKey);
    const int shown = initial >= 0 && initial < m_values.size() ? int(initial) : 0;
    if (!m_values.isEmpty()) {
        setCurrentIndex(shown);
        m_shown = m_values[shown];
    }
    setEnabled(enabled);
    // activated comes from the user's choice only, so the setCurrentIndex calls in this class do
    // not report a change.
    connect(this, &QComboBox::activated, this, &ComboBox::choose);
}

// Works by value, not by index, so equal values count as one entry. With keys a, b, c and values
// X, Y, Y, choosing the third entry selects the second and reports b. Choosing the value already
// shown reports nothing.
void ComboBox::choose(int index)
{
    if (index < 0 || index >= m_values.size())
        return;
    const QString value = m_values[index];
    if (value == m_shown)
        return;
    m_shown = value;
    setCurrentIndex(int(m_values.indexOf(value)));
    const qsizetype first = m_values.indexOf(value);
    if (m_onChanged && first >= 0 && first < m_keys.size())
        m_onChanged(m_keys[first]);
}

EdgeThicknessControl::EdgeThicknessControl(double value, std::function<void(double)> onChanged,
                                           std::optional<QColor> primary, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_primary(primary)
{
    // A function-local static runs its initialiser once, so the factory is installed by the first
    // control and not again by later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(edgeThicknessFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("edgeThicknessControl"));
    // Must come before setValue, which would otherwise clamp to the slider's default range.
    setRange(kMin, kMax); // 130 divisions of one pixel
    setSingleStep(1);
    setPageStep(1);
    setValue(int(std::lround(value)));
    setMouseTracking(true);
    // Connected after the first setValue, so the initial value is not reported as a change.
    connect(this, &QSlider::valueChanged, this, [this, onChanged](int changed) {
        setAccessibleDescription(valueText());
        update();
        if (onChanged)
            onChanged(double(changed));
    });
    setAccessibleDescription(valueText());
}

// The thumb formats the value from its position as a fraction, 0 at kMin and 1 at kMax, so the
// accessible text and the painted thumb agree.
QString EdgeThicknessControl::valueText() const
{
    return m_thumb.text(double(value() - kMin) / double(kMax - kMin));
}

QSize EdgeThicknessControl::sizeHint() const
{
    return {QSlider::sizeHint().width(), int(RectValueThumbShape::height) + 8};
}

// Inset by half a thumb on each side, so the thumb stays within the widget at both ends. The
// minimum width of 1 keeps followPointer() from dividing by zero in a very narrow widget.
QRectF EdgeThicknessControl::track() const
{
    const double half = RectValueThumbShape::width / 2;
    return QRectF(half, height() / 2.0 - 2, std::max(1.0, width() - 2 * half), 4);
}

// The left button makes the thumb jump straight to the pointer and starts a drag, in place of Qt's
// page steps. Other buttons go to the base class.
void EdgeThicknessControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return QSlider::mousePressEvent(event);
    setSliderDown(true);
    followPointer(event->position().x());
}

void EdgeThicknessControl::mouseMoveEvent(QMouseEvent* event)
{
    if (isSliderDown())
        followPointer(event->position().x());
    // Repaints on moves without a drag too, so the hover circle can appear; mouse tracking
    // delivers those moves.
    update();
}

void EdgeThicknessControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (isSliderDown()) {
        followPointer(event->position().x());
        setSliderDown(false);
    }
}

// Turns a position into the nearest whole step. With a track from 20 to 220 and 130 steps, x = 120
// gives t = 0.5 and the value kMin + 65; positions beyond either end are clamped to it.
void EdgeThicknessControl::followPointer(double x)
{
    const QRectF bar = track();
    const double t = std::clamp((x - bar.left()) / bar.width(), 0.0, 1.0);
    setValue(kMin + int(std::lround(t * (kMax - kMin))));
}

// Paints back to front: the faint full track, the solid part up to the value, the hover circle,
// then the thumb on top. The thumb's x comes from the same track that followPointer() uses, so it
// sits under the pointer during a drag.
void EdgeThicknessControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = m_primary.value_or(ToolbarTheme::themeOf(this).primary);
    const QRectF bar = track();
    const double left = bar.left();
    const double right = bar.right();
    const double t = double(value() - kMin) / double(kMax - kMin);
    const double x = left + t * (right - left);
    const double y = height() / 2.0;
    QColor inactive = primary;
    inactive.setAlphaF(0.24f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(inactive);
    painter.drawRoundedRect(QRectF(left, y - 2, right - left, 4), 2, 2);
    painter.setBrush(primary);
    painter.drawRoundedRect(QRectF(left, y - 2, x - left, 4), 2, 2);
    if (underMouse()) {
        QColor hover = primary;
        hover.setAlphaF(0.1f);
        painter.setBrush(hover);
        painter.drawEllipse(QPointF(x, y), RectValueThumbShape::height, RectValueThumbShape::height);
    }
    m_thumb.paint(painter, QPointF(x, y), t, isEnabled() ? 1.0 : 0.0, primary, primary.darker(150));
}
