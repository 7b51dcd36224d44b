#include "widgets/toolbar/toolbar_menu_entries.h"

#include "models/ffi.h"
#include "models/input_model.h"
#include "utils/detached_task.h"
#include "widgets/popup_menu_surface.h"
#include "widgets/popup_menu_window.h"
#include "widgets/toolbar/toolbar_theme.h"

#include <QCheckBox>
#include <QCursor>
#include <QDebug>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

namespace toolbar {

namespace {

constexpr int kSubmenuHoverDelayMs = 150;

// The label row of an entry: an optional mark, the label, the trailing control.
QWidget* entryRow(QWidget* mark, const ViewBuilder& child, const ViewBuilder& trailing)
{
    auto* row = new QWidget;
    row->setProperty("toolbarMenuEntry", true);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (mark) {
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        mark->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(mark);
    }
    if (child)
        layout->addWidget(child());
    layout->addStretch(1);
    if (trailing)
        layout->addWidget(trailing());
    row->setMinimumSize(64, 32);
    return row;
}

PopupMenuItem item(QWidget* row, bool enabled, std::function<void()> onTap, bool closesMenu = true)
{
    PopupMenuItem entry;
    entry.enabled = enabled;
    entry.height = 32;
    entry.child = row;
    entry.onTap = enabled ? std::move(onTap) : std::function<void()>();
    entry.closesMenu = closesMenu;
    return entry;
}

class PointerTrack : public QWidget {
public:
    PointerTrack(QWidget* entry, std::weak_ptr<FFI> ffi, QPointer<QWidget> remoteWindow)
        : m_ffi(std::move(ffi)), m_remoteWindow(std::move(remoteWindow))
    {
        setAttribute(Qt::WA_Hover);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(entry);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverEnter) {
            const auto* hover = static_cast<QHoverEvent*>(event);
            const QPointF global = mapToGlobal(hover->position());
            const auto ffi = m_ffi.lock();
            if (ffi)
                ffi->inputModel().lastPointerPos =
                    m_remoteWindow ? m_remoteWindow->mapFromGlobal(global) : global;
        }
        return QWidget::event(event);
    }

private:
    std::weak_ptr<FFI> m_ffi;
    QPointer<QWidget> m_remoteWindow;
};

// Opens its nested menu beside itself on a click or after a short hover.
class SubmenuRow : public QWidget {
public:
    SubmenuRow(QString text, std::function<QList<PopupMenuEntry>()> children)
        : m_children(std::move(children))
    {
        setAttribute(Qt::WA_Hover);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(text));
        layout->addStretch(1);
        auto* arrow = new QLabel(QStringLiteral("\u25B8"));
        layout->addWidget(arrow);
        setProperty("toolbarMenuEntry", true);
        setMinimumSize(64, 32);
        m_hover.setSingleShot(true);
        m_hover.setInterval(kSubmenuHoverDelayMs);
        QObject::connect(&m_hover, &QTimer::timeout, this, [this] { open(); });
    }

    void setChildren(std::function<QList<PopupMenuEntry>()> children) { m_children = std::move(children); }

    void open()
    {
        if ((m_open && m_open->isVisible()) || !m_children)
            return;
        auto* menu = new PopupMenuWindow(this, m_children(), std::nullopt);
        menu->setProperty(kRemoteWindowProperty, window()->property(kRemoteWindowProperty));
        m_open = menu;
        menu->installEventFilter(this);
        QWidget* window = this->window();
        const QPoint topRight = mapTo(window, QPoint(width(), 0));
        menu->open(this, RelativeRect{double(topRight.x()), double(topRight.y()), 0, 0});
    }

protected:
    void enterEvent(QEnterEvent*) override { m_hover.start(); }
    void leaveEvent(QEvent*) override { m_hover.stop(); }
    // The chain closes with the nested menu (an activation, a click outside) unless the pointer
    // went back to the menu holding this row.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched == m_open) {
            QWidget* holder = window();
            const bool byKey = m_open->property(PopupMenuWindow::kClosedByKeyProperty).toBool();
            if (holder != this && holder->isVisible() && !byKey &&
                !holder->geometry().contains(QCursor::pos()))
                QTimer::singleShot(0, holder, [holder] { holder->close(); });
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    std::function<QList<PopupMenuEntry>()> m_children;
    QTimer m_hover;
    // A QWidget pointer: the menu's own destruction sends this filter events once it is no
    // PopupMenuWindow any more, and a pointer of that type would be cast to it.
    QPointer<QWidget> m_open;
};

} // namespace

ViewBuilder textView(QString text)
{
    return [text] {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        return label;
    };
}

void menuDismissCallback(const std::weak_ptr<FFI>& ffi)
{
    if (const auto session = ffi.lock())
        session->inputModel().refreshMousePos();
}

QWidget* buildPointerTrackWidget(QWidget* entry, std::weak_ptr<FFI> ffi, QPointer<QWidget> remoteWindow)
{
    return new PointerTrack(entry, std::move(ffi), std::move(remoteWindow));
}

