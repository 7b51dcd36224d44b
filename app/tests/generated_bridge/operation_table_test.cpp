// Every operation of the table called through TavrixImpl against the stand-in core: each binds,
// hands over its arguments by name in wire order, and decodes an answer of its declared type.
#include "bridge_test_support.h"

#include "generated_bridge/tavrix_impl.h"
#include "generated_bridge/tavrix_library.h"
#include "generated_bridge/tavrix_operation_table.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <standin_control.h>

#include <functional>
#include <map>
#include <string>

using Json = nlohmann::ordered_json;

namespace {

const QUuid kSession = QUuid::fromString(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));

// One sample value per argument word, and how the core's call log shows it.
template <class T> struct Sample;
// The text holds a two-byte UTF-8 character, so a hand-over in another encoding would no longer
// match the logged form.
template <> struct Sample<tavrix_type::Text> {
    static QString value() { return QString::fromUtf8("t\xc3\xa9xt"); }
    static Json logged() { return "t\xc3\xa9xt"; }
};
template <> struct Sample<tavrix_type::OptText> {
    static std::optional<QString> value() { return QStringLiteral("opt"); }
    static Json logged() { return "opt"; }
};
template <> struct Sample<tavrix_type::SessionId> {
    static QUuid value() { return kSession; }
    // The log shows the id without the braces that toString() would add by default, so the
    // expected text starts with 0f1e2d3c.
    static Json logged() { return kSession.toString(QUuid::WithoutBraces).toStdString(); }
};
template <> struct Sample<tavrix_type::TextList> {
    static QStringList value() { return {"a", QString::fromUtf8("\xc3\xbc")}; }
    static Json logged() { return Json::array({"a", "\xc3\xbc"}); }
};
template <> struct Sample<tavrix_type::Int32List> {
    // The -1 makes a lost sign visible in the log; a 0 alone would not.
    static QList<qint32> value() { return {0, -1}; }
    static Json logged() { return Json::array({0, -1}); }
};
template <> struct Sample<tavrix_type::Bytes> {
    static QByteArray value() { return "bytes"; }
    static Json logged() { return "bytes"; }
};
template <> struct Sample<tavrix_type::Bool> {
    static bool value() { return true; }
    static Json logged() { return true; }
};
template <> struct Sample<tavrix_type::Int32> {
    static qint32 value() { return 2; }
    static Json logged() { return 2; }
};
template <> struct Sample<tavrix_type::Uint32> {
    static quint32 value() { return 24; }
    static Json logged() { return 24; }
};
template <> struct Sample<tavrix_type::Uint64> {
    static quint64 value() { return 5; }
    static Json logged() { return 5; }
};
template <> struct Sample<tavrix_type::Usize> {
    static quint64 value() { return 3; }
    static Json logged() { return 3; }
};

struct Lead; // stands first in every argument list, so that the generated list may begin with a comma

// Pairs an operation's argument types with its call and with its expected log entry. L only
// absorbs Lead, so for an operation without arguments A is empty and call() invokes the method
// with nothing.
template <class L, class... A> struct Args {
    // decltype(auto) passes the method's exact return type on, which runOp() needs to tell a task
    // from a plain value.
    template <class M> static decltype(auto) call(TavrixImpl& impl, M method)
    {
        return (impl.*method)(Sample<A>::value()...);
    }
    static Json logged(const TavrixOpDescriptor& op)
    {
        // Starts as an empty object and not as null, so that an operation without arguments
        // expects {} in the log; an entry that lacks its args altogether then still fails the
        // comparison.
        Json args = Json::object();
        // The comma fold runs from left to right, so i walks the descriptor's names in step with
        // the types: the first type goes under args[0].name, the second under args[1].name.
        // ordered_json keeps this insertion order and compares by it, so names in another order do
        // not match.
        size_t i = 0;
        ((args[std::string(op.args[i++].name)] = Sample<A>::logged()), ...);
        return args;
    }
};

const std::map<std::string, Json> kStreamItems = {
    {"EventStream", Json::array({Json::array({0, R"({"name":"peer_info"})"}), Json::array({1, 0}),
                                 Json::array({2, 1, true})})},
    {"TextStream", Json::array({R"({"name":"theme"})"})},
};

