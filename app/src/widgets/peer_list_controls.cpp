/*
 * Builds a search field and two radio-button menus whose state lives in the shared settings object
 * rather than in the widgets. The search field writes the settings as the user types. The two
 * menus are created anew on every press, tick the entry that matches the current setting, and on a
 * choice set the in-memory value first and then store it through the core in a detached task. The
 * menus delete themselves on closing, so nothing may keep a plain pointer to one beyond that.
 */
#include "widgets/peer_list_controls.h"

#include "common/app_assets.h"
#include "common/svg_color.h"
#include "models/peer_core_calls.h"
#include "models/peer_sort.h"
#include "models/peer_view_settings.h"
#include "utils/detached_task.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

StayOpenPopup::StayOpenPopup(QWidget* parent) : QFrame(parent, Qt::Popup)
{
    // Closing destroys the popup together with its entries and any button group parented to it, so
    // each opening needs a new instance.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(2);
}

void StayOpenPopup::addWidget(QWidget* entry)
{
    // The layout reparents the entry to the popup, which is why callers may create entries without
    // a parent.
    layout()->addWidget(entry);
}

void StayOpenPopup::open(QPoint globalPos, int lifetimeMs)
{
    // Entries have to be added before this call, because the size is computed from them here,
    // ahead of showing.
    adjustSize();
    move(globalPos);
    show();
    // With the popup as the timer's context, a popup closed and deleted earlier by the user takes
    // the pending call with it.
    QTimer::singleShot(lifetimeMs, this, &QWidget::close);
}

QToolButton* peerActionButton(const QString& iconAsset, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The tint is taken from the palette once, at creation; a later palette change does not redraw
    // this icon.
    button->setIcon(QIcon(renderSvg(assetPath(iconAsset), QSize(18, 18),
                                    SvgColorFilter{button->palette().color(QPalette::ButtonText)})));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tooltip);
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 4px; border: none; border-radius: 6px; }"
                                         "QToolButton:hover { background: palette(window); }"));
    return button;
}

QString peerUiTypeLabel(int index)
{
    static const char* const labels[] = {"Big tiles", "Small tiles", "List"};
    // Out-of-range indexes are clamped, so -1 gives "Big tiles" and 7 gives "List". The result is
    // an untranslated key that the caller passes to translate().
    return QString::fromLatin1(labels[std::clamp(index, 0, 2)]);
}

QString peerUiTypeIcon(int index)
{
    static const char* const icons[] = {"grid_view", "view_agenda", "view_list"};
    // Uses the same order and clamping as the labels; index 1 gives
    // assets/icons/peers/view_agenda.svg.
    return QStringLiteral("assets/icons/peers/%1.svg").arg(QLatin1String(icons[std::clamp(index, 0, 2)]));
}

// ---- PeerSearchBar

PeerSearchBar::PeerSearchBar(PeerPageServices& services, QWidget* parent)
    : QWidget(parent), m_services(services)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    const auto tr = [this](const char* key) { return m_services.core.translate(QString::fromLatin1(key)); };
    m_open = peerActionButton(QStringLiteral("assets/icons/peers/search.svg"), tr("Search"), this);
    m_open->setObjectName(QStringLiteral("searchOpen"));
    row->addWidget(m_open);
    m_box = new QWidget(this);
    m_box->setFixedWidth(140);
    auto* inner = new QHBoxLayout(m_box);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(2);
    auto* icon = new QLabel(m_box);
    icon->setPixmap(renderSvg(assetPath(QStringLiteral("assets/icons/peers/search.svg")), QSize(16, 16)));
    inner->addWidget(icon);
    m_field = new QLineEdit(m_box);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setFrame(false);
    QFont font = m_field->font();
    font.setPixelSize(14);
    m_field->setFont(font);
    m_field->setText(m_services.settings.peerSearchText.value());
    m_field->setPlaceholderText(tr("Search ID"));
    // Focus changes of the field are handled in eventFilter(), which spares a QLineEdit subclass.
    m_field->installEventFilter(this);
    inner->addWidget(m_field, 1);
    m_close = peerActionButton(QStringLiteral("assets/icons/close.svg"), tr("Close"), m_box);
    m_close->setObjectName(QStringLiteral("searchClose"));
    inner->addWidget(m_close);
    row->addWidget(m_box);
    // Matches the initial m_expanded of false: the bar starts as the search button alone.
    m_box->hide();

    connect(m_open, &QToolButton::clicked, this, [this] { setExpanded(true); });
    // textEdited fires for the user's edits only, not for setText() or clear(), so changes made by
    // code have to update the setting themselves.
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_services.settings.peerSearchText.set(text); });
    connect(m_close, &QToolButton::clicked, this, [this] {
        // clear() does not emit textEdited, hence the explicit reset of the setting on the next
        // line; without it the list settings would keep the old search text while the field is
        // empty.
        m_field->clear();
        m_services.settings.peerSearchText.set(QString());
        setExpanded(false);
    });
}

