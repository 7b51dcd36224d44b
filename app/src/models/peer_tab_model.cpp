/*
 * Holds the state of the five peer tabs: their order, which are visible and enabled, the current
 * one, and the peers picked in multi-selection. The constructor reads the stored settings from the
 * core, and unusable ones leave the members as they were. Later changes update the members first,
 * write the setting where there is one to write, and then emit changed. m_orders is always a
 * permutation of 0 to 4, and m_currentTab is a tab's index, not its place in that order.
 */
#include "models/peer_tab_model.h"

#include "models/peer_core_calls.h"
#include "utils/detached_task.h"

#include <QDebug>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

} // namespace

// `core` may be null: stored settings are then not read, changes stay in memory and tooltips are
// not translated.
PeerTabModel::PeerTabModel(PeerCoreCalls* core, QObject* parent) : QObject(parent), m_core(core)
{
    if (m_core) {
        // Positions 2, 3 and 4 are lan, ab and group in PeerTabIndex. Only the exact text "Y"
        // turns the lan tab off.
        m_isEnabled[2] = m_core->mainGetLocalOption(QStringLiteral("disable-discovery-panel")) != "Y";
        m_isEnabled[3] = !(m_core->isDisableAb() || m_core->isDisableAccount());
        m_isEnabled[4] = !(m_core->isDisableGroupPanel() || m_core->isDisableAccount());
        loadVisible();
        loadOrder();
        loadCurrentTab();
    }
    // Has to follow the loads, as it needs order, visibility and enabled state together: the
    // stored tab may be hidden or disabled by now.
    trySetCurrentTabToFirstVisibleEnabled();
}

void PeerTabModel::loadVisible()
{
    const QString text = m_core->getLocalFlutterOption(QString::fromLatin1(kVisibleOption));
    if (text.isEmpty())
        return;
    try {
        const Json list = Json::parse(text.toStdString());
        if (!list.is_array())
            throw std::invalid_argument("not a list: " + text.toStdString());
        if (list.size() != kTabCount)
            return;
        for (int i = 0; i < kTabCount; ++i) {
            // Entries are taken one by one: [true, "x", false, true, true] sets four tabs and
            // leaves tab 1 as it was.
            if (list[i].is_boolean())
                m_isVisible[i] = list[i].get<bool>();
        }
    } catch (const std::exception& error) {
        qWarning().noquote() << "failed to get peer tab visible list:" + QString::fromUtf8(error.what());
    }
}

void PeerTabModel::loadOrder()
{
    const QString text = m_core->getLocalFlutterOption(QString::fromLatin1(kOrderOption));
    if (text.isEmpty())
        return;
    try {
        const Json list = Json::parse(text.toStdString());
        if (!list.is_array())
            throw std::invalid_argument("not a list: " + text.toStdString());
        if (list.size() != kTabCount)
            return;
        // Unlike visibility, the order is taken whole or not at all, so it is collected here
        // before m_orders is touched. A partly taken order could hold a tab twice.
        std::array<int, kTabCount> stored{};
        for (int i = 0; i < kTabCount; ++i) {
            if (!list[i].is_number_integer())
                throw std::invalid_argument("not an integer: " + list[i].dump());
            stored[i] = list[i].get<int>();
        }
        // Sorting a copy and comparing it with 0 to 4 shows that each tab occurs exactly once: 2,
        // 0, 1, 4, 3 is taken, 0, 0, 1, 2, 3 is dropped.
        auto sorted = stored;
        std::sort(sorted.begin(), sorted.end());
        if (sorted == std::array<int, kTabCount>{0, 1, 2, 3, 4})
            m_orders = stored;
    } catch (const std::exception& error) {
        qWarning().noquote() << "failed to get peer tab order list: " + QString::fromUtf8(error.what());
    }
}

void PeerTabModel::loadCurrentTab()
{
    bool ok = false;
    const int index = m_core->getLocalFlutterOption(QString::fromLatin1(kIndexOption)).toInt(&ok, 10);
    // Empty text, text that is no number and an index out of range all give tab 0.
    m_currentTab = ok && index >= 0 && index < kTabCount ? index : 0;
}

