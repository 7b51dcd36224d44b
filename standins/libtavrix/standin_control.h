/* Test control of the stand-in core. Tests use these exports; the application never does.
 *
 * Operations are named by their wire name, the export without "wire_" (e.g. "main_get_option").
 * Answers are JSON values, encoded by the operation's result type: "\"text\"", "true", "42", "1.5",
 * "[\"a\"]", "null". A value that does not fit the result type is sent as its own JSON kind, so a test
 * can deliver a wrong kind on purpose. Answers and failures replace the operation's own behaviour
 * (no state changes, no events) until cleared.
 *
 * The answer of a stream operation is its items, posted in order after the call: "[item, ...]" keeps
 * the stream open afterwards, "{\"items\": [...], \"end\": true}" ends it (action 2). Items are sent as
 * their JSON kind: an event-stream item is an array such as "[0, \"{...}\"]", "[1, 0]" or "[2, 0, false]".
 *
 * The core reads its home folder from VESKARA_CORE_HOME at every call and its configuration from
 * VESKARA_CORE_CONFIG or "standin-config.json" in that folder (see standin_config.h for the keys). When
 * the configuration has "windows_build", the set-up export puts it into VESKARA_WINDOWS_BUILD (unless
 * that is already set), where the application's Windows-version stand-in reads it.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Posts the text as one item to every open global event stream opened under `stream_name` ("main",
 * "cm", "remote,<id>", ...); NULL or "" posts to every open global event stream. Returns how many
 * streams it was posted to. */
int standin_post_event(const char* stream_name, const char* event_text);

/* Every later call of `op` answers `answer_json`. Returns 0, or -1 when it is not JSON. */
int standin_set_answer(const char* op, const char* answer_json);

/* The next call of `op` answers `answer_json`; pushed answers are used in order, each once, before any
 * answer set with standin_set_answer. Returns 0, or -1 when it is not JSON. */
int standin_push_answer(const char* op, const char* answer_json);

/* Every later call of `op` fails: a synchronous one with the sync record [message, false], an
 * asynchronous one or a stream with action 1 and code, message and details (`details_json` may be NULL
 * for null). Returns 0, or -1 when the details are not JSON. */
int standin_set_failure(const char* op, const char* code, const char* message, const char* details_json);

/* Later writes of the option `key` (in any store) are held back: reads of it answer the old value
 * `reads` times and then the written one; a negative count keeps them from ever showing, 0 ends the
 * lag (a write held back is dropped). Each new write starts the count again. */
void standin_set_write_lag(const char* key, int reads);

/* Removes the answers and failure set for `op`. */
void standin_clear_answer(const char* op);

/* The calls the application made, oldest first, as a JSON text:
 * [{"op": "main_set_option", "args": {"key": "k", "value": "v"}}, ...]; arguments by name in wire order
 * (texts as texts, session ids in their text form, lists as arrays). Free it with standin_free_text. */
char* standin_call_log(void);
/* Forgets the calls logged so far; answers, failures and sessions stay as they are. */
void standin_clear_call_log(void);
void standin_free_text(char* text);

/* Waits until every frame asked for so far is painted, and every answer, event and frame queued so far
 * has been handed to the posting function. */
void standin_drain(void);

/* Sessions with the simulated peer are named by their session id in its text form, as in the call log
 * ("0011...-..."). The peer is described by the "remote_peers" section of the configuration (see
 * remote_peer_fixture.h for its keys); without one it is a two-display peer at 30 frames/s. */

/* Posts one item on the session's stream, as its JSON kind: "[0, \"{...}\"]" an event text,
 * "[1, 0]" a frame-ready item for display 0 (outside the frame handshake), "[2, 0, false]" a texture
 * item. Returns 1, 0 when the session has no open stream, or -1 when the item is not JSON. */
int standin_post_session_item(const char* session_id, const char* item_json);

/* Transfer jobs, by the job's id: the next file of the job fails with `word` ("job_error"); a held job
 * waits before its next file until released (held 0). */
void standin_fail_next_transfer_file(int act_id, const char* word);
void standin_hold_transfer(int act_id, int held);

/* Paints a frame of a shown display now and returns when it is painted: sent at once when the
 * display has no frame in flight, else waiting as the spare until that frame is handed back. Returns
 * 1, or 0 for an unknown session, a session not connected, or a display it does not show. */
int standin_make_frame(const char* session_id, int display);

/* The frames in flight (sent, not handed back with session_next_rgba), of one session or (NULL or
 * "") of all, as a JSON text: [{"session", "display", "frame", "width", "height", "spare"}, ...];
 * "frame" is the number painted into it, "spare" whether the next frame is painted and waiting. Free it
 * with standin_free_text. */
char* standin_frames_in_flight(const char* session_id);

/* The simulated peer of the session plugs displays in or out: its display list becomes
 * `displays_json` (the "displays" entries of remote_peer_fixture.h) and the session's stream hears
 * "sync_peer_info" with it. Returns 1, 0 for an unknown session, or -1 when it is not a JSON list. */
int standin_set_peer_displays(const char* session_id, const char* displays_json);

/* The forwarding of an open port-forward session as a JSON text: {"listening": [local ports],
 * "rdp_port": the RDP-mode listening port or null, "new_rdp": [the listening port at each
 * session_new_rdp]}, or "null" when the session forwards nothing. Free it with standin_free_text. */
char* standin_port_forwarding(const char* session_id);

/* Runs the connection manager's next script step now (see standin_config.h, "cm"); the timed steps
 * after it count from now. Returns 1, or 0 when no step is left. */
int standin_cm_step(void);

/* How the simulated peer answers the next terminal opens, as a JSON object (every key optional):
 * {"refuse_open": "message"} answers "opened" with success false and that message, {"answer_shell": "x"}
 * names another shell than the one asked for, {"open_delay_ms": 500} posts "opened" that much later.
 * The object replaces the one before; "{}" restores the defaults. Returns 0, or -1 when it is not a
 * JSON object. */
int standin_set_terminal_behaviour(const char* behaviour_json);

/* Posts an "error" answer with the message for the session's terminal. Returns 1, or 0 when the
 * session has no such running terminal. */
int standin_terminal_error(const char* session_id, int terminal_id, const char* message);

/* Ends the shell of the session's terminal; its "closed" answer reports `exit_code`. Returns 1, or 0
 * when the session has no such running terminal. */
int standin_end_terminal(const char* session_id, int terminal_id, int exit_code);

/* Forgets answers, failures, the call log, open streams, sessions (without a word to their streams),
 * the connection manager's clients and script, HTTP states and the in-memory values (the one-time
 * password, texture keys); every terminal's shell is ended. Files under the home folder are left
 * alone. */
void standin_reset(void);

/* Stores a local option as an outside party would (the token of the ID/API server reaches the core
 * this way); the empty text removes it. */
void standin_set_local_option(const char* key, const char* value);

/* Stores a peer as the most recent one, as a started session does; a peer the store did not hold
 * is also new (mainGetNewStoredPeers names it once). */
void standin_add_recent_peer(const char* id);

#ifdef __cplusplus
}
#endif
