/*
 * Builds the settings page, a tab list beside a stack of pages with a save bar below, and offers
 * static functions that choose the tabs and open the page at one. The selected tab is an
 * Observable and the pager holds an index; followPager() keeps the first in step with the second,
 * and the observable's listener repaints the list. Both are entered in the object registry, where
 * switch2page() finds them to move an open page. While the page is visible, a timer asks whether
 * input can be blocked, and refreshDimming() combines the answer with the connection count.
 */
#include "desktop/pages/desktop_setting_page.h"

#include "common/app_assets.h"
#include "common/dialog_services.h"
#include "common/lifetime_guard.h"
#include "common/object_registry.h"
#include "common/state_global.h"
#include "common/svg_color.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/desktop_tab_services.h"
#include "models/home_core_calls.h"
#include "models/my_theme.h"
#include "utils/deferred_runner.h"
#include "utils/detached_task.h"
#include "widgets/overlay_dialog_manager.h"
#include "widgets/prevent_mouse_key.h"
#include "widgets/remote_block.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <array>
#include <memory>

namespace {

// Indexed by the number of the SettingsTabKey value, and settingsTabKeyFromName() turns an index
// back into a key, so both arrays must keep the enum's order. The names also form icon file names
// and object names.
constexpr std::array<const char*, 8> kNames{"general", "safety",  "network", "display",
                                            "plugin",  "account", "printer", "about"};
constexpr std::array<const char*, 8> kLabels{"General", "Security", "Network", "Display",
                                             "Plugin",  "Account",  "Printer", "About"};
const QColor kAccent(0xFF0071FF);

// The window's tab keys, computed on first use.
struct SettingsTabKeys {
    QList<SettingsTabKey> keys;
};

// For the general tab the name is "general", or "general_selected" when selected: the two states
// are separate image files, not only two colours.
QPixmap tabIcon(SettingsTabKey key, bool selected, const QColor& color, qreal ratio)
{
    const QString name =
        QString::fromLatin1(kNames[std::size_t(key)]) + (selected ? QStringLiteral("_selected") : QString());
    return renderSvg(assetPath(QStringLiteral("assets/icons/settings/%1.svg").arg(name)), QSize(20, 20),
                     svgColor(color), ratio);
}

// One entry of the tab list: the icon and the label; the selected one has an accent bar at its left.
class TabListEntry : public QWidget {
public:
    TabListEntry(SettingsTabKey key, const QString& label, std::function<void()> onClick)
        : m_key(key), m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("settingsTab_") + settingsTabKeyName(key));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(24, 0, 12, 0);
        row->setSpacing(12);
        m_icon = new QLabel(this);
        row->addWidget(m_icon);
        m_label = new QLabel(label, this);
        m_label->setTextFormat(Qt::PlainText);
        row->addWidget(m_label, 1);
    }

    void setSelected(bool selected, const QColor& text)
    {
        m_selected = selected;
        const QColor color = selected ? kAccent : text;
        m_icon->setPixmap(tabIcon(m_key, selected, color, devicePixelRatioF()));
        m_label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
        update();
    }
    bool selected() const { return m_selected; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QWidget::mouseReleaseEvent(event);
        // The release counts only inside the entry, so pressing, moving off and letting go cancels
        // the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }
    void paintEvent(QPaintEvent*) override
    {
        if (!m_selected)
            return;
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, 4, height()), kAccent);
    }

private:
    SettingsTabKey m_key;
    std::function<void()> m_onClick;
    QLabel* m_icon;
    QLabel* m_label;
    bool m_selected = false;
};

// Holds a part of the page that takes no input while dimmed; with `mask`, black at 50 % over it.
class DimmedArea : public QWidget {
public:
    // The holder and the mask are entered in lists of the caller, through which refreshDimming()
    // reaches them. The mask is not put in the layout, since it has to lie over the content;
    // resizeEvent() gives it its size instead.
    DimmedArea(QWidget* content, bool mask, QList<PreventMouseKey*>& holders, QList<QWidget*>& masks)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* holder = new PreventMouseKey(false, content, this);
        layout->addWidget(holder);
        holders << holder;
        if (mask) {
            m_mask = new QWidget(this);
            m_mask->setObjectName(QStringLiteral("settingsDimMask"));
            m_mask->setAttribute(Qt::WA_StyledBackground);
            m_mask->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 128);"));
            m_mask->hide();
            masks << m_mask;
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (m_mask)
            m_mask->setGeometry(rect());
    }

private:
    QWidget* m_mask = nullptr;
};

// A tab's page at the top, scrolled when taller than the pager, on the window's background.
QWidget* scrolled(QWidget* page)
{
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(page);
    // The stretch takes the spare height, so a short page stays at the top.
    column->addStretch(1);
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(holder);
    holder->setAutoFillBackground(false); // setWidget turns it on
    return area;
}

} // namespace

