// The connection manager's incoming clients: the held list, its script and the calls that change it.
#include "core_test_support.h"

#include <chrono>
#include <thread>

namespace standin::test {
namespace {

Json client(int id, bool authorized) {
    return {{"id", id},
            {"authorized", authorized},
            {"name", "c" + std::to_string(id)},
            {"keyboard", true},
            {"disconnected", false},
            {"in_voice_call", false},
            {"incoming_voice_call", false}};
}

class CmClientsTest : public CoreTest {
protected:
    // The configuration is written and the "cm" stream opened before wire_cm_init, so events that
    // the held list or the script cause from then on have a stream to go to. reply() at the end
    // waits for the init to finish.
    void start(const Json& cm) {
        writeConfig({{"cm", cm}});
        wire_start_global_event_stream(cmStream, text("cm"));
        const int64_t port = newPort();
        wire_cm_init(port);
        reply(port);
    }
    // The list arrives as JSON text in the second element of the reply, after the status, so it is
    // parsed once more here.
    Json clients() {
        const int64_t port = newPort();
        wire_cm_get_clients_state(port);
        return Json::parse(reply(port)[1].get<std::string>());
    }
    // The "cm" events so far, parsed; the client of a client event parsed too.
    std::vector<Json> events() {
        // A client event is JSON text that holds its client as JSON text again, hence the two
        // levels of parsing. Without the inner one, tests could not index into event["client"].
        std::vector<Json> parsed;
        for (const auto& message : posted(cmStream)) {
            Json event = Json::parse(message[1].get<std::string>());
            if (event.contains("client"))
                event["client"] = Json::parse(event["client"].get<std::string>());
            parsed.push_back(event);
        }
        return parsed;
    }
    // Waits for the reply, so a call has finished before the next one starts, and fails the test
    // if the port got more or fewer than one message. The value of the reply is not looked at.
    template <typename Call, typename... Args> void call(Call function, Args... args) {
        const int64_t port = newPort();
        function(port, args...);
        reply(port);
    }
    const int64_t cmStream = newPort();
};

TEST_F(CmClientsTest, CallsChangeTheHeldListAndReportIt) {
    start({{"clients", Json::array({client(1, false), client(2, false), client(3, true)})},
           {"refuse_permissions", Json::array({"clipboard"})}});
    EXPECT_EQ(clients().size(), 3u);

    // The length passed in is what the caller believes. With 3 clients held, 3 is answered with
    // null and 2 with the real number, as the text "3".
    const int64_t check = newPort();
    wire_cm_check_clients_length(check, 3);
    EXPECT_EQ(reply(check)[1], nullptr) << "none when the numbers agree";
    const int64_t differs = newPort();
    wire_cm_check_clients_length(differs, 2);
    EXPECT_EQ(reply(differs)[1], "3");

    // From clients 1, 2 and 3: the first is authorized, the second is dropped by its refused
    // login, and the third is closed but stays listed as disconnected. That leaves 1 and 3, so
    // held[1] below is client 3.
    call(wire_cm_login_res, 1, true);
    call(wire_cm_login_res, 2, false);
    call(wire_cm_close_connection, 3);
    call(wire_cm_switch_permission, 1, text("keyboard"), false);
    // "clipboard" is in refuse_permissions, and client() sets no such key, so a switch that was
    // wrongly applied would show as a new key in the held client.
    call(wire_cm_switch_permission, 1, text("clipboard"), false);
    call(wire_cm_handle_incoming_voice_call, 1, true);
    const Json held = clients();
    ASSERT_EQ(held.size(), 2u) << "a refused login is dropped";
    EXPECT_EQ(held[0]["authorized"], true);
    EXPECT_EQ(held[0]["keyboard"], false);
    EXPECT_FALSE(held[0].contains("clipboard")) << "a refused switch leaves the client as it was";
    EXPECT_EQ(held[0]["in_voice_call"], true);
    EXPECT_EQ(held[1]["disconnected"], true);

    // Client 1 is still connected, so this call changes nothing. Client 3 was closed above, so the
    // next call takes it off the list, from 2 clients to 1.
    call(wire_cm_remove_disconnected_connection, 1); // not ended: stays
    call(wire_cm_remove_disconnected_connection, 3);
    EXPECT_EQ(clients().size(), 1u);

    // Three events come from all the calls above: the accepted login, the closed connection and
    // the voice call. The initial clients, the refused login, the permission switches and the
    // final removal post none. Event ids and flags are text, such as "3" and "false".
    const auto seen = events();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0]["name"], "add_connection");
    EXPECT_EQ(seen[0]["client"]["authorized"], true);
    EXPECT_EQ(seen[1], (Json{{"name", "on_client_remove"}, {"id", "3"}, {"close", "false"}}));
    EXPECT_EQ(seen[2]["name"], "update_voice_call_state");
}

TEST_F(CmClientsTest, ScriptRunsOnTimeOrByHand) {
    // The two waits of 60000 ms are far longer than the test may take, so those steps can run only
    // through standin_cm_step. The first is short enough to run by the clock.
    start({{"script", Json::array({{{"after_ms", 30}, {"add", client(5, false)}},
                                   {{"after_ms", 60000}, {"show_elevation", true}},
                                   {{"after_ms", 60000}, {"remove", {{"id", 5}, {"close", true}}}}})}});
    // Polls for up to 5 seconds instead of sleeping a fixed time, so a slow machine does not fail
    // the test. If the step never runs, the loop still ends and the size check below reports it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (clients().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(clients().size(), 1u) << "the first step after 30 ms";
    // Returns 1 when a step was run and 0 once the script is used up. The second call removes
    // client 5, which is why the list is empty afterwards.
    EXPECT_EQ(standin_cm_step(), 1) << "the long wait cut short";
    EXPECT_EQ(standin_cm_step(), 1);
    EXPECT_EQ(standin_cm_step(), 0) << "no step left";
    EXPECT_TRUE(clients().empty());
    const auto seen = events();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], (Json{{"name", "show_elevation"}, {"show", "true"}}));
    EXPECT_EQ(seen[2], (Json{{"name", "on_client_remove"}, {"id", "5"}, {"close", "true"}}));
}

TEST_F(CmClientsTest, ConfigurationAnswers) {
    start({{"hide_cm", true},
           {"can_elevate", true},
           {"sound_inputs", {{"devices", {"Mic"}}, {"loopback", true}}}});
    const auto config = [](const char* name) {
        const int64_t port = newPort();
        wire_cm_get_config(port, text(name));
        return reply(port)[1];
    };
    EXPECT_EQ(config("hide_cm"), "true");
    // This key is not in the configuration, and an unset switch answers with the text "false", not
    // with null.
    EXPECT_EQ(config("pellora_background_terminal"), "false");
    EXPECT_EQ(takeSync(wire_cm_can_elevate())[0], true);
    EXPECT_EQ(takeSync(wire_main_audio_support_loopback())[0], true);
    // The list of implementations is JSON text, so the empty list is the two characters "[]",
    // unlike the sound inputs below, which arrive as a real array.
    EXPECT_EQ(takeSync(wire_main_supported_privacy_mode_impls())[0], "[]");
    const int64_t inputs = newPort();
    wire_main_get_sound_inputs(inputs);
    EXPECT_EQ(reply(inputs)[1], Json::array({"Mic"}));
}

} // namespace
} // namespace standin::test