std::array<bool, PeerTabModel::kTabCount> PeerTabModel::isVisibleEnabled() const
{
    std::array<bool, kTabCount> result{};
    for (int i = 0; i < kTabCount; ++i)
        result[i] = m_isVisible[i] && m_isEnabled[i];
    return result;
}

QList<int> PeerTabModel::visibleEnabledOrderedIndexs() const
{
    const auto shown = isVisibleEnabled();
    QList<int> result;
    // Gives tab indexes in display order: with order 2, 0, 1, 3, 4 and only tab 0 hidden, the
    // result is 2, 1, 3, 4.
    for (const int index : m_orders) {
        if (shown[index])
            result.append(index);
    }
    return result;
}

void PeerTabModel::trySetCurrentTabToFirstVisibleEnabled()
{
    const QList<int> indexes = visibleEnabledOrderedIndexs();
    // With no tab to show, the current one stays as it is. Nothing is emitted here, so a caller
    // that needs the signal emits it.
    if (!indexes.isEmpty() && !indexes.contains(m_currentTab))
        m_currentTab = indexes.first();
}

void PeerTabModel::writeOption(const char* key, const QString& value)
{
    if (m_core)
        runDetached(m_core->setLocalFlutterOption(QString::fromLatin1(key), value),
                    QStringLiteral("writing %1 failed:").arg(QString::fromLatin1(key)));
}

// Both arguments count places among the shown tabs only, so they have to be translated into places
// in m_orders, which also holds the hidden ones.
void PeerTabModel::reorder(int oldIndex, int newIndex)
{
    const QList<int> indexes = visibleEnabledOrderedIndexs();
    const int length = static_cast<int>(indexes.size());
    if (oldIndex < 0 || oldIndex >= length)
        return;
    // newIndex names a gap counted before the tab is taken out. Moving place 0 to gap 3 therefore
    // lands at place 2.
    if (oldIndex < newIndex)
        --newIndex;
    if (newIndex < 0 || newIndex >= length)
        return;
    const int moved = indexes[oldIndex];
    const int target = indexes[newIndex];
    const auto place = [this](int tab) {
        return static_cast<int>(std::find(m_orders.begin(), m_orders.end(), tab) - m_orders.begin());
    };
    // Both places are taken before the erase. Moving right, the target slips one to the left and
    // the tab lands behind it; moving left, it lands in front. Example: order 0, 1, 2, 3, 4 with
    // tab 1 hidden, reorder(0, 2): the target is tab 2, i is 0 and j is 2. Erasing gives 1, 2, 3,
    // 4 and inserting gives 1, 2, 0, 3, 4, shown as 2, 0, 3, 4.
    const int i = place(moved);
    const int j = place(target);
    std::vector<int> copy(m_orders.begin(), m_orders.end());
    copy.erase(copy.begin() + i);
    copy.insert(copy.begin() + j, moved);
    std::copy(copy.begin(), copy.end(), m_orders.begin());
    writeOption(kOrderOption, QString::fromStdString(Json(m_orders).dump()));
    emit changed();
}

void PeerTabModel::setTabVisible(int index, bool visible)
{
    if (index < 0 || index >= kTabCount || m_isVisible[index] == visible)
        return;
    m_isVisible[index] = visible;
    // Hiding the current tab moves on to the first one still shown. If none is left, the current
    // tab stays on the hidden one.
    if (index == m_currentTab && !visible) {
        trySetCurrentTabToFirstVisibleEnabled();
    } else if (visible && visibleEnabledOrderedIndexs().size() == 1) {
        m_currentTab = index;
    }
    // Written as a list of five booleans, the form loadVisible accepts.
    writeOption(kVisibleOption, QString::fromStdString(Json(m_isVisible).dump()));
    emit changed();
}

void PeerTabModel::setCurrentTab(int index)
{
    if (index == m_currentTab)
        return;
    m_currentTab = index;
    emit changed();
}

