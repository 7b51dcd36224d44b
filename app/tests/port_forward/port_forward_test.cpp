// The port-forward page and window: the port filter and rule records alone, then windows over the
// stand-in core whose tunnels carry bytes to a loopback echo server.
#include "log_capture.h"
#include "standin_window_fixture.h"

#include "common/object_registry.h"
#include "core/platform_ffi.h"
#include "desktop/pages/port_forward_page.h"
#include "desktop/pages/port_forward_tab_page.h"
#include "generated_bridge/tavrix_impl.h"
#include "instance/port_forward_window.h"
#include "instance/tab_framework.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "platform/multi_window_facility.h"
#include "platform/native_window_manager.h"
#include "platform/window_frame.h"
#include "utils/tavrix_multi_window_manager.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using testing_support::await;
using testing_support::runUntil;
using Json = nlohmann::ordered_json;

// The filter keeps a text whole or drops it whole; it never shortens or repairs one. So "65536"
// becomes empty rather than "6553", and " 80" is not trimmed to "80". A lone "0" is kept, since a
// zero is refused only when digits follow it.
TEST(PortFilter, KeepsOnlyWholePortsWithoutLeadingZeros)
{
    const struct {
        const char* text;
        const char* kept;
    } rows[] = {{"0", "0"},    {"05", ""},     {"8080", "8080"}, {"65535", "65535"},
                {"65536", ""}, {"99999", ""},  {"1a", ""},       {"", ""},
                {" 80", ""},   {"123456", ""}, {"6553", "6553"}, {"60000", "60000"}};
    for (const auto& row : rows)
        EXPECT_EQ(filterPortText(QString::fromLatin1(row.text)), QString::fromLatin1(row.kept)) << row.text;
}

// A record is taken as a whole: one bad rule makes the call throw instead of being skipped. The
// bad rows cover a wrong outer type, text that is not JSON, a missing or non-array rule list, a
// rule of two elements, and wrong types or an oversized number inside a rule.
TEST(PortForwardRecord, ReadsRulesInOrderAndRefusesBadRecords)
{
    const auto rules =
        portForwardsOfRecord(R"({"port_forwards": [[8080, "localhost", 80], [2222, "10.0.0.2", 22]]})");
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0], (PortForward{8080, "localhost", 80}));
    EXPECT_EQ(rules[1], (PortForward{2222, "10.0.0.2", 22}));
    for (const char* bad :
         {"[]", "not json", R"({"info": {}})", R"({"port_forwards": {}})",
          R"({"port_forwards": [[8080, "localhost"]]})", R"({"port_forwards": [["80", "h", 80]]})",
          R"({"port_forwards": [[80, 5, 80]]})", R"({"port_forwards": [[80, "h", 8.5]]})",
          R"({"port_forwards": [[80, "h", 99999999999]]})"})
        EXPECT_THROW(portForwardsOfRecord(QString::fromLatin1(bad)), std::invalid_argument) << bad;
}

