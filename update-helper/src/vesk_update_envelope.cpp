/*
 * Turns the text of a signed envelope into a Manifest, or into the word of the first check that
 * failed. verify_manifest reads the outer JSON, decodes both Base64 members and checks the
 * signature over the decoded payload; only then does it parse those same bytes as the manifest, so
 * no field is looked at before the signature holds. The field checks that follow go from platform
 * and version to lifetime, size, hash and addresses. The two functions at the end produce the key
 * bytes and the time in the form verify_manifest takes.
 */
#include "vesk_update_envelope.h"

#include "platform/clock.h"
#include "vesk_update_base64.h"
#include "vesk_update_binding.h"
#include "vesk_update_build_values.h"
#include "vesk_update_json.h"
#include "vesk_update_rules.h"
#include "vesk_update_unicode.h"

#include <sodium.h>

namespace vesk {
namespace {

std::optional<Envelope> parse_envelope(std::string_view text) {
    const auto json = parse_json_strict(text);
    if (!json)
        return std::nullopt;
    const auto values = record_values(*json, {"payload", "signature"});
    if (!values)
        return std::nullopt;
    auto payload = json_string((*values)[0]);
    auto signature = json_string((*values)[1]);
    if (!payload || !signature)
        return std::nullopt;
    return Envelope{std::move(*payload), std::move(*signature)};
}

std::optional<Manifest> parse_manifest(std::string_view bytes) {
    const auto json = parse_json_strict(bytes);
    if (!json)
        return std::nullopt;
    const auto values = record_values(*json, {"schema", "channel", "platform", "version", "published",
                                              "expires", "size", "sha256", "url", "source_url", "notes"});
    if (!values)
        return std::nullopt;
    // The positions follow the name list above. Reordering one without the other could swap two
    // text members, such as url and source_url, without any type error.
    const auto& v = *values;
    const auto schema = json_unsigned<std::uint32_t>(v[0]);
    auto channel = json_string(v[1]);
    auto platform = json_string(v[2]);
    auto version = json_string(v[3]);
    const auto published = json_unsigned<std::uint64_t>(v[4]);
    const auto expires = json_unsigned<std::uint64_t>(v[5]);
    const auto size = json_unsigned<std::uint64_t>(v[6]);
    auto sha256 = json_string(v[7]);
    auto url = json_string(v[8]);
    auto source_url = json_string(v[9]);
    auto notes = json_string(v[10]);
    // Tests only that each member was readable: a size of 0 passes here and is refused by
    // verify_manifest.
    if (!schema || !channel || !platform || !version || !published || !expires || !size || !sha256 || !url ||
        !source_url || !notes) {
        return std::nullopt;
    }
    return Manifest{*schema,
                    std::move(*channel),
                    std::move(*platform),
                    std::move(*version),
                    *published,
                    *expires,
                    *size,
                    std::move(*sha256),
                    std::move(*url),
                    std::move(*source_url),
                    std::move(*notes)};
}

// The range from tab to carriage return is the codes 9 to 13, independent of the locale.
bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

Result<Manifest> verify_manifest(std::string_view envelope_text, std::span<const unsigned char> trust_key,
                                 std::uint64_t now, std::string_view installed_version) {
    if (envelope_text.size() > max_envelope_size)
        return ErrorWord("size");
    const auto envelope = parse_envelope(envelope_text);
    if (!envelope)
        return ErrorWord("envelope");
    const auto payload = decode_base64_strict(envelope->payload);
    if (!payload)
        return ErrorWord("base64");
    const auto signature = decode_base64_strict(envelope->signature);
    if (!signature)
        return ErrorWord("base64");
    // libsodium gets the key and the signature as bare pointers and reads 32 and 64 bytes from
    // them, so both lengths must be settled before the call.
    if (trust_key.size() != trust_key_size)
        return ErrorWord("trust-key");
    // A last byte of 32 or more has one of the three high bits set: never a canonical signature.
    if (signature->size() != signature_size || signature->back() >= 32) {
        return ErrorWord("signature");
    }
    if (crypto_sign_verify_detached(signature->data(), payload->data(), payload->size(), trust_key.data()) !=
        0) {
        return ErrorWord("signature");
    }

    auto manifest =
        parse_manifest(std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
    if (!manifest)
        return ErrorWord("payload");
    if (manifest->schema != 1)
        return ErrorWord("platform");
    if (manifest->channel != "stable")
        return ErrorWord("platform");
    if (manifest->platform != "windows-x64")
        return ErrorWord("platform");
    const auto version = parse_version(manifest->version);
    if (!version)
        return ErrorWord("version");
    const auto installed = parse_version(installed_version);
    if (!installed)
        return ErrorWord("version");
    // An equal version is refused too, not only an older one.
    if (!(*installed < *version))
        return ErrorWord("not-newer");

    // Unsigned subtraction would wrap if expires came before published. With published 1000 and
    // expires 900 the lifetime becomes 0, and the next condition still fails because now cannot be
    // at least 1000 and below 900.
    const std::uint64_t lifetime =
        manifest->expires >= manifest->published ? manifest->expires - manifest->published : 0;
    // A manifest is valid from the second it is published, but no longer in the second it expires;
    // a lifetime of exactly 604800 passes.
    if (!(manifest->published >= 1 && manifest->published <= now && now < manifest->expires &&
          lifetime <= max_manifest_lifetime)) {
        return ErrorWord("lifetime");
    }
    if (manifest->size == 0 || manifest->size > max_package_size)
        return ErrorWord("size");
    if (!is_lower_hex(manifest->sha256, 64))
        return ErrorWord("hash");

    // Both addresses are rebuilt from the built-in origin and the manifest's own version and
    // compared whole, so another host, path or version is refused.
    const std::string package_base = std::string(update_origin()) + "/downloads/Veskara-" + manifest->version;
    if (manifest->url != package_base + ".zip")
        return ErrorWord("destination");
    if (manifest->source_url != package_base + "-source.zip")
        return ErrorWord("destination");
    const auto notes_length = utf8_code_points(manifest->notes);
    if (!notes_length || *notes_length > max_notes_code_points)
        return ErrorWord("destination");
    return std::move(*manifest);
}

Result<std::vector<unsigned char>> decode_trust_key(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    // The key's length is not checked here; verify_manifest does that under the same word.
    auto key = decode_base64_strict(text);
    if (!key)
        return ErrorWord("trust-key");
    return std::move(*key);
}

Result<std::uint64_t> current_unix_time() {
    const auto since_epoch = platform::system_now().time_since_epoch();
    // A negative count cast to unsigned would become a huge time, far in the future.
    if (since_epoch.count() < 0)
        return ErrorWord("clock");
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

} // namespace vesk
