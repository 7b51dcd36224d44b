// What the session's dialogs ask of the simulated peer: remembered logins, trusted devices, the choice of
// a Windows session, restarts, elevation, screenshots, the audit record and the local printers.
#include "core.h"
#include "session_table.h"

#include <array>
#include <cstdio>
#include <fstream>

namespace standin {
namespace {

// Copies the value out while withSession() has the session at hand, so nothing refers to the
// fixture afterwards. The result stays null if the lambda does not run or the key is absent.
Json fixtureSetting(CallContext& call, const char* key) {
    Json value;
    call.core.sessions().withSession(
        call.text("sessionId"), [&](SimulatedSession& session) { value = session.fixture().setting(key); });
    return value;
}

bool auditOn(CallContext& call) {
    // Comparing with a JSON true demands a real boolean: null, the number 1 and the text "true"
    // all count as off. The handlers for "remember" and "trusted_devices" use the same test.
    return fixtureSetting(call, "audit") == Json(true);
}

// The CRC-32 that PNG chunks carry, computed a byte at a time from a table. The table is built on
// the first call and shared afterwards. The text "123456789" gives 0xCBF43926, a handy check after
// a change.
uint32_t crc32(const std::string& bytes) {
    static const auto table = [] {
        std::array<uint32_t, 256> entries{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (const unsigned char byte : bytes)
        c = table[(c ^ byte) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// PNG stores its integers with the highest byte first: 64 is written as 00 00 00 40.
void putBig(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xFF);
}

// The length counts the data alone, while the checksum covers the type and the data. The type must
// have at least four characters, as exactly four are read. An empty chunk such as IEND still gets
// its length of 0 and a checksum.
void chunk(std::string& out, const char* type, const std::string& data) {
    putBig(out, uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    putBig(out, crc32(body));
}

// A small picture as PNG: a grey gradient, zlib-stored (no compression).
std::string screenshotPng() {
    // Each row is a filter byte and 64 pixels, so raw holds 32 x 65 = 2080 bytes. A larger picture
    // must keep raw within 65535 bytes, the most that one stored block can hold.
    constexpr uint32_t kWidth = 64, kHeight = 32;
    std::string raw;
    for (uint32_t y = 0; y < kHeight; ++y) {
        raw += char(0); // no filter
        // The shade runs from 0 at the left to 252 at x 63, so it stays within a byte.
        for (uint32_t x = 0; x < kWidth; ++x)
            raw += char(x * 4);
    }
    // The two-byte zlib header. Its second byte makes 0x7801 a multiple of 31, which decoders
    // check.
    std::string zlib{char(0x78), char(0x01)};
    zlib += char(1); // one final stored block
    // A stored block gives its length with the low byte first, followed by the complement: 2080 is
    // 0x0820, written as 20 08 DF F7. The masks are needed because ~ works on an int.
    const uint16_t length = uint16_t(raw.size());
    zlib += char(length & 0xFF);
    zlib += char(length >> 8);
    zlib += char(~length & 0xFF);
    zlib += char((~length >> 8) & 0xFF);
    zlib += raw;
    // Adler-32 of the uncompressed bytes, which ends a zlib stream. Unlike the block length above,
    // it is written with the highest byte first.
    uint32_t a = 1, b = 0;
    for (const unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBig(zlib, (b << 16) | a);
    std::string header;
    putBig(header, kWidth);
    putBig(header, kHeight);
    // Built from a list of characters because a string literal would end at the first zero byte.
    // With the two sizes, the header comes to the required 13 bytes.
    header += std::string{char(8), char(0), char(0), char(0), char(0)}; // 8-bit greyscale
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", "");
    return png;
}

} // namespace

void addSessionDialogHandlers(HandlerTable& table) {
    table["session_get_remember"] = [](CallContext& call) -> Json {
        return fixtureSetting(call, "remember") == Json(true);
    };
    table["session_get_enable_trusted_devices"] = [](CallContext& call) -> Json {
        return fixtureSetting(call, "trusted_devices") == Json(true);
    };
    table["session_send_selected_session_id"] = [](CallContext& call) -> Json {
        call.core.sessions().selectWindowsSession(call.text("sessionId"));
        return nullptr;
    };
    table["session_restart_remote_device"] = [](CallContext& call) -> Json {
        call.core.sessions().restartPeer(call.text("sessionId"));
        return nullptr;
    };
    table["session_elevate_direct"] = [](CallContext& call) -> Json {
        // The null pointer says that no password was given, which the handler below can tell apart
        // from an empty one.
        call.core.sessions().elevate(call.text("sessionId"), nullptr);
        return nullptr;
    };
    table["session_elevate_with_logon"] = [](CallContext& call) -> Json {
        const std::string password = call.text("password");
        call.core.sessions().elevate(call.text("sessionId"), &password);
        return nullptr;
    };
    table["session_take_screenshot"] = [](CallContext& call) -> Json {
        call.core.sessions().takeScreenshot(call.text("sessionId"));
        return nullptr;
    };
    table["session_handle_screenshot"] = [](CallContext& call) -> Json {
        // The action has the form "0:path", and the rest after the colon is the file to write. Any
        // other action answers with an empty text, the same as success, and writes nothing.
        const std::string action = call.text("action");
        if (action.rfind("0:", 0) != 0)
            return "";
        std::ofstream file(action.substr(2), std::ios::binary | std::ios::trunc);
        file << screenshotPng();
        // If the file could not be opened, the stream is already in a failed state, the write does
        // nothing and the message is returned.
        return file.good() ? "" : "Failed to save the screenshot to " + action.substr(2);
    };
    table["session_get_audit_server_sync"] = [](CallContext& call) -> Json {
        // With auditing off the answer is an empty text instead of an address.
        return auditOn(call) ? apiServer(call.core) + "/api/audit/" + call.text("typ") : "";
    };
    table["session_get_conn_session_id"] = [](CallContext& call) -> Json {
        std::string id;
        call.core.sessions().withSession(call.text("sessionId"),
                                         [&](SimulatedSession& session) { id = session.connSessionId(); });
        return id;
    };
    table["session_get_audit_guid"] = [](CallContext& call) -> Json {
        std::string guid;
        call.core.sessions().withSession(call.text("sessionId"),
                                         [&](SimulatedSession& session) { guid = session.auditGuid; });
        return guid;
    };
    table["session_set_audit_guid"] = [](CallContext& call) -> Json {
        const std::string guid = call.text("guid");
        call.core.sessions().withSession(call.text("sessionId"),
                                         [&](SimulatedSession& session) { session.auditGuid = guid; });
        return nullptr;
    };
    table["session_get_last_audit_note"] = [](CallContext& call) -> Json {
        std::string note;
        call.core.sessions().withSession(call.text("sessionId"),
                                         [&](SimulatedSession& session) { note = session.lastAuditNote; });
        return note;
    };
    table["session_send_note"] = [](CallContext& call) -> Json {
        const std::string note = call.text("note");
        call.core.sessions().withSession(call.text("sessionId"),
                                         [&](SimulatedSession& session) { session.lastAuditNote = note; });
        return nullptr;
    };
    table["will_session_close_close_session"] = [](CallContext& call) -> Json {
        return !call.core.sessions().shared(call.text("sessionId"));
    };
    table["main_get_printer_names"] = [](CallContext& call) -> Json {
        // Held in a local because the iterators below point into it.
        const auto config = call.core.config();
        Json names = Json::array();
        if (const auto it = config.find("printers"); it != config.end() && it->is_array())
            for (const auto& name : *it)
                if (name.is_string())
                    names.push_back(name);
        const auto app = config.find("app_name");
        // The application's own printer comes last, even when none are configured, so the list is
        // never empty. An "app_name" of "Demo" gives "Demo Printer".
        names.push_back((app != config.end() && app->is_string() ? app->get<std::string>() : "Veskara") +
                        std::string(" Printer"));
        return names.dump();
    };
}

} // namespace standin