QString PeerTabModel::tabTooltip(int index) const
{
    switch (index) {
    case 0:
        return m_core ? m_core->translate(QStringLiteral("Recent sessions"))
                      : QStringLiteral("Recent sessions");
    case 1:
        return m_core ? m_core->translate(QStringLiteral("Favorites")) : QStringLiteral("Favorites");
    case 2:
        return m_core ? m_core->translate(QStringLiteral("Discovered")) : QStringLiteral("Discovered");
    case 3:
        return QStringLiteral("Portal-Adressbuch");
    case 4:
        return QStringLiteral("Firmen & Geräte");
    default:
        return QString::number(index);
    }
}

// A plain click toggles one peer. With shift held, the click does the same to the whole range
// between the previously clicked peer and this one, in the order of the cached peers.
void PeerTabModel::select(const Peer& peer)
{
    if (!m_multiSelectionMode)
        return;
    const auto position = [this](const QString& id) {
        for (std::size_t k = 0; k < m_currentTabCachedPeers.size(); ++k) {
            if (m_currentTabCachedPeers[k].id == id)
                return static_cast<int>(k);
        }
        return -1;
    };
    const auto removeId = [this](const QString& id) {
        std::erase_if(m_selectedPeers, [&id](const Peer& selected) { return selected.id == id; });
    };
    const int clicked = position(peer.id);
    // Without a previous click, or when either end is not in the cached list, the position is -1
    // and the click counts as a plain one.
    const int anchor = m_lastId.isEmpty() ? -1 : position(m_lastId);
    if (m_isShiftDown && clicked >= 0 && anchor >= 0) {
        // Read before the loop, which changes the clicked peer itself. With A to E cached and B
        // clicked last, a shift click on D selects B, C and D if D was unselected, and removes all
        // three if it was selected.
        const bool wasSelected = isPeerSelected(peer.id);
        for (int k = std::min(clicked, anchor); k <= std::max(clicked, anchor); ++k) {
            const Peer& shown = m_currentTabCachedPeers[k];
            if (wasSelected)
                removeId(shown.id);
            else if (!isPeerSelected(shown.id))
                m_selectedPeers.push_back(shown);
        }
    } else if (isPeerSelected(peer.id)) {
        removeId(peer.id);
    } else {
        m_selectedPeers.push_back(peer);
    }
    // Also after a shift click, so the next range starts from the peer clicked now.
    m_lastId = peer.id;
    emit changed();
}

bool PeerTabModel::isPeerSelected(const QString& id) const
{
    return std::any_of(m_selectedPeers.begin(), m_selectedPeers.end(),
                       [&id](const Peer& peer) { return peer.id == id; });
}

void PeerTabModel::setMultiSelectionMode(bool on)
{
    m_multiSelectionMode = on;
    // Leaving the mode drops the picks and the range start, so the next round begins empty.
    if (!on) {
        m_selectedPeers.clear();
        m_lastId.clear();
    }
    emit changed();
}

void PeerTabModel::selectAll()
{
    // Replaces the selection with a copy of the cached peers, so picks that are not among them are
    // lost.
    m_selectedPeers = m_currentTabCachedPeers;
    emit changed();
}

void PeerTabModel::setCurrentTabCachedPeers(std::vector<Peer> peers)
{
    // The swap waits for the event loop, so changed is not emitted inside the caller's call; until
    // then select and selectAll work on the old list. With `this` as context, the timer does
    // nothing once the model is destroyed.
    QTimer::singleShot(0, this, [this, peers = std::move(peers)]() mutable {
        const bool wasEmpty = m_currentTabCachedPeers.empty();
        m_currentTabCachedPeers = std::move(peers);
        // Signals only a switch between empty and filled. Other peers in a list that stays filled
        // are swapped in silently.
        if (wasEmpty != m_currentTabCachedPeers.empty())
            emit changed();
    });
}

void PeerTabModel::setShiftDown(bool down)
{
    if (down == m_isShiftDown)
        return;
    // Stored outside multi-selection too, so a key already held counts once the mode is turned on.
    m_isShiftDown = down;
    if (m_multiSelectionMode)
        emit changed();
}