QString settingsTabKeyName(SettingsTabKey key)
{
    return QString::fromLatin1(kNames[std::size_t(key)]);
}

QString settingsTabKeyText(SettingsTabKey key)
{
    return QStringLiteral("SettingsTabKey.") + settingsTabKeyName(key);
}

std::optional<SettingsTabKey> settingsTabKeyFromName(const QString& name)
{
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        // The match is exact, so "General" finds nothing and gives nullopt.
        if (name == QLatin1String(kNames[i]))
            return SettingsTabKey(i);
    }
    return std::nullopt;
}

void SettingsPager::jumpToPage(int index)
{
    // Ignores an index outside the stack, among them the -1 that indexOf() returns for a tab that
    // is not offered.
    if (index >= 0 && index < count())
        setCurrentIndex(index);
}

// The order of the appends is the order in the list and in the pager; general and about are always
// there. An incoming-only core without other restrictions gets general, safety, network, account,
// printer and about.
QList<SettingsTabKey> DesktopSettingPage::computeTabKeys(HomeCoreCalls& core)
{
    // Only the exact value "Y" hides; an unset or other value leaves the tab visible.
    const auto hidden = [&core](const char* option) {
        return core.mainGetBuildinOption(QString::fromLatin1(option)) == QLatin1String("Y");
    };
    const bool incomingOnly = core.isIncomingOnly();
    const bool disableSettings = core.isDisableSettings();
    QList<SettingsTabKey> keys{SettingsTabKey::general};
    if (!core.isOutgoingOnly() && !disableSettings && !hidden("hide-security-settings"))
        keys << SettingsTabKey::safety;
    if (!disableSettings && !hidden("hide-network-settings"))
        keys << SettingsTabKey::network;
    if (!incomingOnly)
        keys << SettingsTabKey::display;
    if (!incomingOnly && core.pluginFeatureIsEnabled())
        keys << SettingsTabKey::plugin;
    if (!core.isDisableAccount())
        keys << SettingsTabKey::account;
    if (!hidden("hide-remote-printer-settings"))
        keys << SettingsTabKey::printer;
    keys << SettingsTabKey::about;
    return keys;
}

const QList<SettingsTabKey>& DesktopSettingPage::tabKeys(ObjectRegistry& objects, HomeCoreCalls& core)
{
    // Later calls return the stored list, so a changed option does not alter it while that entry
    // exists, and indexes into it keep their meaning.
    if (const auto* known = objects.tryFind<SettingsTabKeys>())
        return known->keys;
    return objects.put(std::make_shared<SettingsTabKeys>(SettingsTabKeys{computeTabKeys(core)}), {}, true)
        .keys;
}

QStringList DesktopSettingPage::tabKeyNames(const QList<SettingsTabKey>& keys)
{
    QStringList names;
    for (const SettingsTabKey key : keys)
        names << settingsTabKeyName(key);
    return names;
}

// The key list is taken by value because the coroutine may be suspended while the caller's list
// goes away. Standard exceptions end here as a debug line, so the caller cannot tell a failure
// from a refusal.
QCoro::Task<> DesktopSettingPage::switch2page(DesktopTabServices& services, QList<SettingsTabKey> tabKeys,
                                              SettingsTabKey key)
{
    try {
        if (services.confirmClose) {
            LifetimeGuard window(&services.dialogManager);
            // A copy, because a coroutine lambda reads its captures from the callable itself,
            // which must stay alive until the answer comes.
            const auto confirm = services.confirmClose;
            const bool go = co_await confirm();
            window.check();
            if (!go)
                co_return;
        }
        // Checked before the settings tab is opened, so an unavailable key opens nothing.
        const qsizetype index = tabKeys.indexOf(key);
        if (index < 0)
            co_return;
        DesktopTabPage::onAddSetting(services, settingsTabKeyName(key));
        // An open page is selected and moved, not opened again.
        auto* pager = services.objects.tryFind<SettingsPager>(QString::fromLatin1(kControllerTag));
        auto* selected =
            services.objects.tryFind<Observable<SettingsTabKey>>(QString::fromLatin1(kTabKeyTag));
        if (selected)
            selected->set(key);
        if (pager)
            pager->jumpToPage(int(index));
    } catch (const std::exception& error) {
        qDebug().noquote() << error.what();
    }
}

