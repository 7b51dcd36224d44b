// The test signing key. Its public half is the trust key of the testing library and of every
// test build of the helper; the product library carries the maker's key instead. The seed lives
// here only, in test code.
#pragma once

#include <array>
#include <string_view>

namespace vesk::test {

// Ed25519 seed (crypto_sign_seed_keypair) of the test key.
inline constexpr std::array<unsigned char, 32> test_key_seed = {
    0xb8, 0x87, 0x12, 0x9a, 0xb6, 0x41, 0xda, 0x9a, 0x0d, 0x24, 0xd9, 0x8e, 0x54, 0x09, 0xeb, 0xc4,
    0x27, 0x4b, 0x34, 0x00, 0xde, 0x1b, 0xcc, 0x19, 0xe6, 0x06, 0x2d, 0x7f, 0x63, 0x1a, 0x73, 0x19};

// Its public key, standard Base64.
inline constexpr std::string_view test_public_key_base64 = "5Bzt3loKZR8Df/+hMGOHs/Vgdxg4jFQHuW4hqJZ3FfY=";

} // namespace vesk::test