// True for a QCoro::Task of some type and false otherwise; runOp() picks its awaiting branch by
// it.
template <class T> constexpr bool kIsTask = false;
template <class T> constexpr bool kIsTask<QCoro::Task<T>> = true;

// Runs one operation to its end; a failure to decode throws out of here.
template <class R, class Call> void runOp(TavrixCallKind kind, Call call)
{
    // The branch is picked at compile time from the types: a result word with an Item is a stream,
    // a call that returns a task is asynchronous, and the rest are synchronous. The last two then
    // check that the table's kind says the same, so a table entry that disagrees with the method's
    // signature fails here.
    if constexpr (requires { typename R::Item; }) {
        (void)kind;
        int items = 0;
        bool done = false;
        std::exception_ptr error;
        // The callbacks capture the three locals above by reference. sub is declared after them
        // and so is destroyed before them.
        auto sub = call().listen([&](typename R::Item) { ++items; }, [&](std::exception_ptr e) { error = e; },
                                 [&] { done = true; });
        // Either outcome ends the wait. An error is then rethrown on the test's own stack, where
        // the caller's catch reports it under the operation's name.
        ASSERT_TRUE(testing_support::runUntil([&] { return done || error; }));
        if (error)
            std::rethrow_exception(error);
        EXPECT_EQ(items, static_cast<int>(kStreamItems
                                              .at(std::is_same_v<R, tavrix_type::EventStream> ? "EventStream"
                                                                                              : "TextStream")
                                              .size()));
    } else if constexpr (kIsTask<decltype(call())>) {
        ASSERT_EQ(kind, TavrixCallKind::Async);
        // The decoded result is dropped: the check is that decoding does not throw.
        testing_support::await(call());
    } else {
        ASSERT_EQ(kind, TavrixCallKind::Sync);
        call();
    }
}

// Hides an operation's types behind two callables, so that one loop can hold operations of
// different signatures. run performs the call and loggedArgs builds the arguments the log should
// show for it.
struct OpCase {
    TavrixOp op;
    std::function<void(TavrixImpl&)> run;
    std::function<Json(const TavrixOpDescriptor&)> loggedArgs;
};

// These macros hold only while the operation list is included below and are undefined right after
// it, so the list's entries take the meaning given here and nothing later in the file does.
#define TAVRIX_ARG TAVRIX_TUPLE_ARG
#define TAVRIX_FIXED TAVRIX_TUPLE_FIXED
// Turns one entry of the list into an OpCase. KIND is not used: the kind is looked up in the
// table, so that runOp() compares the table with the real method. __VA_OPT__ adds its comma only
// when there are arguments, which leaves plain Args<Lead> for an operation without arguments.
#define TAVRIX_OP(KIND, wire, method, R, ...)                                                                \
    OpCase{TavrixOp::wire,                                                                                   \
           [](TavrixImpl& impl) {                                                                            \
               using A = Args<Lead TAVRIX_EACH(TAVRIX_COMMA_TYPE __VA_OPT__(, ) __VA_ARGS__)>;               \
               runOp<tavrix_type::R>(tavrixOp(TavrixOp::wire).kind, [&]() -> decltype(auto) {                \
                   return A::call(impl, &TavrixImpl::method);                                                \
               });                                                                                           \
           },                                                                                                \
           [](const TavrixOpDescriptor& op) {                                                                \
               return Args<Lead TAVRIX_EACH(TAVRIX_COMMA_TYPE __VA_OPT__(, ) __VA_ARGS__)>::logged(op);      \
           }},
// Built on the first call and kept until the program ends, so references to its cases stay valid.
const std::vector<OpCase>& opCases()
{
    static const std::vector<OpCase> cases{
#include "generated_bridge/tavrix_operations.def"
    };
    return cases;
}
#undef TAVRIX_OP
#undef TAVRIX_ARG
#undef TAVRIX_FIXED

Json callLog()
{
    char* text = standin_call_log();
    Json log = Json::parse(text);
    standin_free_text(text);
    return log;
}

