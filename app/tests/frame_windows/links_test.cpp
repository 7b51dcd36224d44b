#include "window_test_fixture.h"

#include "common/links.h"
#include "platform/link_channel.h"
#include "utils/connection_requests.h"

#include <QFile>
#include <QUuid>

namespace {

struct LinkRow {
    const char* name;
    const char* link;
    std::optional<QStringList> args;
};

void PrintTo(const LinkRow& row, std::ostream* os)
{
    *os << row.name;
}

class LinkTable : public testing::TestWithParam<LinkRow> {};

TEST_P(LinkTable, GivesTheSwitches)
{
    const LinkRow& row = GetParam();
    const auto parsed = parseLink(row.link);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(urlLinkToCmdArgs(*parsed), row.args);
}

using Args = QStringList;
INSTANTIATE_TEST_SUITE_P(
    Rows, LinkTable,
    testing::Values(LinkRow{"connection_new", "veskara://connection/new/123456789",
                            Args{"--connect", "123456789"}},
                    LinkRow{"file_transfer_with_query", "veskara://file-transfer/123?password=p%20w&relay=0",
                            Args{"--file-transfer", "123", "--password", "p w", "--relay"}},
                    LinkRow{"bare_id", "veskara://123456789", Args{"--connect", "123456789"}},
                    LinkRow{"bare_id_slash", "veskara://123456789/", Args{"--connect", "123456789"}},
                    LinkRow{"relay_suffix", "veskara://123456789/r", Args{"--connect", "123456789/r"}},
                    LinkRow{"relay_server", "veskara://123456789/r@relay.example",
                            Args{"--connect", "123456789/r@relay.example"}},
                    LinkRow{"other_path", "veskara://123456789/x", std::nullopt},
                    LinkRow{"short_authority", "veskara://ab", std::nullopt},
                    LinkRow{"key_any_case", "veskara://connect/42?KEY=abc&Switch_UUID=u",
                            Args{"--connect", "42?key=abc", "--switch_uuid", "u"}},
                    LinkRow{"config", "veskara://config/xyz", std::nullopt},
                    LinkRow{"password", "veskara://password/xyz", std::nullopt},
                    LinkRow{"known_authority_without_id", "veskara://terminal/", std::nullopt},
                    LinkRow{"terminal_admin", "veskara://terminal-admin/5", Args{"--terminal-admin", "5"}},
                    LinkRow{"front_empty", "veskara://", Args{}},
                    LinkRow{"front_slashes", "veskara:///", Args{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Links, TextsThatAreNotLinksDoNotParse)
{
    for (const char* text : {"", "123456789", "://x", "veskara://connect/1?password=%zz"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseLink(text), std::nullopt);
    }
}

TEST(Links, SwitchWalkTable)
{
    struct Row {
        const char* name;
        QStringList args;
        std::optional<UriLinkType> kind;
        QString id;
    };
    const Row rows[] = {
        {"later_switch_wins", {"--connect", "1", "--file-transfer", "2"}, UriLinkType::fileTransfer, "2"},
        {"rdp", {"--rdp", "9", "--password", "pw"}, UriLinkType::rdp, "9"},
        {"play", {"--play", "3"}, UriLinkType::remoteDesktop, "3"},
        {"admin_terminal", {"--terminal-admin", "4"}, UriLinkType::terminal, "4"},
        {"no_session", {"--password", "pw", "--relay"}, std::nullopt, ""},
        {"switch_without_value", {"--connect"}, std::nullopt, ""},
        {"unknown_skipped", {"--foo", "--view-camera", "6"}, UriLinkType::viewCamera, "6"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto switches = parseConnectionSwitches(row.args);
        ASSERT_EQ(switches.has_value(), row.kind.has_value());
        if (!switches)
            continue;
        EXPECT_EQ(switches->kind, *row.kind);
        EXPECT_EQ(switches->id, row.id);
    }
    const auto rdp =
        parseConnectionSwitches({"--rdp", "9", "--password", "pw", "--relay", "--switch_uuid", "s"});
    ASSERT_TRUE(rdp);
    EXPECT_EQ(rdp->password, "pw");
    EXPECT_EQ(rdp->forceRelay, true);
    EXPECT_EQ(rdp->switchUuid, "s");
    EXPECT_EQ(parseConnectionSwitches({"--connect", "1"})->forceRelay, std::nullopt);
}

class LinkRequestTest : public WindowProcessTest {
protected:
    void SetUp() override
    {
        WindowProcessTest::SetUp();
        startProcess();
    }

    nlohmann::ordered_json onlyWindowParams(WindowType kind)
    {
        runUntil([&] {
            return !manager().windowsOf(kind).isEmpty() && ready.contains(manager().windowsOf(kind).last());
        });
        const QList<int> windows = manager().windowsOf(kind);
        EXPECT_EQ(windows.size(), 1);
        return windows.isEmpty() ? nlohmann::ordered_json()
                                 : process->instance(windows.first())->launchPlan().params;
    }
};

TEST_F(LinkRequestTest, CommandLineRdpOpensAPortForwardInRdpMode)
{
    EXPECT_TRUE(main->connectionRequests().handleUriLink({"--rdp", "9", "--password", "secret"}));
    const auto params = onlyWindowParams(WindowType::PortForward);
    EXPECT_EQ(params.at("isRDP"), true);
    EXPECT_EQ(params.at("password"), "secret");
    EXPECT_EQ(params.at("forceRelay"), nullptr);
}

TEST_F(LinkRequestTest, LinkAsFirstArgumentAndTerminalAdmin)
{
    EXPECT_TRUE(main->connectionRequests().handleUriLink({"veskara://terminal-admin/5?relay"}));
    const auto params = onlyWindowParams(WindowType::Terminal);
    EXPECT_EQ(params.at("id"), "5");
    EXPECT_EQ(params.at("forceRelay"), true);
    EXPECT_TRUE(core->terminalAdminSet);
}

TEST_F(LinkRequestTest, InputThatAsksForNothingIsNotHandled)
{
    ConnectionRequests& requests = main->connectionRequests();
    EXPECT_FALSE(requests.handleUriLink({}));
    EXPECT_FALSE(requests.handleUriLink({"--password", "pw"}));
    EXPECT_FALSE(requests.handleUriLink({}, std::nullopt, QString("veskara://config/1")));
    EXPECT_FALSE(requests.handleUriLink({}, std::nullopt, QString("not a link")));
    // Brings the program forward: handled, and no session.
    EXPECT_TRUE(requests.handleUriLink({}, std::nullopt, QString("veskara:///")));
    drainEvents();
    EXPECT_TRUE(facility().getAllSubWindowIds().isEmpty());
}

TEST_F(LinkRequestTest, ConnectInTheMainWindowStripsBlanksAndForcesTheRelay)
{
    core->relayIds.insert("123456789/r", "123456789");
    await(main->connectionRequests().connect(" 123 456 789/r ", ConnectRequest{.isViewCamera = true}));
    const auto params = onlyWindowParams(WindowType::ViewCamera);
    EXPECT_EQ(params.at("id"), "123456789");
    EXPECT_EQ(params.at("forceRelay"), true);
}

TEST_F(LinkRequestTest, DeliveredLinksReachTheAppOrTheCore)
{
    main->connectionRequests().onDeliveredLink("veskara://file-transfer/77", true);
    EXPECT_EQ(onlyWindowParams(WindowType::FileTransfer).at("id"), "77");
    main->connectionRequests().onDeliveredLink("veskara://connect/78", false);
    runUntil([&] { return !core->sentUrls.isEmpty(); });
    EXPECT_EQ(core->sentUrls, QStringList{"veskara://connect/78"});
}

TEST(LinkChannel, ASecondStartHandsItsLinkOver)
{
    const QString name = QStringLiteral("veskara-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    LinkChannel running(name);
    ASSERT_TRUE(running.listen());
    // Only this user may open the socket.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(running.fullServerName()) & others, QFileDevice::Permissions{});
    QStringList received;
    QObject::connect(&running, &LinkChannel::linkReceived,
                     [&](const QString& link) { received.append(link); });

    LinkChannel second(name);
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(second.handOver("veskara://connect/1"));
    runUntil([&] { return !received.isEmpty(); });
    EXPECT_EQ(received, QStringList{"veskara://connect/1"});
    EXPECT_FALSE(second.handOver(QString(LinkChannel::kMaxLinkBytes + 1, QLatin1Char('x'))));

    LinkChannel nobody(name + QStringLiteral("-none"));
    EXPECT_FALSE(nobody.handOver("veskara://connect/1"));
}

} // namespace