void PeerSearchBar::setExpanded(bool expanded)
{
    // Button and box are shown in turn, never together. Focusing the field on expansion also runs
    // the focus branch of eventFilter().
    m_expanded = expanded;
    m_open->setVisible(!expanded);
    m_box->setVisible(expanded);
    if (expanded)
        m_field->setFocus();
}

bool PeerSearchBar::eventFilter(QObject* watched, QEvent* event)
{
    // The hint is blank while the field has focus and returns when focus leaves; both changes
    // select the whole text.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool focused = event->type() == QEvent::FocusIn;
        m_field->setPlaceholderText(focused ? QString()
                                            : m_services.core.translate(QStringLiteral("Search ID")));
        // After Qt's own handling of the click that moved the focus.
        QTimer::singleShot(0, m_field, [field = m_field] { field->selectAll(); });
    }
    // The base implementation returns false, so the field still processes the focus event itself.
    return QWidget::eventFilter(watched, event);
}

// ---- PeerViewDropdown

PeerViewDropdown::PeerViewDropdown(PeerPageServices& services, QWidget* parent)
    : QToolButton(parent), m_services(services)
{
    setObjectName(QStringLiteral("viewDropdown"));
    setAutoRaise(true);
    setIconSize(QSize(18, 18));
    setToolTip(m_services.core.translate(QStringLiteral("Change view")));
    refreshIcon();
    // The settings' listener can outlast this button. The weak pointer expires when m_alive is
    // destroyed with the button, and the callback then skips the captured `this`.
    const std::weak_ptr<bool> alive = m_alive;
    m_services.settings.peerCardUiType.listen([this, alive](const PeerUiType&) {
        if (!alive.expired())
            refreshIcon();
    });
    // Reacts to the press, not the release, so the menu appears at the pointer as soon as the
    // button goes down.
    connect(this, &QToolButton::pressed, this, [this] { openMenu(QCursor::pos()); });
}

void PeerViewDropdown::refreshIcon()
{
    setIcon(QIcon(renderSvg(assetPath(peerUiTypeIcon(int(m_services.settings.peerCardUiType.value()))),
                            QSize(18, 18), SvgColorFilter{palette().color(QPalette::ButtonText)})));
}

