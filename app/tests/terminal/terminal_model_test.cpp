// The terminal model over a fake core and a fake emulator (the real one where its answers matter).
#include "async_test_helper.h"
#include "hand_clock.h"
#include "log_capture.h"

#include "common/completer.h"
#include "generated_bridge/task_cancelled.h"
#include "models/terminal_model.h"
#include "platform/terminal/vterm_emulator.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <map>
#include <set>

using testing_support::drainEvents;
using testing_support::HandClock;
using testing_support::runUntil;
using Json = nlohmann::ordered_json;

namespace {

// Records every call; answers on the next turn unless its operation is held.
class FakeCore final : public TerminalCoreCalls {
public:
    struct Call {
        std::string op;
        int terminalId;
        QString data;
        uint rows = 0;
        uint cols = 0;
    };
    ~FakeCore() override
    {
        // Ends the calls still held as cancelled, so that no coroutine is left waiting for an
        // answer that cannot come.
        for (auto& held : m_held)
            held.fail(std::make_exception_ptr(TaskCancelled{}));
    }
    QCoro::Task<> open(QUuid, int id, uint rows, uint cols) override
    {
        return record({"open", id, {}, rows, cols});
    }
    QCoro::Task<> input(QUuid, int id, QString data) override { return record({"input", id, data}); }
    QCoro::Task<> resize(QUuid, int id, uint rows, uint cols) override
    {
        return record({"resize", id, {}, rows, cols});
    }
    QCoro::Task<> close(QUuid, int id) override { return record({"close", id}); }

    std::vector<Call> calls;
    std::set<std::string> hold; // operations left unanswered until release()
    // Answers the calls held so far but leaves `hold` as it is, so later calls of the same
    // operation are held again. The list is emptied before the first answer because a resumed
    // caller may make a new call, which would otherwise grow the list during the loop.
    void release()
    {
        for (auto& held : std::exchange(m_held, {}))
            held.complete(true);
    }
    QStringList inputs() const
    {
        QStringList sent;
        for (const Call& call : calls)
            if (call.op == "input")
                sent << call.data;
        return sent;
    }
    int count(const std::string& op) const
    {
        return int(
            std::count_if(calls.begin(), calls.end(), [&](const Call& call) { return call.op == op; }));
    }

private:
    // Notes the call at once, before it is answered, so a test can count a call that is still
    // held. The operation's name is copied first because `call` is moved into the list.
    QCoro::Task<> record(Call call)
    {
        const std::string op = call.op;
        calls.push_back(std::move(call));
        Completer<bool> done;
        if (hold.count(op))
            m_held.push_back(done);
        else
            done.complete(true);
        // The completer is passed as a parameter, not captured: a coroutine's frame keeps its
        // parameters, while captures would die with this temporary lambda.
        return [](Completer<bool> answer) -> QCoro::Task<> { co_await answer.future(); }(done);
    }
    std::vector<Completer<bool>> m_held;
};

// Stands in for the screen: it keeps what the model writes and lets a test play the user through
// type() and resizeTo(). It interprets no escape sequences and reports no lines, so tests that
// need the emulator's own answers use the real one.
class FakeEmulator final : public Emulator {
public:
    void write(const QString& text) override { written << text; }
    void paste(const QString& text) override { type(text); }
    int columns() const override { return m_columns; }
    int rows() const override { return m_rows; }
    int lineCount() const override { return 0; }
    QString lineText(int, int, int) const override { return {}; }
    bool lineContinues(int) const override { return false; }

    void type(const QString& text)
    {
        if (onOutput)
            onOutput(text);
    }
    // Stores the new size before the callback, so a handler that asks for columns() or rows() sees
    // the same numbers it was passed.
    void resizeTo(int columns, int rows, int cellWidth = 8, int cellHeight = 16)
    {
        m_columns = columns;
        m_rows = rows;
        if (onResize)
            onResize(columns, rows, cellWidth, cellHeight);
    }

    QStringList written;

private:
    int m_columns = 80;
    int m_rows = 24;
};

// Builds a peer event for terminal 1, the id make() gives the model. `fields` is merged last and
// so can replace a default, as when a test sends terminal_id 2.
Json response(const char* type, Json fields = Json::object())
{
    Json event{{"name", "terminal_response"}, {"type", type}, {"terminal_id", 1}};
    event.update(fields);
    return event;
}

QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

Json data(const QByteArray& bytes)
{
    return response("data", {{"data", bytes.toBase64().toStdString()}});
}

class TerminalModelTest : public ::testing::Test {
protected:
    // Held calls are answered, as a closing window's ports end them, so no task outlives the test.
    void TearDown() override
    {
        // The answers resume the waiting coroutines, and draining afterwards lets them run to
        // their end while the fixture's members still exist.
        core->release();
        drainEvents();
    }