DesktopSettingPage::DesktopSettingPage(SettingsPageServices services, SettingsTabKey initialPage,
                                       QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("desktopSettingPage"));
    const QList<SettingsTabKey>& keys = m_services.tabKeys;
    // An initial tab that is not offered falls back to the first one; with an empty list first()
    // would be invalid, so the given key is kept and the jump below ignores its index of -1.
    const SettingsTabKey first = keys.contains(initialPage) || keys.isEmpty() ? initialPage : keys.first();
    m_selectedTab = std::make_shared<Observable<SettingsTabKey>>(first);

    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildTabList());
    m_pager = new SettingsPager(body);
    m_pager->setObjectName(QStringLiteral("settingsPager"));
    row->addWidget(m_pager, 1);
    for (const SettingsTabKey key : keys) {
        QWidget* page = m_services.makeTabPage ? m_services.makeTabPage(key) : nullptr;
        m_pager->addWidget(scrolled(page ? page : new QWidget));
    }
    m_pager->jumpToPage(int(keys.indexOf(first)));
    // Connected after the pages are in: a QStackedWidget reports a change when its first page is
    // added, which would put the first tab in m_selectedTab during construction.
    connect(m_pager, &QStackedWidget::currentChanged, this, &DesktopSettingPage::followPager);

    SettingsSaveBar::Hooks hooks = m_services.saveBar;
    // Set on a copy of the hooks, so the bar rebuilds this page's own pages whatever the caller
    // gave here.
    hooks.rebuildPages = [this] { rebuildPages(); };
    m_saveBar = new SettingsSaveBar(m_services.draft, m_services.dialogs, std::move(hooks));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto check = m_services.canBeBlocked;
    RemoteBlock* blocked = buildRemoteBlock(m_services.dialogServices, m_block, body, false, check);
    // The pages get a dark mask, the save bar below only loses its input; both holders are set by
    // refreshDimming().
    column->addWidget(new DimmedArea(blocked, true, m_dimHolders, m_masks), 1);
    column->addWidget(new DimmedArea(m_saveBar, false, m_dimHolders, m_masks));

    // The registry shares m_selectedTab, so the observable can outlive the page; the QPointer
    // makes the listener do nothing then.
    m_selectedTab->listen([self = QPointer<DesktopSettingPage>(this)](const SettingsTabKey&) {
        if (self)
            self->refreshTabList();
    });
    refreshTabList();
    if (m_services.theme)
        connect(m_services.theme, &MyTheme::changed, this, &DesktopSettingPage::refreshTabList);
    m_canBlock.listen([self = QPointer<DesktopSettingPage>(this)](const bool&) {
        if (self)
            self->refreshDimming();
    });
    m_videoConns = m_services.state.videoConnCount.subscribe([this](const int&) { refreshDimming(); });

    m_services.objects.put(m_selectedTab, QString::fromLatin1(kTabKeyTag));
    // The pager belongs to its Qt parent, so unlike the observable it is entered without
    // ownership.
    m_services.objects.putWeak<SettingsPager>(m_pager, QString::fromLatin1(kControllerTag));

    // Back in the foreground: whether to block is asked again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            runDetached(m_services.dialogServices.shouldBeBlocked(m_block, this, m_services.canBeBlocked),
                        QStringLiteral("shouldBeBlocked failed:"));
    });
}

DesktopSettingPage::~DesktopSettingPage()
{
    // The timer callback uses a bare `this`, so a pending one must be cancelled before the page
    // goes.
    if (m_refreshTimer)
        m_services.clock.cancel(m_refreshTimer);
    const QString tabKeyTag = QString::fromLatin1(kTabKeyTag);
    const QString controllerTag = QString::fromLatin1(kControllerTag);
    // A page made since (the tab closed and opened again) keeps its own.
    if (m_services.objects.tryFind<Observable<SettingsTabKey>>(tabKeyTag) == m_selectedTab.get())
        m_services.objects.remove<Observable<SettingsTabKey>>(tabKeyTag);
    if (m_services.objects.tryFind<SettingsPager>(controllerTag) == m_pager)
        m_services.objects.remove<SettingsPager>(controllerTag);
}

QWidget* DesktopSettingPage::buildTabList()
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("settingsTabList"));
    list->setFixedWidth(200);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(0);
    auto* title = new QLabel(m_services.dialogServices.translate(QStringLiteral("Settings")), list);
    title->setObjectName(QStringLiteral("settingsTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setContentsMargins(24, 0, 0, 12);
    QFont font = title->font();
    font.setPixelSize(22);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(kAccent.name()));
    column->addWidget(title);
    // Entries are appended in the order of tabKeys; tabEntry() and refreshTabList() pair the two
    // lists by index.
    for (const SettingsTabKey key : m_services.tabKeys) {
        const QString label =
            m_services.dialogServices.translate(QString::fromLatin1(kLabels[std::size_t(key)]));
        auto* entry = new TabListEntry(key, label, [this, key] {
            runDetached(onTabClicked(key), QStringLiteral("Failed to switch the settings tab:"));
        });
        entry->setParent(list);
        column->addWidget(entry);
        m_entries << entry;
    }
    column->addStretch(1);
    return list;
}

