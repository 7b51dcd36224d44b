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
#include <QPainter>
#include <QRadioButton>
#include <QStaticText>
#include <QStyle>
#include <QTimer>

namespace toolbar {

namespace {

constexpr int kSubmenuHoverDelayMs = 150;

// A label made by textView, which only that builder updates. Its text is laid out once, not at
// every paint as a label does: shaping it costs more than the rest of a menu's paint.
class TextView : public QLabel {
public:
    explicit TextView(const QString& text) : QLabel(text)
    {
        setTextFormat(Qt::PlainText);
        m_layout.setTextFormat(Qt::PlainText);
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange)
            m_layout.setText(QString());
        QLabel::changeEvent(event);
    }
    void paintEvent(QPaintEvent* event) override
    {
        if (wordWrap() || indent() >= 0 || frameWidth() > 0) {
            QLabel::paintEvent(event); // settings this label never takes
            return;
        }
        if (text().isEmpty())
            return;
        if (m_layout.text() != text()) {
            m_layout.setText(text());
            m_layout.prepare(QTransform(), font());
        }
        const QRect box = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
        const QSizeF size = m_layout.size();
        qreal x = box.left();
        if (align & Qt::AlignRight)
            x = box.left() + box.width() - size.width();
        else if (align & Qt::AlignHCenter)
            x = box.left() + (box.width() - size.width()) / 2;
        qreal y = box.top() + (box.height() - size.height()) / 2;
        if (align & Qt::AlignTop)
            y = box.top();
        else if (align & Qt::AlignBottom)
            y = box.top() + box.height() - size.height();
        const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                           : isActiveWindow() ? QPalette::Active
                                                              : QPalette::Inactive;
        QPainter painter(this);
        painter.setPen(palette().color(group, foregroundRole()));
        painter.drawStaticText(QPointF(x, y), m_layout);
    }

private:
    QStaticText m_layout;
};

enum class Mark { none, check, radio };

// The label row of an entry: an optional mark, the label, the trailing control. Kept by an open
// menu built anew while the kind of mark stays and the builders can update what it shows.
class EntryRow : public QWidget {
public:
    EntryRow(Mark mark, bool checked, const ViewBuilder& child, const ViewBuilder& trailing) : m_kind(mark)
    {
        setProperty("toolbarMenuEntry", true);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        if (mark != Mark::none) {
            if (mark == Mark::check) {
                m_mark = new QCheckBox;
            } else {
                m_mark = new QRadioButton;
                m_mark->setAutoExclusive(false);
            }
            m_mark->setChecked(checked);
            m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_mark->setFocusPolicy(Qt::NoFocus);
            layout->addWidget(m_mark);
        }
        if (child) {
            m_child = child();
            layout->addWidget(m_child);
        }
        layout->addStretch(1);
        if (trailing) {
            m_trailing = trailing();
            layout->addWidget(m_trailing);
        }
        setMinimumSize(64, 32);
    }

    // False when this row cannot show these (the row is then made anew).
    bool refresh(Mark mark, bool checked, const ViewBuilder& child, const ViewBuilder& trailing)
    {
        if (mark != m_kind || !refreshed(m_child, child) || !refreshed(m_trailing, trailing))
            return false;
        if (m_mark)
            m_mark->setChecked(checked);
        return true;
    }

private:
    static bool refreshed(QWidget* shown, const ViewBuilder& builder)
    {
        if (!shown || !builder)
            return !shown && !builder;
        return builder.update && builder.update(shown);
    }