    // A model over the fakes; with `emulator` false it gets the real libvterm one.
    void make(bool fakeEmulator = true)
    {
        // Each call replaces the model, and the services hold the `core` of that moment, so a test
        // that wants a new core must set it before calling make().
        TerminalModel::Services services;
        services.core = core;
        services.sessionId = QUuid::createUuid();
        services.peerId = QStringLiteral("peer1");
        services.clock = &clock;
        // Looks the id up in the fixture on each call, so a test may change `registered` after the
        // model is built.
        services.isRegistered = [this](int id) { return registered.count(id) != 0; };
        services.restoreSessions = [this](QString json) { restores << json; };
        services.dismissDialogs = [this] { ++dismissed; };
        std::unique_ptr<Emulator> emulator;
        if (fakeEmulator) {
            auto owned = std::make_unique<FakeEmulator>();
            // The model takes ownership of the emulator, so this pointer is good only while that
            // model lives. With the real emulator `fake` is left as it was, and tests go through
            // model->vterm() instead.
            fake = owned.get();
            emulator = std::move(owned);
        }
        model = std::make_shared<TerminalModel>(std::move(services), 1, std::move(emulator));
    }
    // Delivers a successful open, with `fields` added or replacing defaults, then drains events so
    // that what the open sets off, such as sending held input, has run on return.
    void open(Json fields = Json::object())
    {
        Json event = response("opened", {{"success", true}});
        event.update(fields);
        model->handleTerminalResponse(event);
        drainEvents();
    }
    void layOut()
    {
        fake->resizeTo(80, 24);
        drainEvents(); // the frame ends on the next turn without a view
        ASSERT_TRUE(model->viewReady());
    }

    std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
    // The model gets this clock's address, so the clock is declared before it and destroyed after
    // it.
    HandClock clock;
    std::set<int> registered;
    QStringList restores;
    int dismissed = 0;
    FakeEmulator* fake = nullptr;
    std::shared_ptr<TerminalModel> model;
};

} // namespace

TEST_F(TerminalModelTest, HoldsOutputUntilTheViewIsLaidOutAndCapsItAtTheNewest8192Units)
{
    make();
    for (int i = 0; i < 10; ++i)
        model->handleTerminalResponse(data(QByteArray(1000, char('a' + i))));
    // Whole chunks are dropped from the oldest end: eight make 8000 units, and a ninth would make
    // 9000, above 8192. Of the ten chunks `a` to `j`, `a` and `b` go and `c` to `j` stay.
    EXPECT_EQ(model->pendingOutputCount(), 8);
    EXPECT_EQ(model->pendingOutputSize(), 8000);
    EXPECT_TRUE(fake->written.isEmpty());
    layOut();
    ASSERT_EQ(fake->written.size(), 8);
    EXPECT_EQ(fake->written.front(), QString(1000, QLatin1Char('c')));
    EXPECT_EQ(fake->written.back(), QString(1000, QLatin1Char('j')));
    EXPECT_EQ(model->pendingOutputSize(), 0);

    make();
    // A single chunk above the limit is cut instead of dropped: 808 + 8192 = 9000 units, of which
    // the last 8192 remain.
    model->handleTerminalResponse(data(QByteArray(808, 'x') + QByteArray(8192, 'y')));
    EXPECT_EQ(model->pendingOutputSize(), 8192);
    // A tail that would start inside a surrogate pair starts after it.
    QString pairs = QString(8191, QLatin1Char('z'));
    // The emoji takes two UTF-16 units, so the text has 8193. Keeping the last 8192 would begin
    // with the second half of the pair, so that unit goes too and 8191 remain.
    pairs.prepend(QString::fromUtf8("\xf0\x9f\x98\x80"));
    model->handleTerminalResponse(response("data", {{"data", pairs.toStdString()}}));
    EXPECT_EQ(model->pendingOutputSize(), 8191);
    layOut();
    EXPECT_EQ(fake->written.front(), QString(8191, QLatin1Char('z')));
}