PopupMenuEntry MenuButton::build() const
{
    const auto pressed = onPressed;
    const auto session = ffi;
    return item(entryRow(nullptr, child, trailingIcon), bool(onPressed), [pressed, session] {
        menuDismissCallback(session);
        pressed();
    });
}

PopupMenuEntry CkbMenuButton::build() const
{
    auto* mark = new QCheckBox;
    mark->setChecked(value);
    const auto changed = onChanged;
    const auto session = ffi;
    const bool next = !value;
    return item(entryRow(mark, child, {}), bool(onChanged), [changed, session, next] {
        menuDismissCallback(session);
        changed(next);
    });
}

PopupMenuEntry RdoMenuButton::build() const
{
    auto* mark = new QRadioButton;
    mark->setChecked(value == groupValue);
    mark->setAutoExclusive(false);
    const auto changed = onChanged;
    const auto session = ffi;
    const QString chosen = value;
    const bool closes = closeOnActivate;
    return item(
        entryRow(mark, child, {}), bool(onChanged),
        [changed, session, chosen, closes] {
            if (closes)
                menuDismissCallback(session);
            changed(chosen);
        },
        closes);
}

PopupMenuEntry SubmenuButton::build() const
{
    const auto children = menuChildren;
    const auto session = ffi;
    auto* row = new SubmenuRow(child, {});
    QPointer<SubmenuRow> guard(row);
    row->setChildren([children, session, guard]() -> QList<PopupMenuEntry> {
        QList<PopupMenuEntry> entries = children ? children() : QList<PopupMenuEntry>();
        // The menu holding the row is a window of its own; its opener named the remote window.
        QPointer<QWidget> remote =
            guard ? guard->window()->property(kRemoteWindowProperty).value<QWidget*>() : nullptr;
        for (PopupMenuEntry& entry : entries) {
            if (auto* shown = std::get_if<PopupMenuItem>(&entry); shown && shown->child)
                shown->child = buildPointerTrackWidget(shown->child, session, remote);
        }
        return entries;
    });
    return item(
        row, true,
        [guard] {
            if (guard)
                guard->open();
        },
        false);
}

struct AsyncMenuGroup::State {
    QString name;
    Read read;
    std::function<void()> changed;
    QList<MenuRecord> records;
    bool reading = false;
    bool applying = false;
    bool alive = true;
};

AsyncMenuGroup::AsyncMenuGroup(QString name, Read read, std::function<void()> changed)
    : m_state(std::make_shared<State>())
{
    m_state->name = std::move(name);
    m_state->read = std::move(read);
    m_state->changed = std::move(changed);
}

AsyncMenuGroup::~AsyncMenuGroup()
{
    m_state->alive = false;
}

const QList<MenuRecord>& AsyncMenuGroup::build()
{
    if (!m_state->reading && !m_state->applying && m_state->read) {
        m_state->reading = true;
        runDetached(run(m_state), QStringLiteral("Failed to read the menu group %1:").arg(m_state->name));
    }
    return m_state->records;
}

const QList<MenuRecord>& AsyncMenuGroup::records() const
{
    return m_state->records;
}

bool AsyncMenuGroup::reading() const
{
    return m_state->reading;
}

QCoro::Task<> AsyncMenuGroup::run(std::shared_ptr<State> state)
{
    QList<MenuRecord> records;
    try {
        const Read read = state->read;
        records = co_await read();
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Failed to read the menu group %1: %2")
                                    .arg(state->name, QString::fromUtf8(error.what()));
        records.clear();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Failed to read the menu group %1").arg(state->name);
        records.clear();
    }
    if (!state->alive)
        co_return;
    state->reading = false;
    state->records = std::move(records);
    state->applying = true;
    if (state->changed)
        state->changed();
    state->applying = false;
}

QList<PopupMenuEntry> menuEntries(const QList<MenuRecord>& records, const std::weak_ptr<FFI>& ffi,
                                  bool radioClosesMenu)
{
    QList<PopupMenuEntry> entries;
    for (const MenuRecord& record : records) {
        if (const auto* text = std::get_if<TTextMenu>(&record)) {
            if (text->divider)
                entries.append(PopupMenuDivider{double(ToolbarTheme::dividerSpaceToAction * 2 + 1)});
            else
                entries.append(MenuButton{text->onPressed, text->trailingIcon, text->child, ffi}.build());
        } else if (const auto* toggle = std::get_if<TToggleMenu>(&record)) {
            entries.append(CkbMenuButton{toggle->value, toggle->onChanged, toggle->child, ffi}.build());
        } else {
            const auto& radio = std::get<TRadioMenu<QString>>(record);
            entries.append(RdoMenuButton{radio.value, radio.groupValue, radio.onChanged, radio.child, ffi,
                                         radioClosesMenu}
                               .build());
        }
    }
    return entries;
}

} // namespace toolbar