QWidget* PeerViewDropdown::openMenu(QPoint globalPos)
{
    auto* popup = new StayOpenPopup(this);
    popup->setObjectName(QStringLiteral("viewMenu"));
    auto* heading = new QLabel(m_services.core.translate(QStringLiteral("Change view")));
    heading->setEnabled(false);
    popup->addWidget(heading);
    // Read at each opening; a fixed option still shows the current layout ticked, but no entry can
    // be clicked.
    const bool fixed = m_services.core.isOptionFixed(QString::fromLatin1(PeerViewSettings::kUiTypeOption));
    auto* group = new QButtonGroup(popup);
    for (int index = 0; index < 3; ++index) {
        auto* entry = new QRadioButton;
        entry->setObjectName(QStringLiteral("viewEntry%1").arg(index));
        entry->setMinimumHeight(36);
        entry->setIcon(QIcon(renderSvg(assetPath(peerUiTypeIcon(index)), QSize(18, 18))));
        entry->setToolTip(m_services.core.translate(peerUiTypeLabel(index)));
        entry->setChecked(int(m_services.settings.peerCardUiType.value()) == index);
        entry->setEnabled(!fixed);
        // The button id is the numeric PeerUiType value, cast back on a click, so the loop order
        // must follow the enum as well as the label and icon tables.
        group->addButton(entry, index);
        popup->addWidget(entry);
    }
    PeerPageServices* services = &m_services;
    const QPointer<StayOpenPopup> menu(popup);
    // idClicked reports user clicks only; the setChecked() calls above never trigger a write.
    connect(group, &QButtonGroup::idClicked, popup, [services, menu](int index) {
        services->settings.peerCardUiType.set(static_cast<PeerUiType>(index));
        // The lambda captures nothing on purpose: its closure is gone once the handler returns,
        // while parameters are copied into the coroutine frame and survive the suspension.
        // Choosing entry 2 stores "2" and closes the menu after the write.
        auto write = [](PeerPageServices* s, int i, QPointer<StayOpenPopup> m) -> QCoro::Task<> {
            co_await s->core.setLocalFlutterOption(QString::fromLatin1(PeerViewSettings::kUiTypeOption),
                                                   QString::number(i));
            // The popup may have been closed and deleted while the write was pending; the QPointer
            // is null then.
            if (m)
                m->close();
        };
        runDetached(write(services, index, menu), QStringLiteral("writing peer-card-ui-type failed:"));
    });
    popup->open(globalPos);
    return popup;
}

// ---- PeerSortDropdown

PeerSortDropdown::PeerSortDropdown(PeerPageServices& services, QWidget* parent)
    : QToolButton(parent), m_services(services)
{
    setObjectName(QStringLiteral("sortDropdown"));
    setAutoRaise(true);
    setIconSize(QSize(18, 18));
    setIcon(QIcon(renderSvg(assetPath(QStringLiteral("assets/icons/peers/sort.svg")), QSize(18, 18),
                            SvgColorFilter{palette().color(QPalette::ButtonText)})));
    setToolTip(m_services.core.translate(QStringLiteral("Sort by")));
    // An unknown sort key is replaced both in memory and in the stored option before any menu
    // reads it.
    if (!isPeerSortType(m_services.settings.peerSort().value())) {
        m_services.settings.peerSort().set(QStringLiteral("Remote ID"));
        runDetached(m_services.core.setLocalFlutterOption(QString::fromLatin1(PeerViewSettings::kSortOption),
                                                          QStringLiteral("Remote ID")),
                    QStringLiteral("writing peer-sorting failed:"));
    }
    connect(this, &QToolButton::pressed, this, [this] { openMenu(QCursor::pos()); });
}

StayOpenPopup* PeerSortDropdown::openMenu(QPoint globalPos)
{
    auto* popup = new StayOpenPopup(this);
    popup->setObjectName(QStringLiteral("sortMenu"));
    auto* heading = new QLabel(m_services.core.translate(QStringLiteral("Sort by")));
    heading->setEnabled(false);
    popup->addWidget(heading);
    auto* group = new QButtonGroup(popup);
    const QStringList keys = peerSortTypes();
    for (int i = 0; i < keys.size(); ++i) {
        auto* entry = new QRadioButton(m_services.core.translate(keys[i]));
        entry->setObjectName(QStringLiteral("sortEntry%1").arg(i));
        entry->setMinimumHeight(36);
        entry->setChecked(m_services.settings.peerSort().value() == keys[i]);
        // The id is the position in `keys`, which the click handler uses to look the key up again.
        group->addButton(entry, i);
        popup->addWidget(entry);
    }
    PeerPageServices* services = &m_services;
    // `keys` is captured by value, so ids and keys stay matched for the popup's lifetime. Nothing
    // here closes the popup, so several keys can be tried in a row, each one being stored.
    connect(group, &QButtonGroup::idClicked, popup, [services, keys](int index) {
        services->settings.peerSort().set(keys[index]);
        runDetached(services->core.setLocalFlutterOption(QString::fromLatin1(PeerViewSettings::kSortOption),
                                                         keys[index]),
                    QStringLiteral("writing peer-sorting failed:"));
    });
    popup->open(globalPos);
    return popup;
}
