// The three call kinds, argument encoding and every failure path, against the misbehaving test core.
#include "bridge_test_support.h"
#include "misbehaving_core.h"
#include "tagged_values.h"

#include "generated_bridge/msg_from_ui.h"
#include "generated_bridge/tavrix_impl.h"
#include "generated_bridge/tavrix_library.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using bridge_test::failure;
using testing_support::await;
using testing_support::runUntil;

namespace {

// Checks the Tavrix bindings against a loaded test core whose replies are prepared by the test.
// The fixture loads the library, resets the core and creates one TavrixImpl, while the arena
// builds the tagged values. A test sets the reply, makes the call, then compares the result or
// error with the counts and arguments the core recorded. Stream tests instead take the port with
// test_last_port() and post items to it themselves. Replies are delivered through the event loop,
// so those tests await the task or run the loop until a condition holds.
int g_releases = 0;
// Release callback for external data. It counts calls and frees nothing, because the storage
// belongs to the arena.
void countRelease(int64_t, void*)
{
    ++g_releases;
}

// Copies by explicit size because arguments may hold zero bytes: the int32 list {1, -1} is eight
// bytes, and on a little-endian machine a C string would end after the first.
std::string argBytes(int index)
{
    return std::string(test_arg_data(index), static_cast<size_t>(test_arg_size(index)));
}

class CallConvention : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here makes gtest skip the test body, so no test runs without a core.
        ASSERT_TRUE(library.load()) << library.errorString().toStdString();
        // Must come before TavrixImpl is built: its constructor raises "set_up", and a later test
        // expects that count to be 1.
        test_reset();
        g_releases = 0;
        impl = std::make_unique<TavrixImpl>(library, &context);
    }

    // Returns the CoreCallError thrown by `call`. Other exception types pass through and fail the
    // test; with no exception it records a failure and returns an empty error so that the caller
    // can go on comparing.
    CoreCallError syncFailure(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const CoreCallError& error) {
            return error;
        }
        ADD_FAILURE() << "no CoreCallError";
        return CoreCallError("", "");
    }

    // Declared before impl, so that impl is destroyed while the library and the context still
    // exist.
    TavrixLibrary library{QString::fromUtf8(BRIDGE_TEST_CORE_PATH)};
    QObject context;
    std::unique_ptr<TavrixImpl> impl;
    TaggedArena arena;
};

TEST_F(CallConvention, SyncCallReadsTheResultAndReleasesTheRecordOnce)
{
    // A sync record is a pair: the value, then a flag that is true on success.
    test_set_reply(arena.syncResult(arena.text("Veskara"), true));
    EXPECT_EQ(impl->mainGetAppNameSync(), "Veskara");
    EXPECT_EQ(test_count("free"), 1);
}

