/*
 * Checks the values the build fixed in two places: the testing library linked here is asked
 * through its functions, while the product program is read from disk as raw bytes and searched.
 */
#include "support/test_keys.h"
#include "vesk_update_base64.h"
#include "vesk_update_build_values.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>

namespace vesk {
namespace {

TEST(BuildValues, TestingLibraryCarriesThePublicHalfOfTheTestSeed) {
    ASSERT_GE(sodium_init(), 0);
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(public_key, secret_key, test::test_key_seed.data());
    EXPECT_EQ(encode_base64(public_key, sizeof public_key), test::test_public_key_base64);
    // The key text ends in CR LF, so it is not equal to the bare base64 key.
    EXPECT_EQ(trust_key_text(), std::string(test::test_public_key_base64) + "\r\n");
    EXPECT_EQ(helper_version(), "1.5.6");
    EXPECT_EQ(host_service_name(), "Tavrix");
    EXPECT_TRUE(update_origin().starts_with("https://"));
    EXPECT_FALSE(update_origin().ends_with('/'));
}

TEST(BuildValues, ProductProgramHasNoTestHooksAndNoTestKey) {
    std::ifstream in(VESKARA_HELPER_PRODUCT_BINARY, std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream image;
    image << in.rdbuf();
    // A std::string search does not stop at zero bytes, so it covers the whole image. Finding the
    // real key below shows that the search can see a key at all.
    const std::string bytes = image.str();
    EXPECT_EQ(bytes.find("VESKARA_TEST_"), std::string::npos);
    EXPECT_EQ(bytes.find(test::test_public_key_base64), std::string::npos);
    EXPECT_NE(bytes.find(VESKARA_UPDATE_TRUST_KEY), std::string::npos);
}

} // namespace
} // namespace vesk
