/*
 * Answers questions about the peer from the displays, the current display index and the platform
 * additions, and changes none of them. Display lookups check the index with isValidDisplay before
 * reading the list, but fall back differently: to the first display, to an empty result or to a
 * neutral scale. The additions are JSON from the peer's side, so their type is checked before each
 * read, and a missing or wrongly typed entry reads as false, empty or 0.
 */
#include "models/peer_info.h"

#include "common/checked_int.h"

std::optional<Display> PeerInfo::tryGetDisplay() const
{
    const auto& list = displays.value();
    if (list.isEmpty())
        return std::nullopt;
    // Also taken for -1 (all displays), so cursorEmbedded then answers for the first display.
    if (!isValidDisplay(currentDisplay))
        return list.first();
    return list.at(currentDisplay);
}

bool PeerInfo::cursorEmbedded() const
{
    const auto display = tryGetDisplay();
    return display && display->cursorEmbedded;
}

QList<Display> PeerInfo::getCurDisplays() const
{
    if (currentDisplay == -1)
        return displays.value();
    // Unlike tryGetDisplay, an index out of range gives no display here rather than the first one.
    if (!isValidDisplay(currentDisplay))
        return {};
    return {displays.value().at(currentDisplay)};
}

std::optional<Display> PeerInfo::tryGetDisplayIfNotAllDisplay(std::optional<int> display) const
{
    // Without an argument the current display is meant; an explicit -1 still gives nothing.
    const int index = display.value_or(currentDisplay);
    if (index == -1 || !isValidDisplay(index))
        return std::nullopt;
    return displays.value().at(index);
}

std::optional<QRectF> PeerInfo::getDisplayRect(int display) const
{
    const auto found = tryGetDisplayIfNotAllDisplay(display);
    if (!found)
        return std::nullopt;
    // Built from two corners: a display at x 1920 with width 1280 spans 1920 to 3200.
    return QRectF(QPointF(found->x, found->y), QPointF(found->x + found->width, found->y + found->height));
}

double PeerInfo::scaleOfDisplay(int display) const
{
    if (!isValidDisplay(display))
        return 1;
    const double scale = displays.value().at(display).scale;
    // Anything not above 1 counts as 1: 1.5 stays 1.5, while 0.5 and 0 give 1.
    return scale > 1 ? scale : 1;
}

bool PeerInfo::additionIsTrue(const char* key) const
{
    // The order matters: at() throws on a missing key, and get<bool>() on a value of another type.
    // The number 1 or the text "true" reads as false.
    return platformAdditions.contains(key) && platformAdditions.at(key).is_boolean() &&
           platformAdditions.at(key).get<bool>();
}

QString PeerInfo::additionText(const char* key) const
{
    if (!platformAdditions.contains(key) || !platformAdditions.at(key).is_string())
        return {};
    return QString::fromStdString(platformAdditions.at(key).get<std::string>());
}

bool PeerInfo::isWayland() const
{
    return additionIsTrue("is_wayland");
}

bool PeerInfo::isHeadless() const
{
    return additionIsTrue("headless");
}

bool PeerInfo::isInstalled() const
{
    // Only a Windows peer has to report this; on other platforms the answer is true without
    // looking.
    return platform != QLatin1String("Windows") || additionIsTrue("is_installed");
}

bool PeerInfo::isAmyuniIdd() const
{
    return additionText("idd_impl") == QLatin1String("amyuni_idd");
}

bool PeerInfo::isTavrixIdd() const
{
    return additionText("idd_impl") == QLatin1String("tavrix_idd");
}

int PeerInfo::amyuniVirtualDisplayCount() const
{
    if (!platformAdditions.contains("amyuni_virtual_displays") ||
        !platformAdditions.at("amyuni_virtual_displays").is_number_integer())
        return 0;
    return intOfJson(platformAdditions.at("amyuni_virtual_displays")).value_or(0);
}

QList<int> PeerInfo::TavrixVirtualDisplays() const
{
    QList<int> list;
    if (!platformAdditions.contains("tavrix_virtual_displays"))
        return list;
    const Json& value = platformAdditions.at("tavrix_virtual_displays");
    if (!value.is_array())
        return list;
    for (const Json& entry : value) {
        // Entries that are no integers are skipped one by one, so [1, "x", 2] gives 1 and 2 in
        // that order.
        if (const auto number = intOfJson(entry); number && entry.is_number_integer())
            list.append(*number);
    }
    return list;
}