// impl is built from library and context and is declared after both, so it is destroyed before
// them; keep that order when adding members.
class OperationTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Set before the library is loaded, so that code which runs at load time already finds the
        // temporary directory.
        qputenv("VESKARA_CORE_HOME", home.path().toUtf8());
        ASSERT_TRUE(library.load()) << library.errorString().toStdString();
        standin_reset();
        impl = std::make_unique<TavrixImpl>(library, &context);
    }

    QTemporaryDir home;
    TavrixLibrary library{QString::fromUtf8(BRIDGE_STANDIN_CORE_PATH)};
    QObject context;
    std::unique_ptr<TavrixImpl> impl;
};

TEST(OperationTableCounts, MatchTheFamiliesAndKinds)
{
    std::map<TavrixCallKind, int> kinds;
    std::map<std::string, int> families;
    for (const TavrixOpDescriptor& op : kTavrixOps) {
        ++kinds[op.kind];
        // Takes the part before the first underscore, so session_add_sync counts under session. A
        // name without an underscore is taken whole, and a prefix outside the four named ones
        // counts under others.
        const std::string_view prefix = op.wireName.substr(0, op.wireName.find('_'));
        ++families[prefix == "main" || prefix == "session" || prefix == "cm" || prefix == "plugin"
                       ? std::string(prefix)
                       : "others"];
        EXPECT_EQ(op.symbol, "wire_" + std::string(op.wireName));
    }
    // Both groupings add up to 300: 199 + 98 + 3 by kind and 17 + 131 + 33 + 9 + 110 by family. A
    // new operation changes one number in each.
    EXPECT_EQ(kinds[TavrixCallKind::Async], 199);
    EXPECT_EQ(kinds[TavrixCallKind::Sync], 98);
    EXPECT_EQ(kinds[TavrixCallKind::Stream], 3);
    EXPECT_EQ(families, (std::map<std::string, int>{
                            {"cm", 17}, {"main", 131}, {"others", 33}, {"plugin", 9}, {"session", 110}}));
    EXPECT_EQ(tavrixOp(TavrixOp::session_add_sync).argCount, 12u);
}

TEST_F(OperationTable, EveryOperationAnswersItsDeclaredType)
{
    ASSERT_EQ(opCases().size(), static_cast<size_t>(kTavrixOpCount));
    for (const OpCase& c : opCases()) {
        const TavrixOpDescriptor& op = tavrixOp(c.op);
        SCOPED_TRACE(std::string(op.methodName));
        if (op.kind == TavrixCallKind::Stream) {
            // Only streams get their answer set here. It has to end the stream, since runOp()
            // waits for the end or an error.
            const Json answer = {{"items", kStreamItems.at(std::string(op.resultWord))}, {"end", true}};
            ASSERT_EQ(standin_set_answer(std::string(op.wireName).c_str(), answer.dump().c_str()), 0);
        }
        // Caught for each operation, so that one failure does not hide the ones after it. The
        // continue skips the log check, because the last entry may belong to an earlier operation.
        try {
            // A failed ASSERT inside runOp() leaves only runOp(), so the log check below still
            // runs.
            c.run(*impl);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "failed: " << error.what();
            continue;
        }
        const Json log = callLog();
        ASSERT_FALSE(log.empty());
        // The log is not reset inside the loop, so only its newest entry belongs to this
        // operation.
        const Json& last = log.back();
        // value() gives its default for a missing key, so an incomplete entry fails the comparison
        // and does not throw.
        EXPECT_EQ(last.value("op", ""), op.wireName);
        EXPECT_EQ(last.value("args", Json()), c.loggedArgs(op));
    }
}

TEST_F(OperationTable, StandinExportsEverySymbolTheBindingsUse)
{
    for (const TavrixOpDescriptor& op : kTavrixOps)
        EXPECT_NE(library.resolve(std::string(op.symbol).c_str(), nullptr), nullptr) << op.symbol;
    // The extra symbols are numbered on from kTavrixOpCount, and End is one past the last of them.
    for (int s = kTavrixOpCount; s < static_cast<int>(TavrixExtraSymbol::End); ++s) {
        const char* name = TavrixWire::extraSymbolName(static_cast<TavrixExtraSymbol>(s));
        EXPECT_NE(library.resolve(name, nullptr), nullptr) << name;
    }
}

} // namespace