// Sends back what it reads.
class EchoServer {
public:
    EchoServer()
    {
        // No port is given, so the system picks a free one and port() reports it.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The socket is also the context object, so the connection ends with it and the
                // lambda cannot run on a deleted socket.
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [socket] { socket->write(socket->readAll()); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// What comes back from 127.0.0.1:port for `text`; empty when the port refuses.
QByteArray echoThrough(quint16 port, const QByteArray& text)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Waits for either outcome. After connectToHost() the socket leaves UnconnectedState, so
    // finding it there again means that the connection failed, and a refused port need not run
    // into the timeout.
    if (!runUntil([&] {
            return socket.state() == QAbstractSocket::ConnectedState ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        }) ||
        socket.state() != QAbstractSocket::ConnectedState)
        return {};
    socket.write(text);
    QByteArray answer;
    // TCP may deliver the answer in pieces, so they are gathered until as many bytes are back as
    // were sent. If the peer hangs up first or the wait runs out, the part received so far is
    // returned.
    runUntil([&] {
        answer += socket.readAll();
        return answer.size() >= text.size() || socket.state() != QAbstractSocket::ConnectedState;
    });
    return answer;
}

// With VESKARA_SCREENSHOT_DIR set, the window is saved there under `name`.
void screenshot(QWidget* window, const char* name)
{
    const QString dir = qEnvironmentVariable("VESKARA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        window->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + ".png"));
}

// Listening without a port number makes the system choose one. The probe closes when it goes out
// of scope, which leaves the number free for a forward to listen on.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

class PortForwardWindow : public testing_support::StandinWindowFixture {
protected:
    // The peer config and both installers come before startProcess(), so the process starts with
    // them in place.
    void SetUp() override
    {
        StandinWindowFixture::SetUp();
        writeSmallPeerConfig();
        installTabFramework(pages);
        installPortForwardWindow(pages);
        startProcess();
    }

    // Awaiting the call is not enough: the window counts as open once its tab state is registered
    // and holds a page for the peer. Instance 1 is the first window opened beside the main one, so
    // a test uses this once and adds further peers through newPortForward(). After a timeout the
    // result may be null.
    WindowInstance* openPortForward(WindowInstance& main, const QString& peerId, bool isRDP)
    {
        await(main.tavrixWinManager().newPortForward(peerId, isRDP));
        EXPECT_TRUE(runUntil([&] {
            WindowInstance* sub = process->instance(1);
            return sub && sub->objects().isRegistered<PortForwardTabPageState>() && pageOf(*sub, peerId);
        }));
        return process->instance(1);
    }
    static PortForwardTabPageState& tabs(WindowInstance& window)
    {
        return window.objects().find<PortForwardTabPageState>();
    }
    // Asks whether the tab state is registered before looking it up, because this is polled while
    // the window is still being built. Null means that there is no page yet.
    static PortForwardPage* pageOf(WindowInstance& window, const QString& peerId)
    {
        return window.objects().isRegistered<PortForwardTabPageState>() ? tabs(window).pageOf(peerId)
                                                                        : nullptr;
    }
    // Types into a field as a user would.
    static void type(QLineEdit* field, const QString& text)
    {
        // Key clicks reach the field one at a time, so its edit handling runs after each
        // character, which a single setText() would not show.
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // Typing adds to what a field already holds, so the three fields must be empty beforehand. An
    // accepted Add clears the local port field, while a refused one leaves its texts behind.
    static void addThroughFields(PortForwardPage& page, const QString& local, const QString& host,
                                 const QString& remote)
    {
        type(page.localPortField(), local);
        type(page.remoteHostField(), host);
        type(page.remotePortField(), remote);
        page.findChild<QPushButton*>("portForwardAdd")->click();
    }
    static std::vector<Json> portCalls(const char* op) { return callsOf(op); }
};

TEST_F(PortForwardWindow, ARuleAddedInTheTableCarriesBytesUntilItIsRemoved)
{
    EchoServer echo;
    WindowInstance* main = startMain();
    WindowInstance* window = openPortForward(*main, "123456789", false);
    ASSERT_NE(window, nullptr);
    PortForwardPage& page = *pageOf(*window, "123456789");
    ASSERT_TRUE(runUntil([&] { return window->frame()->isVisible(); }));
    // Each peer has its own FFI in the window's registry, told apart by a tag made from the peer
    // id.
    EXPECT_TRUE(window->objects().isRegistered<FFI>(PortForwardPageState::registryTag("123456789")));
    EXPECT_FALSE(page.banner()->isVisible()) << "no rule yet";
    screenshot(window->frame(), "port-forward-empty");
    EXPECT_TRUE(runUntil([&] { return window->frame()->windowTitle().endsWith("Port Forward - Veskara"); }));

    // A port field empties on an edit that breaks the number; Add with a port missing does nothing.
    type(page.localPortField(), "0");
    EXPECT_EQ(page.localPortField()->text(), "0");
    // The field already holds "0", so this key makes it "05"; the leading zero breaks the number
    // and the whole field is emptied.
    type(page.localPortField(), "5");
    EXPECT_EQ(page.localPortField()->text(), "");
    type(page.remoteHostField(), "kept");
    // Both port fields are empty here, so Add must neither send a call nor discard the host
    // already typed.
    page.findChild<QPushButton*>("portForwardAdd")->click();
    settle();
    EXPECT_TRUE(portCalls("session_add_port_forward").empty());
    EXPECT_EQ(page.remoteHostField()->text(), "kept");
    // Without this the next host would be typed after "kept".
    page.remoteHostField()->clear();

    // Blanks only add nothing; an empty host is "localhost"; a host is sent trimmed.
    const quint16 local = freePort();
    // A host of three blanks is refused, although a host left wholly empty is accepted below and
    // becomes "localhost".
    addThroughFields(page, QString::number(local), "   ", QString::number(echo.port()));
    settle();
    EXPECT_TRUE(portCalls("session_add_port_forward").empty());
    // The refused Add left its texts in place, and typing the same port again would double its
    // digits.
    page.localPortField()->clear();
    page.remoteHostField()->clear();
    page.remotePortField()->clear();
    addThroughFields(page, QString::number(local), "", QString::number(echo.port()));
    ASSERT_TRUE(runUntil([&] { return page.state().rules.value().size() == 1; }));
    EXPECT_EQ(page.state().rules.value()[0], (PortForward{local, "localhost", echo.port()}));
    EXPECT_EQ(page.localPortField()->text(), "");
    EXPECT_TRUE(page.banner()->isVisible());
    EXPECT_EQ(echoThrough(local, "through the tunnel"), "through the tunnel");
    const quint16 second = freePort();
    addThroughFields(page, QString::number(second), "  127.0.0.1 ", QString::number(echo.port()));
    ASSERT_TRUE(runUntil([&] { return page.state().rules.value().size() == 2; }));
    EXPECT_EQ(page.state().rules.value()[1].remoteHost, "127.0.0.1");
    testing_support::drainEvents();
    screenshot(window->frame(), "port-forward-rules");

    // A row's remove button sends its local port only; the port refuses afterwards.
    const auto removes = page.findChildren<QToolButton*>("portForwardRemove");
    ASSERT_EQ(removes.size(), 2);
    // The first button belongs to the first rule, which the recorded localPort below confirms.
    removes[0]->click();
    ASSERT_TRUE(runUntil([&] { return page.state().rules.value().size() == 1; }));
    const auto removed = portCalls("session_remove_port_forward");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].at("localPort"), local);
    // echoThrough() gives an empty answer when the connection is refused, so this shows that the
    // listener has gone and not just the table row.
    EXPECT_EQ(echoThrough(local, "gone"), "");
    // Removing one rule must leave the other tunnel running.
    EXPECT_EQ(echoThrough(second, "still"), "still");
}

TEST_F(PortForwardWindow, RdpModeReadsNoRuleAndNewRdpReachesThePeersRdpService)
{
    EchoServer rdp;
    WindowInstance* main = startMain();
    // The peer's RDP port is set before the window opens and points at the echo server, so a
    // working RDP tunnel can be recognised by its echo.
    await(main->objects().find<FFI>().environment().platformFfi->ffiBind().mainSetPeerOption(
        "123456789", "rdp_port", QString::number(rdp.port())));
    WindowInstance* window = openPortForward(*main, "123456789", true);
    PortForwardPage& page = *pageOf(*window, "123456789");
    ASSERT_TRUE(runUntil([&] { return window->frame()->isVisible(); }));
    settle();
    EXPECT_TRUE(page.banner()->isVisible()) << "always in RDP mode";
    screenshot(window->frame(), "port-forward-rdp");
    // No input fields at all means that RDP mode offers no way to add a rule.
    EXPECT_EQ(page.findChildren<QLineEdit*>().size(), 0);
    page.findChild<QPushButton*>("portForwardNewRdp")->click();
    settle();
    ASSERT_EQ(portCalls("session_new_rdp").size(), 1u);
    const QString session = page.ffi()->sessionId().toString(QUuid::WithoutBraces);
    char* text = standin_port_forwarding(session.toUtf8().constData());
    const Json forwarding = Json::parse(text);
    standin_free_text(text);
    ASSERT_EQ(forwarding.at("new_rdp").size(), 1u);
    // The entry in new_rdp is a local port; a connection to it must come out at the port stored in
    // rdp_port.
    EXPECT_EQ(echoThrough(forwarding["new_rdp"][0].get<quint16>(), "rdp bytes"), "rdp bytes");
    // The RDP tunnel works without becoming a rule, so the page has no row to remove.
    EXPECT_TRUE(page.state().rules.value().empty());
    EXPECT_TRUE(page.findChildren<QToolButton*>("portForwardRemove").isEmpty());
}

TEST_F(PortForwardWindow, OneTabPerPeerWhateverTheModeAndTheLastTabClosesTheWindow)
{
    LogCapture log;
    WindowInstance* main = startMain();
    WindowInstance* window = openPortForward(*main, "111111111", false);
    // The second peer joins the window that is already open, in RDP mode beside a plain forward,
    // which gives two tabs.
    await(main->tavrixWinManager().newPortForward("222222222", true));
    ASSERT_TRUE(runUntil([&] { return pageOf(*window, "222222222") != nullptr; }));
    EXPECT_EQ(tabs(*window).controller()->length(), 2);

    // An existing peer in the other mode: logged, nothing opened or selected.
    const int selected = tabs(*window).controller()->state().selected;
    await(main->tavrixWinManager().newPortForward("111111111", true));
    settle();
    EXPECT_EQ(tabs(*window).controller()->length(), 2);
    EXPECT_EQ(tabs(*window).controller()->state().selected, selected);
    EXPECT_TRUE(log.contains("port forward 111111111 exists"));

    // Malformed calls fail and add nothing.
    for (const char* bad : {"not json", R"({"id": 5, "isRDP": false})", R"({"id": "333333333"})",
                            R"({"id": "333333333", "isRDP": "yes"})"}) {
        EXPECT_ANY_THROW(await(main->tavrixWinManager().call(WindowType::PortForward, "new_port_forward",
                                                             JsonText{QString::fromLatin1(bad)})))
            << bad;
    }
    settle();
    EXPECT_EQ(tabs(*window).controller()->length(), 2);

    // The call log masks secrets.
    const QString line = PortForwardTabPageState::callLogLine(
        "new_port_forward", JsonText{R"({"id":"1","password":"hunter2","connToken":"tok"})"}, 0);
    EXPECT_FALSE(line.contains("hunter2"));
    EXPECT_FALSE(line.contains("tok\""));

    // Closing one of two keeps the window; closing the last asks it to close; the tag is freed.
    const auto closes = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return callsOf("session_close").size();
    };
    tabs(*window).controller()->closeBy("222222222");
    ASSERT_TRUE(runUntil([&] { return closes() == 1; }));
    // Once the tag is free, a later tab for the same peer can register its FFI again.
    EXPECT_FALSE(window->objects().isRegistered<FFI>(PortForwardPageState::registryTag("222222222")));
    EXPECT_TRUE(process->facility().hasWindow(1));
    EXPECT_FALSE(process->facility().isHidden(1));
    tabs(*window).controller()->closeBy("111111111");
    EXPECT_TRUE(runUntil([&] { return closes() == 2; }));
    // The window may be destroyed or just hidden after its last tab; either counts as closed.
    EXPECT_TRUE(
        runUntil([&] { return !process->facility().hasWindow(1) || process->facility().isHidden(1); }));
}

TEST_F(PortForwardWindow, OnDestroyAndTheCloseButtonEndEverySessionAtOnce)
{
    WindowInstance* main = startMain();
    WindowInstance* window = openPortForward(*main, "111111111", false);
    await(main->tavrixWinManager().newPortForward("222222222", false));
    ASSERT_TRUE(runUntil([&] { return pageOf(*window, "222222222") != nullptr; }));
    settle();
    const auto closes = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return callsOf("session_close").size();
    };
    // Later counts are compared with this one, so only the closes made from here on matter.
    const std::size_t before = closes();
    // Two tabs are open, so two closes must follow. The tab list empties, but the window stays and
    // can take a new page, as the next peer shows.
    await(tabs(*window).handleCall("onDestroy", {}, 0));
    EXPECT_TRUE(runUntil([&] { return closes() == before + 2; }));
    EXPECT_EQ(tabs(*window).controller()->length(), 0);
    settle();
    EXPECT_TRUE(process->facility().hasWindow(1)) << "onDestroy does not ask the window to close";
    EXPECT_FALSE(process->facility().isHidden(1));

    await(main->tavrixWinManager().newPortForward("333333333", false));
    ASSERT_TRUE(runUntil([&] { return pageOf(*window, "333333333") != nullptr; }));
    // The close button handler ends the sessions itself and answers true. It adds one close to the
    // two from onDestroy, hence before + 3.
    EXPECT_EQ(await(tabs(*window).handleWindowCloseButton()), std::optional<bool>(true));
    EXPECT_EQ(tabs(*window).controller()->length(), 0);
    EXPECT_TRUE(runUntil([&] { return closes() == before + 3; }));
}

} // namespace