// A false flag gives EXECUTE_SYNC with the core's own text, while a record that cannot be read
// gives EXECUTE_SYNC_ABORT. In both cases the record must go back to the core exactly once.
TEST_F(CallConvention, SyncFailuresSurfaceAsCoreCallErrorsAndReleaseOnce)
{
    char* storage = arena.storage(8);
    const struct {
        const char* name;
        void* record;
        QString code;
        QString message; // checked when not empty
    } rows[] = {
        {"core reports failure", arena.syncResult(arena.text("no name here"), false), "EXECUTE_SYNC",
         "no name here"},
        {"wrong result kind", arena.syncResult(arena.i32(3), true), "EXECUTE_SYNC_ABORT",
         "expected a text, got kind 2"},
        {"one item", arena.array({arena.text("x")}), "EXECUTE_SYNC_ABORT", ""},
        {"three items", arena.array({arena.text("x"), arena.boolean(true), arena.null()}),
         "EXECUTE_SYNC_ABORT", ""},
        {"not an array", arena.text("x"), "EXECUTE_SYNC_ABORT", ""},
        {"flag not a boolean", arena.array({arena.text("x"), arena.i32(1)}), "EXECUTE_SYNC_ABORT", ""},
        {"unknown kind", arena.syncResult(arena.ofKind(13), true), "EXECUTE_SYNC_ABORT",
         "Can't read invalid data type 13"},
        {"external data instead of a text",
         arena.syncResult(arena.external(6, storage, 1, nullptr, countRelease), true), "EXECUTE_SYNC_ABORT",
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the counts, so the "free" count of 1 below belongs to this row alone.
        test_reset();
        test_set_reply(row.record);
        const CoreCallError error = syncFailure([&] { impl->mainGetAppNameSync(); });
        EXPECT_EQ(error.code, row.code);
        if (!row.message.isEmpty()) {
            EXPECT_EQ(error.message, row.message);
        }
        EXPECT_EQ(test_count("free"), 1);
        EXPECT_EQ(test_last_freed(), row.record);
    }
    // test_reset() does not touch g_releases, so this is the total over the whole table.
    EXPECT_EQ(g_releases, 1); // the external block of the last row
}

TEST_F(CallConvention, SyncCallWithoutRecordOrSymbolAbortsWithoutReleasing)
{
    // With a null reply there is no record to hand back, so the "free" count must stay at 0.
    test_set_reply(nullptr);
    EXPECT_EQ(syncFailure([&] { impl->mainGetAppNameSync(); }).code, "EXECUTE_SYNC_ABORT");

    // The test core does not export this symbol. The lookup has to fail before "peer" is encoded,
    // otherwise the allocated list would have no one to free it.
    const CoreCallError missing = syncFailure([&] { impl->mainGetPeerSync("peer"); });
    EXPECT_EQ(missing.code, "EXECUTE_SYNC_ABORT");
    EXPECT_TRUE(missing.message.contains("wire_main_get_peer_sync")) << missing.message.toStdString();
    EXPECT_EQ(test_count("free"), 0);
    EXPECT_EQ(test_count("alloc_u8"), 0); // nothing handed over for a call that cannot happen
}

TEST_F(CallConvention, EncodesTextsAsUtf8ByteListsAndOnlyAbsentOptionalsAsNull)
{
    test_set_reply(arena.syncResult(arena.text(""), true));
    // The empty first text must arrive as a list of length 0, not as a null pointer.
    impl->translate("", QString::fromUtf8("d\xc3\xa9j\xc3\xa0 \xe2\x82\xac"));
    ASSERT_EQ(test_arg_count(), 2);
    EXPECT_FALSE(test_arg_is_null(0));
    EXPECT_EQ(test_arg_size(0), 0);
    EXPECT_EQ(argBytes(1), "d\xc3\xa9j\xc3\xa0 \xe2\x82\xac"); // 10 bytes for 6 characters

    test_set_reply(arena.success(arena.text("")));
    // Argument 2 is the optional body. Absent gives a null pointer; the empty QString below gives
    // a list of length 0, so the core can tell them apart.
    await(impl->mainHttpRequest("u", "GET", std::nullopt, ""));
    EXPECT_TRUE(test_arg_is_null(2));
    await(impl->mainHttpRequest("u", "GET", QString(""), ""));
    EXPECT_FALSE(test_arg_is_null(2));
    EXPECT_EQ(test_arg_size(2), 0);
}

TEST_F(CallConvention, EncodesListsSessionIdsAndBooleansInWireOrder)
{
    test_set_reply(arena.success(arena.null()));
    // An empty list still allocates its outer record. The core records the item count first, so
    // "0" is the single argument.
    await(impl->mainStoreFav({}));
    EXPECT_EQ(test_count("alloc_list"), 1);
    ASSERT_EQ(test_arg_count(), 1);
    EXPECT_EQ(argBytes(0), "0");

    await(impl->mainStoreFav({"a", QString::fromUtf8("\xc3\xbc")}));
    // The count "2" plus two items.
    ASSERT_EQ(test_arg_count(), 3);
    EXPECT_EQ(argBytes(1), "a");
    EXPECT_EQ(argBytes(2), "\xc3\xbc");

    const QUuid session = QUuid::fromString(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
    await(impl->sessionSwitchDisplay(true, session, {1, -1}));
    ASSERT_EQ(test_arg_count(), 3);
    EXPECT_EQ(argBytes(0), "1");
    // The session id travels as its 16 raw bytes in RFC 4122 order, 00 11 22 up to ff, not as
    // text.
    EXPECT_EQ(argBytes(1), session.toRfc4122().toStdString());
    const int32_t displays[] = {1, -1};
    // The core records the list's raw memory, so the expected bytes are taken from an array in the
    // same native byte order.
    EXPECT_EQ(argBytes(2), std::string(reinterpret_cast<const char*>(displays), sizeof displays));
}

TEST_F(CallConvention, AsyncReplyResumesTheTaskOnTheContextThread)
{
    test_set_reply(arena.success(arena.text("123 456 789")));
    QThread* resumedOn = nullptr;
    QString id;
    // The lambda is kept in a named variable because its coroutine reads the captures through the
    // closure, which must live until the await ends.
    auto call = [&]() -> QCoro::Task<> {
        id = co_await impl->mainGetMyId();
        resumedOn = QThread::currentThread();
    };
    await(call());
    EXPECT_EQ(id, "123 456 789");
    EXPECT_EQ(resumedOn, context.thread()); // posted from the core's own thread
    // The port closes with its first reply, so a second post is refused.
    EXPECT_FALSE(test_post(test_last_port(), arena.success(arena.text("again")))); // single use
}

TEST_F(CallConvention, ReplyPostedInsideTheCallArrivesOnlyThroughTheEventLoop)
{
    // The reply is posted before mainGetMyId() returns. The task must still be pending then, or
    // callers would sometimes be resumed inside their own call and sometimes later.
    test_set_post_inline(true);
    test_set_reply(arena.success(arena.text("inline")));
    auto task = impl->mainGetMyId();
    EXPECT_FALSE(task.isReady());
    EXPECT_EQ(await(std::move(task)), "inline");
}

TEST_F(CallConvention, PostedValueIsCopiedBeforeThePostReturns)
{
    void* text = arena.text("original");
    test_set_reply(arena.success(text));
    // The test core joins its posting thread before returning, so overwriting the memory from here
    // on cannot race with the post.
    auto task = impl->mainGetMyId(); // the core has posted when the call returns
    char* bytes = nullptr;
    // Reads the text pointer out of the tagged value. The new bytes have the same length as
    // "original", eight, so the terminator stays and a binding that kept the pointer would return
    // "scribble".
    std::memcpy(&bytes, static_cast<char*>(text) + wire_layout::kValueOffset, sizeof bytes);
    std::memcpy(bytes, "scribble", 8); // the core reuses its memory
    EXPECT_EQ(await(std::move(task)), "original");
}

// Replies that cannot be decoded fail the task with WireError, a failure sent by the core becomes
// CoreCallError, and an end-of-stream reply to a single call becomes TavrixEndOfStream.
TEST_F(CallConvention, AsyncFailuresFailTheTask)
{
    const struct {
        const char* name;
        void* reply;
        std::string error;
    } rows[] = {
        {"not an array", arena.text("x"), R"(a reply must be an array, got "x")"},
        {"unknown action", arena.array({arena.i32(7), arena.text("x")}),
         R"(Unsupported message, action=7 raw=[7, "x"])"},
        {"result of the wrong kind", arena.success(arena.i32(1)), "expected a text, got kind 2"},
        {"unknown kind", arena.success(arena.ofKind(20)), "Can't read invalid data type 20"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test_set_reply(row.reply);
        // failure() itself throws if the task succeeds or fails with another type, so a wrong
        // outcome cannot pass unnoticed.
        EXPECT_EQ(failure<WireError>(impl->mainGetMyId()).what(), row.error);
    }

    // Code, message and details must each reach the caller; details stays a value of its own
    // rather than being merged into the message.
    test_set_reply(arena.failure("CORE_BUSY", "try later", arena.text("queue full")));
    const CoreCallError error = failure<CoreCallError>(impl->mainGetMyId());
    EXPECT_EQ(error.code, "CORE_BUSY");
    EXPECT_EQ(error.message, "try later");
    EXPECT_EQ(error.details.toString(), "queue full");

    test_set_reply(arena.endOfStream());
    failure<TavrixEndOfStream>(impl->mainGetMyId());
}

TEST_F(CallConvention, AsyncCallNotAwaitedStillTakesItsReply)
{
    // Many callers fire and forget; the dropped task must still take its reply, success or failure.
    for (void* reply :
         {arena.success(arena.text("dropped")), arena.failure("CORE_BUSY", "later", arena.null())}) {
        test_set_reply(reply);
        (void)impl->mainGetMyId();
        // The core stores the port during the call, so it is known here although the task has
        // already been dropped.
        const int64_t port = test_last_port();
        // The port closes when the event loop delivers the reply. If dropping the task lost the
        // receiver, the port would stay open and this wait would fail.
        ASSERT_TRUE(runUntil([&] { return !TavrixPortRegistry::instance().isOpen(port); }));
    }
}

TEST(TavrixLibraryPath, IsTheEnvironmentVariableElseTheCoreBesideTheExecutable)
{
    // The variable belongs to the whole process, so the earlier value is kept and put back for the
    // tests that follow.
    const QByteArray before = qgetenv("VESKARA_CORE_LIBRARY");
    qputenv("VESKARA_CORE_LIBRARY", "/opt/veskara/core-under-test.so");
    EXPECT_EQ(TavrixLibrary::defaultPath(), "/opt/veskara/core-under-test.so");
    qunsetenv("VESKARA_CORE_LIBRARY");
    EXPECT_EQ(TavrixLibrary::defaultPath(), QCoreApplication::applicationDirPath() + "/libtavrix.so");
    if (!before.isEmpty())
        qputenv("VESKARA_CORE_LIBRARY", before);
}

// The kind must match exactly: 1.5 sent as a double is accepted, but the integer 2 is refused even
// though a double could hold it.
TEST_F(CallConvention, AsyncDoubleResultRefusesAnInteger)
{
    test_set_reply(arena.success(arena.dbl(1.5)));
    EXPECT_EQ(await(impl->mainGetMouseTime()), 1.5);
    test_set_reply(arena.success(arena.i64(2)));
    failure<WireError>(impl->mainGetMouseTime());
}

TEST_F(CallConvention, AsyncInt32ListFromCopiedOrExternalData)
{
    const QUuid session = QUuid::createUuid();
    // Twelve bytes, room for three 4-byte integers.
    char* storage = arena.storage(12);
    const int32_t values[] = {10, 20, 30};
    std::memcpy(storage, values, sizeof values);

    test_set_reply(arena.success(arena.typed(6, storage, 3)));
    EXPECT_EQ(await(impl->sessionGetCustomImageQuality(session)), (QList<qint32>{10, 20, 30}));

    // The length comes from the value, not from the storage: 2 of the 3 integers are read. The
    // external block is released once, by the time the result is available.
    test_set_reply(arena.success(arena.external(6, storage, 2, nullptr, countRelease)));
    EXPECT_EQ(await(impl->sessionGetCustomImageQuality(session)), (QList<qint32>{10, 20}));
    EXPECT_EQ(g_releases, 1);

    // Two integers from offset 2 still fit in the 12 bytes, so the misaligned start is the reason
    // for the refusal, not the length.
    test_set_reply(arena.success(arena.typed(6, storage + 2, 2)));
    EXPECT_STREQ(failure<WireError>(impl->sessionGetCustomImageQuality(session)).what(),
                 "Pointer address must be aligned to a multiple of the element size (4).");

    // Null is a valid answer here and gives an empty optional, not an empty list or an error.
    test_set_reply(arena.success(arena.null()));
    EXPECT_EQ(await(impl->sessionGetCustomImageQuality(session)), std::nullopt);
}

// The lookup error leaves the call itself instead of being stored in the task. These tasks are
// never awaited, so a stored error would not reach EXPECT_THROW. No argument has been encoded by
// then.
TEST_F(CallConvention, AsyncMissingSymbolThrowsAtTheCall)
{
    EXPECT_THROW((void)impl->mainGetVersion(), TavrixLookupError);
    EXPECT_THROW((void)impl->mainGetPeerOption("id", "key"), TavrixLookupError);
    EXPECT_EQ(test_count("alloc_u8"), 0);
}

TEST_F(CallConvention, PostToAClosedPortIsRefusedAndLeavesExternalDataToTheCore)
{
    char* storage = arena.storage(4);
    // No port with this number was opened. A refused post must not run the release callback, since
    // the poster still owns the block and would otherwise free it twice.
    EXPECT_FALSE(test_post(987654321, arena.success(arena.external(6, storage, 1, nullptr, countRelease))));
    EXPECT_EQ(g_releases, 0);
}

TEST_F(CallConvention, PluginEventCarriesTheMessageAsUtf8)
{
    test_set_reply(arena.success(arena.null()));
    const MsgFromUi msg{"id",        QString::fromUtf8("\xd0\x9f\xd0\xbb\xd0\xb0\xd0\xb3\xd0\xb8\xd0\xbd"),
                        "peer-card", "k",
                        "1",         ""};
    await(impl->pluginEvent("id", "peer", msg.toEventBytes()));
    ASSERT_EQ(test_arg_count(), 3);
    EXPECT_EQ(QByteArray::fromStdString(argBytes(2)), msg.toString().toUtf8());
    EXPECT_NE(argBytes(2).find("\xd0\x9f\xd0\xbb"), std::string::npos);
}

// One context object accepts one TavrixImpl. The refused second one must throw before it reaches
// the core, so "set_up" stays at 1; another context is accepted and raises it to 2.
TEST_F(CallConvention, BindingsAreRefusedASecondTimeInOneWindow)
{
    EXPECT_EQ(test_count("set_up"), 1);
    EXPECT_THROW(TavrixImpl(library, &context), std::logic_error);
    EXPECT_EQ(test_count("set_up"), 1);

    QObject otherWindow;
    TavrixImpl other(library, &otherWindow);
    EXPECT_EQ(test_count("set_up"), 2);
}

TEST(TavrixWireBinding, LooksAgainAfterAFailedLookupAndKeepsWhatItFound)
{
    int lookups = 0;
    bool available = false;
    // Only its address is used, as a recognisable result of the lookup.
    static int target = 0;
    TavrixWire wire([&](const char*, QString* error) -> void* {
        ++lookups;
        if (!available) {
            *error = QStringLiteral("not there");
            return nullptr;
        }
        return &target;
    });
    using Fn = void (*)();
    try {
        wire.op<Fn>(TavrixOp::main_get_my_id);
        FAIL() << "bound a missing symbol";
    } catch (const TavrixLookupError& error) {
        EXPECT_STREQ(error.what(), "Failed to lookup symbol 'wire_main_get_my_id': not there");
    }
    EXPECT_FALSE(wire.isBound(TavrixOp::main_get_my_id));
    available = true;
    EXPECT_EQ(reinterpret_cast<void*>(wire.op<Fn>(TavrixOp::main_get_my_id)), &target);
    wire.op<Fn>(TavrixOp::main_get_my_id);
    // The failed lookup is not remembered but the found address is: one failure, one success, and
    // the third op() call uses the stored address.
    EXPECT_EQ(lookups, 2);
}

// Streams.

struct Collected {
    QStringList items;
    QList<EventToUI> events;
    // Stays null unless the stream ends with an error.
    std::exception_ptr error;
    // A counter rather than a flag, so a second end notification would show up as 2.
    int done = 0;
};

TEST_F(CallConvention, StreamCallsTheCoreOnlyOnFirstListen)
{
    {
        // The scope destroys this stream unheard. Had its argument been encoded already, the core
        // would never have received the list to free it.
        auto unheard = impl->startGlobalEventStream("never");
        EXPECT_EQ(test_count("alloc_u8"), 0) << "a stream never listened to hands the core nothing to free";
    }
    auto stream = impl->startGlobalEventStream("main");
    EXPECT_EQ(test_count("alloc_u8"), 0);
    EXPECT_EQ(test_count("wire_start_global_event_stream"), 0);

    Collected got;
    // Listening is what opens the port, encodes the arguments and calls the core, in the same
    // call.
    TavrixSubscription sub = stream.listen([&](QString item) { got.items << item; },
                                           [&](std::exception_ptr e) { got.error = e; }, [&] { ++got.done; });
    EXPECT_EQ(test_count("wire_start_global_event_stream"), 1);
    EXPECT_EQ(test_count("alloc_u8"), 1) << "its arguments, encoded at the first listen";
    EXPECT_EQ(argBytes(0), "main");
    // A stream can be listened to once; a second listen() throws.
    EXPECT_THROW(stream.listen([](QString) {}), std::logic_error);

    const int64_t port = test_last_port();
    // True means the open port accepted the item. The callbacks run later, when runUntil() turns
    // the event loop.
    EXPECT_TRUE(test_post(port, arena.success(arena.text(R"({"name":"theme"})"))));
    EXPECT_TRUE(test_post(port, arena.success(arena.text(R"({"name":"language"})"))));
    EXPECT_TRUE(test_post(port, arena.endOfStream()));
    ASSERT_TRUE(runUntil([&] { return got.done == 1; }));
    EXPECT_EQ(got.items, (QStringList{R"({"name":"theme"})", R"({"name":"language"})"}));
    EXPECT_FALSE(got.error);
    EXPECT_FALSE(sub.isActive());
    // The end-of-stream item closed the port.
    EXPECT_FALSE(test_post(port, arena.success(arena.text("late"))));
}

// The suffix counts per wire name, so session_start begins at 0 after two global streams, and per
// TavrixImpl, so the second instance begins at 0 again.
TEST_F(CallConvention, StreamPortsAreNamedByWireNameAndPerInstanceCounter)
{
    auto first = impl->startGlobalEventStream("main").listen([](QString) {});
    auto second = impl->startGlobalEventStream("main").listen([](QString) {});
    auto session = impl->sessionStart(QUuid::createUuid(), "peer").listen([](EventToUI) {});
    EXPECT_EQ(first.portName(), "start_global_event_stream_0");
    EXPECT_EQ(second.portName(), "start_global_event_stream_1");
    EXPECT_EQ(session.portName(), "session_start_0");

    QObject otherWindow;
    TavrixImpl other(library, &otherWindow);
    EXPECT_EQ(other.startGlobalEventStream("cm").listen([](QString) {}).portName(),
              "start_global_event_stream_0");
}

TEST_F(CallConvention, StreamEndsWithTheErrorOfAFailureOrBadItem)
{
    const struct {
        const char* name;
        // Built when its row runs, once the stream is open.
        std::function<void*()> item;
        std::string error;
    } rows[] = {
        {"core failure", [&] { return arena.failure("SESSION_GONE", "closed", arena.null()); },
         "SESSION_GONE, closed, null"},
        {"unknown action", [&] { return arena.array({arena.i32(5)}); },
         "Unsupported message, action=5 raw=[5]"},
        {"unknown event kind",
         [&] {
             return arena.success(arena.array({arena.i32(3), arena.i32(0)}));
         },
         "unreachable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Collected got;
        auto sub = impl->sessionStart(QUuid::createUuid(), "peer")
                       .listen([&](EventToUI e) { got.events << e; },
                               [&](std::exception_ptr e) { got.error = e; }, [&] { ++got.done; });
        const int64_t port = test_last_port();
        // A good item goes first, to show that what arrived before the failure is still delivered.
        EXPECT_TRUE(test_post(port, arena.success(arena.array({arena.i32(1), arena.i32(0)}))));
        EXPECT_TRUE(test_post(port, row.item()));
        ASSERT_TRUE(runUntil([&] { return bool(got.error); }));
        try {
            std::rethrow_exception(got.error);
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), row.error);
        }
        EXPECT_EQ(got.events, QList<EventToUI>{EventToUI_Rgba{0}});
        // An error ends the stream in place of the done callback, not in addition to it.
        EXPECT_EQ(got.done, 0);
        EXPECT_FALSE(sub.isActive());
        EXPECT_FALSE(test_post(port, arena.endOfStream()));
    }
}

TEST_F(CallConvention, CancelledOrOrphanedStreamDeliversNothingMore)
{
    Collected got;
    auto sub = impl->startGlobalEventStream("main").listen([&](QString item) { got.items << item; },
                                                           [&](std::exception_ptr e) { got.error = e; },
                                                           [&] { ++got.done; });
    const int64_t port = test_last_port();
    // Accepted by the port but not yet delivered, because the event loop has not run.
    EXPECT_TRUE(test_post(port, arena.success(arena.text("queued before cancel"))));
    sub.cancel();
    EXPECT_FALSE(test_post(port, arena.success(arena.text("after cancel"))));
    // Gives the queued item its chance to arrive; cancel() must have made its delivery do nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(got.items.isEmpty());
    EXPECT_EQ(got.done, 0);
    EXPECT_FALSE(got.error);

    QObject otherWindow;
    auto other = std::make_unique<TavrixImpl>(library, &otherWindow);
    auto orphan = other->startGlobalEventStream("cm").listen([&](QString item) { got.items << item; });
    const int64_t orphanPort = test_last_port();
    // Destroying the bindings closes their ports even though the subscription is still held.
    other.reset();
    EXPECT_FALSE(test_post(orphanPort, arena.success(arena.text("after the bindings went"))));
}

TEST_F(CallConvention, StreamWithMissingSymbolEndsWithTheLookupError)
{
    // Unlike a single call, a stream with a missing symbol does not throw here or in listen(); the
    // lookup error goes to the error callback.
    auto stream = impl->sessionStartWithDisplays(QUuid::createUuid(), "peer", {0, 1});
    Collected got;
    auto sub =
        stream.listen([&](EventToUI e) { got.events << e; }, [&](std::exception_ptr e) { got.error = e; });
    ASSERT_TRUE(runUntil([&] { return bool(got.error); }));
    EXPECT_THROW(std::rethrow_exception(got.error), TavrixLookupError);
    EXPECT_FALSE(sub.isActive());
}

} // namespace
