/*
 * Checks how command-line arguments become a LaunchPlan and how window types map to fixed numbers,
 * names and titles. A table of argument lists runs through dispatchLaunchArgs() and compares kind,
 * desktop type and app type; two single tests then look at the window id, window type and JSON
 * parameters that the table leaves out. The last two tests cover the window type conversions and
 * the step from a Windows build number to a WindowsTarget. The tests share no state, so their
 * order does not matter.
 */
#include "common/window_types.h"
#include "instance/launch_dispatch.h"

#include <gtest/gtest.h>

namespace {

// An expected plan. The rows have no desktop type for InstallPage and NoWindow, and a non-empty
// appType for sub-windows alone.
struct DispatchRow {
    const char* name;
    QStringList args;
    LaunchPlan::Kind kind;
    std::optional<DesktopType> desktopType;
    QString appType;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of its raw bytes.
void PrintTo(const DispatchRow& row, std::ostream* os)
{
    *os << row.name;
}

class DispatchTable : public testing::TestWithParam<DispatchRow> {};

TEST_P(DispatchTable, ChoosesTheInstanceKind)
{
    const auto& row = GetParam();
    const LaunchPlan plan = dispatchLaunchArgs(row.args);
    EXPECT_EQ(plan.kind, row.kind);
    EXPECT_EQ(plan.desktopType, row.desktopType);
    EXPECT_EQ(plan.appType, row.appType);
}

using K = LaunchPlan::Kind;
// The rows fix the precedence: "--cm" counts only as the first argument, "--install" at any
// position, and "--cm" wins when both are given. For a sub-window, a bad id, bad JSON or an
// unusable type gives NoWindow and not a fallback to the main window. Row names become test names,
// so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, DispatchTable,
    testing::Values(
        DispatchRow{"no_args", {}, K::MainWindow, DesktopType::main, ""},
        DispatchRow{"link", {"veskara://connection/new/123"}, K::MainWindow, DesktopType::main, ""},
        DispatchRow{"cm_first", {"--cm"}, K::ConnectionManager, DesktopType::cm, ""},
        DispatchRow{"cm_not_first", {"--connect", "1", "--cm"}, K::MainWindow, DesktopType::main, ""},
        DispatchRow{"install_anywhere", {"--connect", "1", "--install"}, K::InstallPage, std::nullopt, ""},
        DispatchRow{"cm_wins_over_install", {"--cm", "--install"}, K::ConnectionManager, DesktopType::cm, ""},
        DispatchRow{"remote",
                    {"multi_window", "2", R"({"type":1,"id":"123"})"},
                    K::SubWindow,
                    DesktopType::remote,
                    "remote"},
        DispatchRow{"file_transfer",
                    {"multi_window", "2", R"({"type":2})"},
                    K::SubWindow,
                    DesktopType::fileTransfer,
                    "file transfer"},
        DispatchRow{"camera",
                    {"multi_window", "2", R"({"type":3})"},
                    K::SubWindow,
                    DesktopType::viewCamera,
                    "view camera"},
        DispatchRow{"port_forward",
                    {"multi_window", "2", R"({"type":4})"},
                    K::SubWindow,
                    DesktopType::portForward,
                    "port forward"},
        DispatchRow{"terminal",
                    {"multi_window", "2", R"({"type":5})"},
                    K::SubWindow,
                    DesktopType::terminal,
                    "terminal"},
        DispatchRow{"empty_json", {"multi_window", "2", ""}, K::NoWindow, std::nullopt, ""},
        DispatchRow{"type_main", {"multi_window", "2", R"({"type":0})"}, K::NoWindow, std::nullopt, ""},
        DispatchRow{"type_unknown", {"multi_window", "2", R"({"type":9})"}, K::NoWindow, std::nullopt, ""},
        DispatchRow{
            "type_not_a_number", {"multi_window", "2", R"({"type":"1"})"}, K::NoWindow, std::nullopt, ""},
        DispatchRow{"malformed_json", {"multi_window", "2", "{not json"}, K::NoWindow, std::nullopt, ""},
        DispatchRow{"json_array", {"multi_window", "2", "[1]"}, K::NoWindow, std::nullopt, ""},
        DispatchRow{"bad_window_id", {"multi_window", "x", R"({"type":1})"}, K::NoWindow, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LaunchDispatch, SubWindowParamsCarryTheWindowIdAsAnInteger)
{
    const LaunchPlan plan =
        dispatchLaunchArgs({"multi_window", "7", R"({"type":1,"id":"42","windowId":"bogus"})"});
    ASSERT_EQ(plan.kind, LaunchPlan::Kind::SubWindow);
    EXPECT_EQ(plan.windowId, 7);
    EXPECT_EQ(plan.windowType, WindowType::RemoteDesktop);
    // Comparing the dumped text checks key order and value type together: the "7" from the command
    // line replaces "bogus" in place, as the number 7 without quotes.
    EXPECT_EQ(plan.params.dump(), R"({"type":1,"id":"42","windowId":7})");
}

// The table's empty_json row shows that these arguments open no window; the plan still carries the
// id, with Unknown as the type.
TEST(LaunchDispatch, EmptyArgumentsJsonStillRecordsTheWindow)
{
    const LaunchPlan plan = dispatchLaunchArgs({"multi_window", "3", ""});
    EXPECT_EQ(plan.windowId, 3);
    EXPECT_EQ(plan.windowType, WindowType::Unknown);
    EXPECT_EQ(plan.params.dump(), R"({"windowId":3})");
}

TEST(WindowTypes, IndexNameAndTitleAreFixed)
{
    struct Row {
        WindowType type;
        int index;
        const char* name;
        const char* title;
    };
    // Terminal has no title prefix of its own, so it shares the bare title with Main and Unknown.
    const Row rows[] = {
        {WindowType::Main, 0, "Main", "Veskara"},
        {WindowType::RemoteDesktop, 1, "RemoteDesktop", "Remote Desktop - Veskara"},
        {WindowType::FileTransfer, 2, "FileTransfer", "File Transfer - Veskara"},
        {WindowType::ViewCamera, 3, "ViewCamera", "View Camera - Veskara"},
        {WindowType::PortForward, 4, "PortForward", "Port Forward - Veskara"},
        {WindowType::Terminal, 5, "Terminal", "Veskara"},
        {WindowType::Unknown, 6, "Unknown", "Veskara"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(windowTypeIndex(row.type), row.index);
        EXPECT_EQ(windowTypeName(row.type), row.name);
        EXPECT_EQ(windowTypeFromName(row.name), row.type);
        EXPECT_EQ(getWindowName(row.type), row.title);
    }
    EXPECT_EQ(getWindowName(std::nullopt), "Veskara");
    // The two lookups fail differently: an index out of range gives Unknown, a name that does not
    // match gives no value. "Remote" also shows that a prefix of "RemoteDesktop" is not enough.
    EXPECT_EQ(windowTypeFromIndex(-1), WindowType::Unknown);
    EXPECT_EQ(windowTypeFromName("Remote"), std::nullopt);
}

TEST(WindowTypes, WindowsTargetThresholds)
{
    // Most rows sit in pairs on both sides of a limit, such as 22000 for w11 and 21999 for w10, or
    // 7601 for w7 and 7600 for vista, so a limit moved by one fails here.
    const std::pair<qint64, WindowsTarget> rows[] = {
        {26100, WindowsTarget::w11}, {22000, WindowsTarget::w11},  {21999, WindowsTarget::w10},
        {10240, WindowsTarget::w10}, {9600, WindowsTarget::w8_1},  {9200, WindowsTarget::w8},
        {7601, WindowsTarget::w7},   {7600, WindowsTarget::vista}, {6002, WindowsTarget::vista},
        {6001, WindowsTarget::xp},   {0, WindowsTarget::xp},
    };
    for (const auto& [build, target] : rows) {
        SCOPED_TRACE(build);
        EXPECT_EQ(getWindowsTarget(build), target);
    }
}

} // namespace