    Mark m_kind;
    QAbstractButton* m_mark = nullptr; // owned (child)
    QWidget* m_child = nullptr;        // owned (child)
    QWidget* m_trailing = nullptr;     // owned (child)
};

PopupMenuItem item(bool enabled, std::function<void()> onTap, bool closesMenu = true)
{
    PopupMenuItem entry;
    entry.enabled = enabled;
    entry.height = 32;
    entry.onTap = enabled ? std::move(onTap) : std::function<void()>();
    entry.closesMenu = closesMenu;
    return entry;
}

// An entry whose row is made when the menu needs it and updated in place after.
PopupMenuItem entryItem(Mark mark, bool checked, ViewBuilder child, ViewBuilder trailing, bool enabled,
                        std::function<void()> onTap, bool closesMenu = true)
{
    PopupMenuItem entry = item(enabled, std::move(onTap), closesMenu);
    entry.build = [mark, checked, child, trailing]() -> QWidget* {
        return new EntryRow(mark, checked, child, trailing);
    };
    entry.update = [mark, checked, child = std::move(child), trailing = std::move(trailing)](QWidget* shown) {
        auto* row = dynamic_cast<EntryRow*>(shown);
        return row && row->refresh(mark, checked, child, trailing);
    };
    return entry;
}

// Watches the hovers over its entry (its parent).
class PointerTrack : public QObject {
public:
    explicit PointerTrack(QWidget* entry) : QObject(entry)
    {
        entry->setAttribute(Qt::WA_Hover);
        entry->installEventFilter(this);
    }
    void aim(std::weak_ptr<FFI> ffi, QPointer<QWidget> remoteWindow)
    {
        m_ffi = std::move(ffi);
        m_remoteWindow = std::move(remoteWindow);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverEnter) {
            const auto* hover = static_cast<QHoverEvent*>(event);
            const QPointF global = static_cast<QWidget*>(watched)->mapToGlobal(hover->position());
            const auto ffi = m_ffi.lock();
            if (ffi)
                ffi->inputModel().lastPointerPos =
                    m_remoteWindow ? m_remoteWindow->mapFromGlobal(global) : global;
        }
        return false;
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
    return ViewBuilder([text]() -> QWidget* { return new TextView(text); },
                       [text](QWidget* shown) {
                           auto* label = dynamic_cast<TextView*>(shown);
                           if (label)
                               label->setText(text);
                           return label != nullptr;
                       });
}

void menuDismissCallback(const std::weak_ptr<FFI>& ffi)
{
    if (const auto session = ffi.lock())
        session->inputModel().refreshMousePos();
}

QWidget* buildPointerTrackWidget(QWidget* entry, std::weak_ptr<FFI> ffi, QPointer<QWidget> remoteWindow)
{
    PointerTrack* track = nullptr;
    for (QObject* child : entry->children()) {
        if ((track = dynamic_cast<PointerTrack*>(child)))
            break;
    }
    if (!track)
        track = new PointerTrack(entry);
    track->aim(std::move(ffi), std::move(remoteWindow));
    return entry;
}

void trackPointer(QList<PopupMenuEntry>& entries, const std::weak_ptr<FFI>& ffi,
                  const QPointer<QWidget>& remoteWindow)
{
    for (PopupMenuEntry& entry : entries) {
        auto* shown = std::get_if<PopupMenuItem>(&entry);
        if (!shown)
            continue;
        if (shown->child)
            buildPointerTrackWidget(shown->child, ffi, remoteWindow);
        if (shown->build) {
            shown->build = [build = std::move(shown->build), ffi, remoteWindow]() -> QWidget* {
                QWidget* made = build();
                return made ? buildPointerTrackWidget(made, ffi, remoteWindow) : nullptr;
            };
        }
        if (shown->update) {
            shown->update = [update = std::move(shown->update), ffi, remoteWindow](QWidget* current) {
                if (!update(current))
                    return false;
                buildPointerTrackWidget(current, ffi, remoteWindow);
                return true;
            };
        }
    }
}

PopupMenuEntry MenuButton::build() const
{
    const auto pressed = onPressed;
    const auto session = ffi;
    return entryItem(Mark::none, false, child, trailingIcon, bool(onPressed), [pressed, session] {
        menuDismissCallback(session);
        pressed();
    });
}

PopupMenuEntry CkbMenuButton::build() const
{
    const auto changed = onChanged;
    const auto session = ffi;
    const bool next = !value;
    return entryItem(Mark::check, value, child, {}, bool(onChanged), [changed, session, next] {
        menuDismissCallback(session);
        changed(next);
    });
}

PopupMenuEntry RdoMenuButton::build() const
{
    const auto changed = onChanged;
    const auto session = ffi;
    const QString chosen = value;
    const bool closes = closeOnActivate;
    return entryItem(
        Mark::radio, value == groupValue, child, {}, bool(onChanged),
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
        trackPointer(entries, session, remote);
        return entries;
    });
    PopupMenuItem entry = item(
        true,
        [guard] {
            if (guard)
                guard->open();
        },
        false);
    entry.child = row;
    return entry;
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
