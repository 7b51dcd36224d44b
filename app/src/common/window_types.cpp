/*
 * Maps window kinds to and from their index and name, builds window titles, and sorts Windows
 * build numbers into releases. Names and titles come from one constant table, read by position for
 * a known kind and searched when only the name is known. Nothing here keeps state, so the calls
 * need no order.
 */
#include "common/window_types.h"

namespace {

struct WindowKindRow {
    WindowType type;
    const char* name;
    const char* title;
};

// Rows stand in enum order because row() indexes by the enum's value; a row out of place would
// give another kind's name and title.
constexpr std::array<WindowKindRow, 7> kWindowKinds{{
    {WindowType::Main, "Main", "Veskara"},
    {WindowType::RemoteDesktop, "RemoteDesktop", "Remote Desktop - Veskara"},
    {WindowType::FileTransfer, "FileTransfer", "File Transfer - Veskara"},
    {WindowType::ViewCamera, "ViewCamera", "View Camera - Veskara"},
    {WindowType::PortForward, "PortForward", "Port Forward - Veskara"},
    {WindowType::Terminal, "Terminal", "Veskara"},
    {WindowType::Unknown, "Unknown", "Veskara"},
}};

const WindowKindRow& row(WindowType type)
{
    return kWindowKinds[static_cast<std::size_t>(type)];
}

} // namespace

int windowTypeIndex(WindowType type)
{
    return static_cast<int>(type);
}

WindowType windowTypeFromIndex(qint64 index)
{
    // Checked before the cast, so the result can index the table; negatives and values from 6 up
    // become Unknown.
    if (index < 0 || index > windowTypeIndex(WindowType::Terminal))
        return WindowType::Unknown;
    return static_cast<WindowType>(index);
}

QString windowTypeName(WindowType type)
{
    return QString::fromLatin1(row(type).name);
}

std::optional<WindowType> windowTypeFromName(const QString& name)
{
    for (const auto& kind : kWindowKinds) {
        if (name == QLatin1String(kind.name))
            return kind.type;
    }
    return std::nullopt;
}

QString getWindowName(std::optional<WindowType> type)
{
    return QString::fromLatin1(row(type.value_or(WindowType::Main)).title);
}

QString getWindowNameWithId(const QString& tabLabel, std::optional<WindowType> type)
{
    return tabLabel + QStringLiteral(" - ") + getWindowName(type);
}

WindowsTarget getWindowsTarget(qint64 buildNumber)
{
    struct Threshold {
        qint64 from;
        WindowsTarget target;
    };
    static constexpr std::array<Threshold, 6> kThresholds{{
        {22000, WindowsTarget::w11},
        {10240, WindowsTarget::w10},
        {9600, WindowsTarget::w8_1},
        {9200, WindowsTarget::w8},
        {7601, WindowsTarget::w7},
        {6002, WindowsTarget::vista},
    }};
    // The list runs from newest to oldest and the first threshold reached wins: 19045 misses 22000
    // but reaches 10240, giving w10. Anything below 6002 falls through to xp.
    for (const auto& threshold : kThresholds) {
        if (buildNumber >= threshold.from)
            return threshold.target;
    }
    return WindowsTarget::xp;
}