QWidget* DesktopSettingPage::tabEntry(SettingsTabKey key) const
{
    const qsizetype index = m_services.tabKeys.indexOf(key);
    return index < 0 ? nullptr : m_entries.value(index);
}

void DesktopSettingPage::refreshTabList()
{
    const QColor text =
        m_services.theme ? m_services.theme->theme().textColor() : palette().color(QPalette::WindowText);
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        static_cast<TabListEntry*>(m_entries[i])
            ->setSelected(m_services.tabKeys[i] == m_selectedTab->value(), text);
}

// Runs when a jump changes the current page, whether it began with a click or in switch2page(), so
// the highlight follows. rebuildPages() mutes it.
void DesktopSettingPage::followPager(int position)
{
    if (position >= 0 && position < m_services.tabKeys.size())
        m_selectedTab->set(m_services.tabKeys[position]);
}

// A click on the selected tab neither asks nor rebuilds. Otherwise confirmClose may refuse, which
// leaves pages, pager and highlight unchanged; after consent the pages are made anew, the pager
// moves and the key is set.
QCoro::Task<> DesktopSettingPage::onTabClicked(SettingsTabKey key)
{
    if (key != m_selectedTab->value()) {
        LifetimeGuard page(this);
        if (m_services.confirmClose) {
            const auto confirm = m_services.confirmClose;
            const bool go = co_await confirm();
            if (!page || !go)
                co_return;
        }
        rebuildPages();
        const qsizetype index = m_services.tabKeys.indexOf(key);
        if (index < 0)
            co_return;
        m_pager->jumpToPage(int(index));
    }
    m_selectedTab->set(key);
}

void DesktopSettingPage::rebuildPages()
{
    ++m_rebuild;
    // Removing widgets shifts the pager's index, so it is saved here and restored at the end.
    const int current = m_pager->currentIndex();
    // Mutes currentChanged; otherwise followPager() would change the selected tab while pages are
    // removed and added.
    const QSignalBlocker quiet(m_pager);
    while (m_pager->count() > 0) {
        QWidget* old = m_pager->widget(0);
        m_pager->removeWidget(old);
        // Out of the tree at once; deleted later, as one of its controls may be calling.
        old->setParent(nullptr);
        old->deleteLater();
    }
    for (const SettingsTabKey key : m_services.tabKeys) {
        QWidget* page = m_services.makeTabPage ? m_services.makeTabPage(key) : nullptr;
        // A missing or null page gets an empty widget, because pager indexes must match tabKeys.
        m_pager->addWidget(scrolled(page ? page : new QWidget));
    }
    m_pager->jumpToPage(current);
}

bool DesktopSettingPage::dimmed() const
{
    // All holders get the same value in refreshDimming(), so the first answers for them.
    return !m_dimHolders.isEmpty() && m_dimHolders.first()->blocked();
}

void DesktopSettingPage::refreshDimming()
{
    // Both are needed: where blocking is possible, 0 connections leave the page usable and 1 dims
    // it.
    const bool dim = m_canBlock.value() && m_services.state.videoConnCount.value() > 0;
    for (PreventMouseKey* holder : m_dimHolders)
        holder->setBlocked(dim);
    for (QWidget* mask : m_masks) {
        mask->setVisible(dim);
        mask->raise();
    }
}

void DesktopSettingPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A handle means the polling runs already; a second chain would overwrite it, and the first
    // could no longer be cancelled.
    if (m_refreshTimer)
        return;
    runDetached(refreshCanBlock(), QStringLiteral("canBeBlocked failed:"));
    scheduleRefresh();
}

void DesktopSettingPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_refreshTimer)
        m_services.clock.cancel(m_refreshTimer);
    // Zero marks the polling as stopped, so the next show asks at once and starts it again.
    m_refreshTimer = 0;
}

void DesktopSettingPage::scheduleRefresh()
{
    m_refreshTimer = m_services.clock.schedule(std::chrono::milliseconds(kRefreshMs), [this] {
        // The handle is used up once the callback runs, so it is cleared before scheduleRefresh()
        // stores the next one. The next round does not wait for the answer of this one.
        m_refreshTimer = 0;
        runDetached(refreshCanBlock(), QStringLiteral("canBeBlocked failed:"));
        scheduleRefresh();
    });
}

QCoro::Task<> DesktopSettingPage::refreshCanBlock()
{
    if (!m_services.canBeBlocked)
        co_return;
    LifetimeGuard page(this);
    const auto check = m_services.canBeBlocked;
    const bool can = co_await check();
    page.check();
    // Reaches refreshDimming() through the listener added in the constructor, so nothing else has
    // to be called here.
    m_canBlock.set(can);
}
