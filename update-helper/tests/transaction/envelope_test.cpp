/*
 * Feeds verify_manifest envelopes that are mostly valid but for one chosen defect, and compares
 * the word of the check that refuses them. A row builds its envelope at the level where its defect
 * sits: manifest fields, manifest JSON, or Base64 parts joined by hand. Defects inside the payload
 * are put in before signing, so that the signature holds and verification gets as far as the check
 * under test. Two more tests look at the fields returned on success and at the built-in trust key.
 */
#include "vesk_update_envelope.h"

#include <functional>

#include <gtest/gtest.h>
#include <sodium.h>

#include "support/envelope_signer.h"
#include "vesk_update_base64.h"
#include "vesk_update_build_values.h"

namespace vesk {
namespace {

// Given both to the manifest builder and to the verifier as the current time, so the lifetime rows
// can sit exactly on a boundary whatever the real clock says.
constexpr std::uint64_t now = 1800000000;

// Each call returns a new vector, so a row may damage its key without touching the others.
std::vector<unsigned char> test_key() {
    return *decode_trust_key(test::test_public_key_base64);
}

std::string b64(std::string_view bytes) {
    return encode_base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Signs a whole envelope and takes the signature text out of it, so that a row can pair the
// signature with a payload text that was altered or encoded differently.
std::string signature_of(std::string_view payload) {
    const std::string env = test::sign_envelope(payload);
    return nlohmann::json::parse(env)["signature"];
}

std::string envelope_of(const std::string& payload_b64, const std::string& signature_b64) {
    return R"({"payload":")" + payload_b64 + R"(","signature":")" + signature_b64 + R"("})";
}

// A signed envelope whose payload is the manifest JSON after `edit`.
std::string signed_json(const std::function<void(nlohmann::ordered_json&)>& edit) {
    auto j = test::manifest_json(test::manifest_for(now, 1000, std::string(64, 'a')));
    // The edit comes before signing, so the signature matches even a malformed payload. This level
    // is for wrong shapes: extra, missing or mistyped members.
    edit(j);
    return test::sign_envelope(j.dump());
}

// Like signed_json, but edits the fields before they become JSON. The members keep their names and
// types, so these rows get past the shape check and reach the checks on values.
std::string signed_fields(const std::function<void(test::ManifestFields&)>& edit) {
    auto f = test::manifest_for(now, 1000, std::string(64, 'a'));
    edit(f);
    return test::signed_manifest(f);
}

struct ManifestCase {
    const char* name;
    // Called in the test body, after sodium_init has run. The table itself is built earlier, so a
    // row must not sign anything outside this function.
    std::function<std::string()> envelope;
    const char* expected; // nullptr: accepted
    // Older than 1.5.7, the version of the unedited manifest, so the version check passes unless a
    // row says otherwise.
    std::string installed = "1.5.6";
    std::function<std::vector<unsigned char>()> key = test_key;

    friend void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }
};

class VerifyManifest : public testing::TestWithParam<ManifestCase> {
protected:
    // sodium_init gives 0 the first time, 1 when the library is already initialised and -1 on
    // failure.
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

TEST_P(VerifyManifest, ReturnsTheFirstFailingCheck) {
    const ManifestCase& c = GetParam();
    const std::string envelope = c.envelope();
    const auto key = c.key();
    // The order of the checks is part of what is tested. For example,
    // version_checked_before_lifetime has a newer installed version and also a publishing time of
    // 0, and must report "not-newer" and not "lifetime".
    const auto result = verify_manifest(envelope, key, now, c.installed);
    if (c.expected == nullptr) {
        ASSERT_TRUE(result) << result.error();
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), c.expected);
    }
}

std::string padded_to(std::size_t size) {
    std::string env = signed_fields([](auto&) {});
    // JSON allows white space after the object, so only the size changes. The size must not be
    // below the envelope's own length, or resize would cut it off. 32768 bytes pass and one more
    // is refused.
    env.resize(size, ' ');
    return env;
}

std::string notes_of(std::size_t code_points) {
    // Three-byte characters tell a limit in code points from one in bytes: the accepted 4000 code
    // points already take 12000 bytes.
    std::string notes;
    for (std::size_t i = 0; i < code_points; ++i)
        notes += "\xE2\x82\xAC"; // three bytes each
    return notes;
}

// The bare payload text, for rows that encode and sign the parts themselves.
const std::string valid_payload =
    test::manifest_json(test::manifest_for(now, 1000, std::string(64, 'a'))).dump();

// The valid manifest with trailing spaces so that its Base64 ends in `pads` "=".
std::string padded_payload(int pads) {
    std::string payload = valid_payload;
    // Base64 ends in one "=" when the size leaves a remainder of 2 on division by 3, and in two
    // when it leaves 1, hence 3 - pads. At most two spaces are added, and they leave the JSON
    // valid.
    while (payload.size() % 3 != static_cast<std::size_t>(3 - pads))
        payload += ' ';
    return payload;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, VerifyManifest,
    testing::Values(
        ManifestCase{"valid", [] { return signed_fields([](auto&) {}); }, nullptr},
        ManifestCase{"envelope_of_exactly_32768_bytes", [] { return padded_to(32768); }, nullptr},
        ManifestCase{"envelope_of_32769_bytes", [] { return padded_to(32769); }, "size"},
        ManifestCase{"envelope_not_json", [] { return std::string("{\"payload\":"); }, "envelope"},
        ManifestCase{"envelope_extra_member",
                     [] {
                         std::string env = signed_fields([](auto&) {});
                         // Position 1 is just behind the opening brace. The signature covers the
                         // payload alone and stays valid, so only the extra member can cause the
                         // refusal.
                         env.insert(1, R"("comment":"x",)");
                         return env;
                     },
                     "envelope"},
        ManifestCase{"envelope_text_after_object", [] { return signed_fields([](auto&) {}) + " x"; },
                     "envelope"},
        ManifestCase{
            "envelope_array_form",
            [] { return R"([")" + b64(valid_payload) + R"(",")" + signature_of(valid_payload) + R"("])"; },
            nullptr},
        ManifestCase{"payload_missing_padding",
                     [] {
                         // Without this, the payload's length might be a multiple of three, and
                         // there would be no padding to take away.
                         const std::string payload = padded_payload(2);
                         std::string p = b64(payload);
                         while (p.back() == '=')
                             p.pop_back();
                         return envelope_of(p, signature_of(payload));
                     },
                     "base64"},
        ManifestCase{"payload_with_line_break",
                     [] {
                         std::string p = b64(valid_payload);
                         // This inserts a backslash and an "n", not a line break. The envelope
                         // stays valid JSON, and the break appears in the Base64 text only after
                         // parsing.
                         p.insert(8, "\\n");
                         return envelope_of(p, signature_of(valid_payload));
                     },
                     "base64"},
        ManifestCase{"payload_unused_bits_set",
                     [] {
                         const std::string payload = padded_payload(1);
                         std::string p = b64(payload);
                         // The character before the padding carries two unused bits.
                         static constexpr std::string_view alphabet =
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
                         // With exactly one "=" at the end, the last character that carries data
                         // is the second from the end.
                         char& last = p[p.size() - 2];
                         // Flips the lowest of the character's six bits, which is 0 in canonical
                         // text: "I" (8) would become "J" (9). A lax decoder would get the same
                         // payload bytes and the signature would match, so only the strict Base64
                         // check can refuse this.
                         last = alphabet[alphabet.find(last) ^ 1];
                         return envelope_of(p, signature_of(payload));
                     },
                     "base64"},
        ManifestCase{"signature_not_base64", [] { return envelope_of(b64(valid_payload), "!!!!"); },
                     "base64"},
        // "\u00ff" stands for the two bytes C3 BF, which a lax decoder reads as "//".
        ManifestCase{"signature_with_y_diaeresis_for_two_slashes",
                     [] {
                         std::string payload = valid_payload;
                         std::string sig = signature_of(payload);
                         // Each added space changes the signature while the payload stays valid
                         // JSON; the loop ends when the signature's text happens to contain two
                         // slashes in a row.
                         while (sig.find("//") == std::string::npos) {
                             payload += ' ';
                             sig = signature_of(payload);
                         }
                         // Two characters go out and, once the JSON is parsed, two bytes come in.
                         // The text keeps the 88 characters of a 64-byte signature, so its length
                         // gives nothing away.
                         sig.replace(sig.find("//"), 2, "\\u00ff");
                         return envelope_of(b64(payload), sig);
                     },
                     "base64"},
        ManifestCase{"trust_key_of_31_bytes", [] { return signed_fields([](auto&) {}); }, "trust-key",
                     "1.5.6",
                     [] {
                         // The envelope is valid here and only the key is one byte short, so the
                         // refusal must name the key and not the signature.
                         auto k = test_key();
                         k.pop_back();
                         return k;
                     }},
        ManifestCase{"signature_of_63_bytes",
                     [] { return envelope_of(b64(valid_payload), b64(std::string(63, '\x01'))); },
                     "signature"},
        ManifestCase{"signature_of_65_bytes",
                     [] { return envelope_of(b64(valid_payload), b64(std::string(65, '\x01'))); },
                     "signature"},
        ManifestCase{"signature_last_byte_high_bits",
                     [] {
                         auto sig = *decode_base64_strict(signature_of(valid_payload));
                         // The last byte is the top of the signature's little-endian scalar. In a
                         // valid Ed25519 signature the scalar is below the group order, so these
                         // three bits are 0; setting them puts it out of range. The signature is
                         // encoded again afterwards, so the Base64 is canonical.
                         sig.back() |= 0xE0;
                         return envelope_of(b64(valid_payload), encode_base64(sig.data(), sig.size()));
                     },
                     "signature"},
        ManifestCase{"signed_with_another_key",
                     [] {
                         // The signature is well formed and fits the payload, but it belongs to a
                         // key other than the trust key.
                         std::array<unsigned char, 32> seed{};
                         seed.fill(7);
                         return test::sign_envelope(valid_payload, seed);
                     },
                     "signature"},
        ManifestCase{"payload_changed_after_signing",
                     [] { return envelope_of(b64(valid_payload + " "), signature_of(valid_payload)); },
                     "signature"},
        ManifestCase{"payload_extra_member", [] { return signed_json([](auto& j) { j["comment"] = "x"; }); },
                     "payload"},
        ManifestCase{"payload_without_notes", [] { return signed_json([](auto& j) { j.erase("notes"); }); },
                     "payload"},
        ManifestCase{"payload_negative_size", [] { return signed_json([](auto& j) { j["size"] = -1; }); },
                     "payload"},
        ManifestCase{"payload_size_as_text", [] { return signed_json([](auto& j) { j["size"] = "1000"; }); },
                     "payload"},
        ManifestCase{"payload_not_json", [] { return test::sign_envelope("not json"); }, "payload"},
        ManifestCase{"payload_array_form",
                     [] {
                         auto j = test::manifest_json(test::manifest_for(now, 1000, std::string(64, 'a')));
                         // The values without their names are accepted and matched by position.
                         // The ordered JSON type matters here: the plain one would sort the
                         // members by name and mix up the positions.
                         nlohmann::ordered_json a = nlohmann::ordered_json::array();
                         for (const auto& [k, v] : j.items())
                             a.push_back(v);
                         return test::sign_envelope(a.dump());
                     },
                     nullptr},
        ManifestCase{"schema_2", [] { return signed_fields([](auto& f) { f.schema = 2; }); }, "platform"},
        ManifestCase{"channel_beta", [] { return signed_fields([](auto& f) { f.channel = "beta"; }); },
                     "platform"},
        ManifestCase{"platform_arm64",
                     [] { return signed_fields([](auto& f) { f.platform = "windows-arm64"; }); }, "platform"},
        ManifestCase{"version_leading_zero",
                     [] {
                         return signed_fields([](auto& f) {
                             // The addresses are rebuilt with the same odd version, so that they
                             // agree with it and the leading zero is the only defect.
                             const auto base = f.url.substr(0, f.url.find("Veskara-"));
                             f.version = "01.5.7";
                             f.url = base + "Veskara-01.5.7.zip";
                             f.source_url = base + "Veskara-01.5.7-source.zip";
                         });
                     },
                     "version"},
        ManifestCase{"installed_version_bad", [] { return signed_fields([](auto&) {}); }, "version", "1.5"},
        ManifestCase{"same_version_as_installed", [] { return signed_fields([](auto&) {}); }, "not-newer",
                     "1.5.7"},
        ManifestCase{"version_1_10_0_over_1_9_9",
                     [] {
                         // As text "1.10.0" sorts before "1.9.9", so this row passes only when the
                         // parts are compared as numbers.
                         auto f = test::manifest_for(now, 1000, std::string(64, 'a'), "1.10.0");
                         return test::signed_manifest(f);
                     },
                     nullptr, "1.9.9"},
        ManifestCase{"version_checked_before_lifetime",
                     [] { return signed_fields([](auto& f) { f.published = 0; }); }, "not-newer", "1.5.8"},
        ManifestCase{"published_now", [] { return signed_fields([](auto&) {}); }, nullptr},
        ManifestCase{"published_in_future",
                     [] { return signed_fields([](auto& f) { f.published = now + 1; }); }, "lifetime"},
        ManifestCase{"published_zero", [] { return signed_fields([](auto& f) { f.published = 0; }); },
                     "lifetime"},
        ManifestCase{"expires_now", [] { return signed_fields([](auto& f) { f.expires = now; }); },
                     "lifetime"},
        ManifestCase{"expires_before_published",
                     [] {
                         return signed_fields([](auto& f) {
                             // Publishing at the current time is accepted by itself, so the
                             // refusal comes from the expiry one second earlier.
                             f.published = now;
                             f.expires = now - 1;
                         });
                     },
                     "lifetime"},
        ManifestCase{"window_of_604800",
                     [] {
                         return signed_fields([](auto& f) {
                             // Published ten seconds ago and expiring 604790 seconds from now, so
                             // both ends are fine and only the width counts. 604800 seconds, seven
                             // days, is the longest window allowed.
                             f.published = now - 10;
                             f.expires = now - 10 + 604800;
                         });
                     },
                     nullptr},
        ManifestCase{"window_of_604801",
                     [] {
                         return signed_fields([](auto& f) {
                             f.published = now - 10;
                             // One second wider than the row above, which is enough to be refused.
                             f.expires = now - 10 + 604801;
                         });
                     },
                     "lifetime"},
        ManifestCase{"size_at_maximum", [] { return signed_fields([](auto& f) { f.size = 536870912; }); },
                     nullptr},
        ManifestCase{"size_above_maximum", [] { return signed_fields([](auto& f) { f.size = 536870913; }); },
                     "size"},
        ManifestCase{"size_zero", [] { return signed_fields([](auto& f) { f.size = 0; }); }, "size"},
        ManifestCase{"sha256_upper_case_digit",
                     [] { return signed_fields([](auto& f) { f.sha256[10] = 'A'; }); }, "hash"},
        ManifestCase{"sha256_of_63_digits",
                     [] { return signed_fields([](auto& f) { f.sha256.pop_back(); }); }, "hash"},
        ManifestCase{"url_other_letter_case",
                     [] {
                         return signed_fields(
                             [](auto& f) { f.url.replace(f.url.find("Veskara-"), 8, "veskara-"); });
                     },
                     "destination"},
        ManifestCase{"url_trailing_slash", [] { return signed_fields([](auto& f) { f.url += "/"; }); },
                     "destination"},
        ManifestCase{"source_url_of_package",
                     [] { return signed_fields([](auto& f) { f.source_url = f.url; }); }, "destination"},
        ManifestCase{"notes_of_4000_code_points",
                     [] { return signed_fields([](auto& f) { f.notes = notes_of(4000); }); }, nullptr},
        ManifestCase{"notes_of_4001_code_points",
                     [] { return signed_fields([](auto& f) { f.notes = notes_of(4001); }); }, "destination"}),
    [](const testing::TestParamInfo<ManifestCase>& info) { return std::string(info.param.name); });

TEST(VerifyManifestResult, CarriesTheSignedFields) {
    // This test is outside the VerifyManifest suite, whose set-up does not run for it.
    ASSERT_GE(sodium_init(), 0);
    const auto fields = test::manifest_for(now, 4242, std::string(64, 'b'));
    const auto manifest = verify_manifest(test::signed_manifest(fields), test_key(), now, "1.5.6");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, "1.5.7");
    EXPECT_EQ(manifest->size, 4242u);
    EXPECT_EQ(manifest->sha256, std::string(64, 'b'));
    EXPECT_EQ(manifest->url, std::string(update_origin()) + "/downloads/Veskara-1.5.7.zip");
}

TEST(TrustKey, BuiltInKeyTextDecodesToThirtyTwoBytes) {
    // Base64 of 32 bytes takes 44 characters, as in the test key's own text. The built-in text has
    // 46, yet decode_trust_key must give the same key for both.
    EXPECT_EQ(trust_key_text().size(), 46u);
    const auto key = decode_trust_key(trust_key_text());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);
    EXPECT_EQ(*key, test_key());
    EXPECT_EQ(decode_trust_key("not base64!").error(), "trust-key");
}

} // namespace
} // namespace vesk