TEST_F(TerminalModelTest, InputTypedBeforeTheOpenIsSentInTypedOrderAfterIt)
{
    make();
    fake->type("l");
    fake->type("s");
    EXPECT_EQ(model->pendingInputCount(), 2);
    EXPECT_TRUE(core->inputs().isEmpty());
    // Holding `input` shows that the sends are serial: the open sends `l`, and `s` has to wait
    // until that call is answered.
    core->hold = {"input"};
    int changes = 0;
    QObject::connect(model.get(), &TerminalModel::changed, [&] { ++changes; });
    open();
    ASSERT_EQ(core->inputs(), QStringList{"l"});
    fake->type("\r"); // typed while the held input is being sent: it waits behind it
    // Each round answers the one input under way, which lets the next go out; three rounds cover
    // `l`, `s` and the return.
    for (int round = 0; round < 3; ++round) {
        core->release();
        drainEvents();
    }
    EXPECT_EQ(core->inputs(), (QStringList{"l", "s", "\r"}));
    // The open is the only change reported; sending input adds none.
    EXPECT_EQ(changes, 1);
    core->hold.clear();
    fake->type("x");
    drainEvents();
    EXPECT_EQ(core->inputs().back(), "x");
}

TEST_F(TerminalModelTest, AShellThePeerDoesNotConfirmClosesTheTerminalAndDropsHeldInput)
{
    struct Row {
        const char* name;
        Json fields;
        bool accepted;
    };
    // Both shell and elevation must match what was asked for. Elevation may also arrive as the
    // text "true", which counts as the boolean.
    const Row rows[] = {
        {"same shell and elevation", {{"shell", "bash"}, {"elevated", true}}, true},
        {"another shell", {{"shell", "zsh"}, {"elevated", true}}, false},
        {"not elevated", {{"shell", "bash"}, {"elevated", false}}, false},
        {"elevated as a text", {{"shell", "bash"}, {"elevated", "true"}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new core for each row starts the call counts at zero. It is set before make(), which
        // hands it to the model.
        core = std::make_shared<FakeCore>();
        make();
        model->shell = "bash";
        model->admin = true;
        fake->type("secret");
        layOut();
        open(row.fields);
        EXPECT_EQ(model->opened(), row.accepted);
        // A refused answer leads to exactly one close, the held `secret` is never sent, and the
        // user is told in the terminal. An accepted one sends the input and closes nothing.
        EXPECT_EQ(core->count("close"), row.accepted ? 0 : 1);
        EXPECT_EQ(core->inputs(), row.accepted ? QStringList{"secret"} : QStringList{});
        EXPECT_EQ(fake->written.join("").contains("Die Gegenseite bestaetigt"), !row.accepted);
    }
    // Without a chosen shell nothing is compared.
    make();
    open({{"shell", "anything"}, {"elevated", true}});
    EXPECT_TRUE(model->opened());
}

TEST_F(TerminalModelTest, DecodesOutputStatefullyAndTakesAnythingElseAsItIs)
{
    make();
    layOut();
    // The letter is two bytes in UTF-8 and is split over two events. The decoder has to keep the
    // first byte until the second arrives; decoding each event alone would write replacement
    // characters.
    const QByteArray e = QString::fromUtf8("é").toUtf8();
    model->handleTerminalResponse(data(e.left(1)));
    model->handleTerminalResponse(data(e.mid(1) + "!"));
    EXPECT_EQ(fake->written.join(""), QString::fromUtf8("é!"));
    fake->written.clear();

    struct Row {
        const char* name;
        Json value;
        QString written; // empty: nothing written
    };
    // Text that is not strict base64 is written unchanged, including the unpadded one with a
    // space. A list must hold bytes throughout: one bad element rejects it whole, so the valid 104
    // before 256 is not written either. A byte that is not UTF-8 becomes U+FFFD.
    const Row rows[] = {
        {"not base64", "plain text?", "plain text?"},
        {"unpadded base64", "YWJj ZA", "YWJj ZA"},
        {"a list of bytes", Json::array({104, 105}), "hi"},
        {"malformed utf-8", base64("a\xff").toStdString(), QString::fromUtf8("a\xef\xbf\xbd")},
        {"a byte out of range", Json::array({104, 256}), ""},
        {"a byte that is not a number", Json::array({104, "i"}), ""},
        {"a number", 42, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake->written.clear();
        model->handleTerminalResponse(response("data", {{"data", row.value}}));
        EXPECT_EQ(fake->written.join(""), row.written);
    }
    fake->written.clear();
    // None of these is output for this terminal: an event without data, a type that writes
    // nothing, a value that is no object, and an event for terminal 2.
    model->handleTerminalResponse(response("data")); // no "data"
    model->handleTerminalResponse(response("resized"));
    model->handleTerminalResponse(Json::array({1, 2}));
    model->handleTerminalResponse(response("data", {{"terminal_id", 2}, {"data", "aGk="}}));
    EXPECT_TRUE(fake->written.isEmpty());
}

TEST_F(TerminalModelTest, ReplayedOutputKeepsOnlyItsOwnAnswersFromThePeer)
{
    for (const char* how : {"flag", "message"}) {
        SCOPED_TRACE(how);
        core = std::make_shared<FakeCore>();
        // The real emulator is needed because the fake would not answer the device attributes
        // query.
        make(false);
        model->vterm()->resize(80, 24, 8, 16);
        drainEvents();
        ASSERT_TRUE(model->viewReady());
        // The peer can announce a replay in two ways, by a flag or by the reattached message, and
        // both must have the same effect.
        open(std::string(how) == "flag" ? Json{{"replay_terminal_output", true}}
                                        : Json{{"message", TerminalModel::kReattachedMessage}});
        // The first output after such an open is the replay. The query in it belongs to the past,
        // so the emulator's answer must not reach the peer as typed input.
        model->handleTerminalResponse(data("\x1b[c"));
        drainEvents();
        EXPECT_TRUE(core->inputs().isEmpty());
        // The same query again is live output and gets its one answer, so the suppression covers
        // just the replayed event.
        model->handleTerminalResponse(data("\x1b[c"));
        drainEvents();
        ASSERT_EQ(core->inputs().size(), 1);
        EXPECT_TRUE(core->inputs().front().startsWith("\x1b[?"));
    }
}

TEST_F(TerminalModelTest, ReadsIdsCodesAndSuccessByTheirRules)
{
    struct IdRow {
        const char* name;
        Json value;
        int expected;
        const char* logged; // empty: no line
    };
    // Ids and exit codes share one rule: integers and decimal texts are taken, anything else gives
    // 0. A real is refused, not cut down to 1, and 2 to the power of 40 is refused instead of
    // wrapping.
    const IdRow ids[] = {
        {"an integer", 3, 3, ""},
        {"a decimal text", "3", 3, ""},
        {"a text that is no number", "x3", 0, "Failed to parse terminal_id as integer"},
        {"beyond int", int64_t(1) << 40, 0, "Unexpected terminal_id type"},
        {"a real", 1.5, 0, "Unexpected terminal_id type"},
    };
    for (const IdRow& row : ids) {
        SCOPED_TRACE(row.name);
        // One capture for each row, so a line logged for an earlier row cannot satisfy this one.
        LogCapture log;
        EXPECT_EQ(TerminalModel::getTerminalIdFromEvt(Json{{"terminal_id", row.value}}), row.expected);
        EXPECT_EQ(TerminalModel::getExitCodeFromEvt(Json{{"exit_code", row.value}}), row.expected);
        if (*row.logged) {
            EXPECT_TRUE(log.contains(row.logged));
        }
    }
    LogCapture log;
    EXPECT_EQ(TerminalModel::getTerminalIdFromEvt(Json::object()), 0);
    EXPECT_TRUE(log.contains("Event does not contain terminal_id"));
    struct SuccessRow {
        Json value;
        bool expected;
    };
    // Success is the boolean or the text "true" in any letter case; the number 1 does not count,
    // nor does an absent field.
    for (const SuccessRow& row :
         {SuccessRow{true, true}, {"TRUE", true}, {"yes", false}, {1, false}, {false, false}})
        EXPECT_EQ(TerminalModel::getSuccessFromEvt(Json{{"success", row.value}}), row.expected) << row.value;
    EXPECT_FALSE(TerminalModel::getSuccessFromEvt(Json::object()));
    EXPECT_TRUE(log.contains("Event does not contain success"));
}

TEST_F(TerminalModelTest, SizeChangesBelowOneCellAreIgnoredAndValidOnesReachPageAndPeer)
{
    make();
    std::vector<int> seen;
    model->onTerminalResized = [&](int columns, int rows, int, int) { seen = {columns, rows}; };
    open();
    // One call has no columns and the other a cell without width. Either is enough to ignore the
    // change, although the rest of the size is valid.
    fake->resizeTo(0, 24);
    fake->resizeTo(80, 24, 0, 16);
    drainEvents();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(core->count("resize"), 0);
    fake->resizeTo(100, 30);
    drainEvents();
    EXPECT_EQ(seen, (std::vector<int>{100, 30}));
    ASSERT_EQ(core->count("resize"), 1);
    // The page's callback takes columns first while the core takes rows first; unequal numbers,
    // 100 and 30, would show a swap.
    EXPECT_EQ(core->calls.back().rows, 30u);
    EXPECT_EQ(core->calls.back().cols, 100u);
}

TEST_F(TerminalModelTest, OpenAndCloseTimeOutOnTheWindowsClock)
{
    make();
    layOut();
    // With both calls held, only the clock can end them, so the timeouts are what is tested.
    core->hold = {"open", "close"};
    model->onReady();
    drainEvents();
    EXPECT_EQ(dismissed, 1);
    ASSERT_EQ(core->count("open"), 1);
    // The limit is 5000 ms: nothing is written at 4999, and the message comes with the next
    // millisecond.
    clock.advance(std::chrono::milliseconds(4999));
    EXPECT_TRUE(fake->written.isEmpty());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(fake->written.join(""), "Failed to open terminal: Connection timeout\r\n");
    EXPECT_FALSE(model->opened());

    // An answer that arrives after the timeout still opens the terminal.
    open();
    testing_support::await(model->openTerminal());
    EXPECT_EQ(core->count("open"), 1) << "opened: nothing to do";
    model->onReady(); // a reconnection forces the open of an opened terminal
    drainEvents();
    EXPECT_EQ(core->count("open"), 2);

    int changes = 0;
    QObject::connect(model.get(), &TerminalModel::changed, [&] { ++changes; });
    bool closed = false;
    // Takes the model and the flag as parameters so that they live in the coroutine's frame. The
    // returned task is kept in `task` while the clock is moved.
    const auto closing = [](std::shared_ptr<TerminalModel> terminal, bool& done) -> QCoro::Task<> {
        co_await terminal->closeTerminal();
        done = true;
    };
    auto task = closing(model, closed);
    // This ends the held close but stays below the 5000 ms of the second open, which is still
    // unanswered.
    clock.advance(std::chrono::milliseconds(3000));
    EXPECT_TRUE(runUntil([&] { return closed; }));
    EXPECT_FALSE(model->opened());
    EXPECT_EQ(changes, 1);
    testing_support::await(model->closeTerminal());
    EXPECT_EQ(core->count("close"), 1) << "not opened: nothing sent";
    EXPECT_EQ(changes, 1);
}

TEST_F(TerminalModelTest, AsksTheWindowToRestoreOnlyTerminalsNotOpenHere)
{
    make();
    // Of the five entries, 1 and 2 are open here and "3" and 1.5 are not integers, so only 4 is
    // asked for.
    registered = {1, 2};
    open({{"persistent_sessions", Json::array({1, 2, "3", 4, 1.5})}});
    ASSERT_EQ(restores.size(), 1);
    EXPECT_EQ(Json::parse(restores.front().toStdString()),
              Json::parse(R"({"peer_id":"peer1","persistent_sessions":[4]})"));
    // With 4 registered too, nothing is left to restore and no request is made, not even an empty
    // one.
    registered = {1, 2, 4};
    open({{"persistent_sessions", Json::array({1, 2, 4})}});
    EXPECT_EQ(restores.size(), 1);
}

TEST_F(TerminalModelTest, ClosedAndErrorAnswersAreWrittenAndDisposeIsFinal)
{
    make();
    layOut();
    int closedCalls = 0;
    model->onTerminalClosed = [&] { ++closedCalls; };
    open();
    model->handleTerminalResponse(response("error", {{"message", "boom"}}));
    // An error without a message is written as "Unknown error". Neither error closes the terminal;
    // only the `closed` answer does, and without an exit code it reports 0.
    model->handleTerminalResponse(response("error"));
    EXPECT_TRUE(model->opened());
    model->handleTerminalResponse(response("closed"));
    EXPECT_EQ(fake->written.join(""), "\r\nTerminal error: boom\r\n\r\nTerminal error: Unknown "
                                      "error\r\n\r\nTerminal closed with exit code: 0\r\n");
    EXPECT_FALSE(model->opened());
    EXPECT_EQ(closedCalls, 1);

    model->dispose();
    // A second dispose() must do no harm. The test goes on using `fake` afterwards, so disposing
    // must not destroy the emulator while the model lives.
    model->dispose();
    EXPECT_TRUE(model->disposed());
    fake->written.clear();
    // After disposal, late output is not written and typed text is not even queued.
    model->handleTerminalResponse(data("late"));
    fake->type("typed");
    drainEvents();
    EXPECT_TRUE(fake->written.isEmpty());
    EXPECT_EQ(model->pendingInputCount(), 0);
}
