/*
 * Checks the steps that tie an installed executable to its registered service before an update
 * touches either. Each test builds a host installation inside a temporary Windows root, alters
 * files, permissions or the registration, and compares the word of the result, where empty means
 * success. The bootstrap tests also depend on object lifetime: the result of
 * check_bootstrap_images keeps the images held until it is destroyed, and the registry functions
 * need that result as proof of the image.
 */
#include "vesk_update_barrier.h"
#include "vesk_update_bootstrap.h"
#include "vesk_update_service_binding.h"
#include "vesk_update_service_image.h"

#include "platform/service_control_store.h"
#include "support/host_installation.h"
#include "support/run_async.h"
#include "support/temp_windows_root.h"
#include "support/transaction_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vesk {
namespace {

namespace fs = std::filesystem;

// The last directory component must equal the service name, ignoring letter case. One character
// more fails, and so does the drive root, which has no such component.
TEST(ServiceImage, ReadsTheInstalledHost) {
    const struct {
        const char* name;
        const char* directory;
        const char* word;
    } rows[] = {
        {"named like the service", R"(C:\Program Files\Tavrix)", ""},
        {"named in lower case", R"(C:\Program Files\tavrix)", ""},
        {"a character more", R"(C:\Program Files\Tavrix2)", "apply-installation"},
        {"in the drive root", R"(C:)", "apply-installation"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempWindowsRoot root;
        test::HostInstallation host(root, "1.5.7", row.directory);
        const auto image = read_service_image();
        ASSERT_EQ(test::word_of(image), row.word);
        if (!image)
            continue;
        EXPECT_EQ(image->version, "1.5.7");
        EXPECT_EQ(image->canonical_executable, R"(\\?\)" + host.executable());
        // The name comes back as registered, also for the row whose directory is in lower case.
        EXPECT_EQ(image->service->name(), "Tavrix");
        EXPECT_FALSE(image->service->running());
    }
}

// The steps build on each other in one installation, so each shows which check comes first.
TEST(ServiceImage, RefusesAnUncheckableInstallation) {
    test::TempWindowsRoot root;
    test::HostInstallation host(root);
    fs::permissions(root.native(host.directory()), fs::perms::all);
    EXPECT_EQ(test::word_of(read_service_image()), "installation-parent-permissions");
    // Restored, since the permission check would otherwise hide the version check that follows.
    fs::permissions(root.native(host.directory()), fs::perms(0755));

    root.write_file(host.executable(), "no version block here");
    EXPECT_EQ(test::word_of(read_service_image()), "file-version");

    platform::ServiceConfig config = host.config();
    // The executable still lacks its version block here, so getting service-command shows that the
    // command line is checked before the version is read.
    config.binary_path = R"("C:\Program Files\Tavrix\tavrix.exe" --tray)";
    host.set_config(config);
    EXPECT_EQ(test::word_of(read_service_image()), "service-command");
}

// Both paths are resolved before they are compared, so the plain path, the prefixed one and a
// symbolic link to the same file all match. A path that cannot be resolved counts as a different
// identity and gets no word of its own.
TEST(ServiceIdentity, ComparesTheBindingsCanonicalExecutable) {
    test::TempWindowsRoot root;
    test::HostInstallation host(root);
    const auto service = open_host_service("Tavrix", host.executable());
    ASSERT_TRUE(service);
    Binding binding = test::test_binding();
    binding.executable = host.executable();
    EXPECT_EQ(test::word_of(check_service_identity(**service, binding)), "");
    binding.executable = R"(\\?\)" + host.executable();
    EXPECT_EQ(test::word_of(check_service_identity(**service, binding)), "");
    fs::create_symlink(root.native(host.executable()), root.native(host.directory() + R"(\link.exe)"));
    binding.executable = host.directory() + R"(\link.exe)";
    EXPECT_EQ(test::word_of(check_service_identity(**service, binding)), "");

    binding.executable = host.directory() + R"(\missing.exe)";
    EXPECT_EQ(test::word_of(check_service_identity(**service, binding)), "service-identity");
    binding.executable = host.executable();
    binding.service_name = "Other";
    EXPECT_EQ(test::word_of(check_service_identity(**service, binding)), "service-identity");
}

// Adds nothing to the fixture; the name only groups the test.
class RollbackServiceTest : public test::TransactionTest {};

// In phase Prepared the open must fail, with whatever word. The same transaction succeeds once it
// has passed through Quiescing to RollingBack.
TEST_F(RollbackServiceTest, OpensTheBindingsServiceOnlyWhileRollingBack) {
    test::HostInstallation host(root_, "1.5.6", R"(C:\Program Files\Veskara)");
    const Transaction transaction = lock();
    advance(transaction, {Phase::Prepared});
    EXPECT_NE(test::word_of(open_service_for_rollback(transaction)), "");
    advance(transaction, {Phase::Quiescing, Phase::RollingBack});
    const auto opened = open_service_for_rollback(transaction);
    ASSERT_TRUE(opened) << test::word_of(opened);
    // True although this test never starts the service, so the flag does not describe the state at
    // the time of opening.
    EXPECT_TRUE(opened->was_running);
    EXPECT_EQ(opened->service->name(), "Tavrix");
}

// The root is declared before the installation because the installation is created inside it and
// must go first on destruction.
class BootstrapTest : public ::testing::Test {
protected:
    std::string native(std::string_view path) const { return m_root.native(path); }
    std::string library() const { return m_host.directory() + R"(\libtavrix.dll)"; }

    test::TempWindowsRoot m_root;
    test::HostInstallation m_host{m_root};
};

// The result stays alive for the whole test, which is what makes the second check below report
// busy.
TEST_F(BootstrapTest, HoldsBothImagesOfAStoppedHost) {
    const auto images = check_bootstrap_images(m_host.executable());
    ASSERT_TRUE(images) << test::word_of(images);
    EXPECT_EQ(images->canonical_executable, R"(\\?\)" + m_host.executable());
    // Held for writing with read sharing: another writer's probe fails meanwhile.
    EXPECT_EQ(test::word_of(check_bootstrap_images(m_host.executable())), "bootstrap-images-busy");

    // A link to the held executable has the same identity. The library is an existing but
    // different file and gives bootstrap-identity, while a missing path fails earlier with
    // bootstrap-image.
    fs::create_symlink(native(m_host.executable()), native(m_host.directory() + R"(\link.exe)"));
    EXPECT_EQ(test::word_of(check_bootstrap_identity(*images, m_host.directory() + R"(\link.exe)")), "");
    EXPECT_EQ(test::word_of(check_bootstrap_identity(*images, library())), "bootstrap-identity");
    EXPECT_EQ(test::word_of(check_bootstrap_identity(*images, m_host.directory() + R"(\none.exe)")),
              "bootstrap-image");
}

// The first call fails and the last one's temporary result is destroyed at once, so neither keeps
// the images held.
TEST_F(BootstrapTest, RunningHostMakesTheImagesBusy) {
    m_host.start_service();
    EXPECT_EQ(test::word_of(check_bootstrap_images(m_host.executable())), "bootstrap-images-busy");
    m_host.stop_service();
    EXPECT_EQ(test::word_of(check_bootstrap_images(m_host.executable())), "");
}

// A missing library is reported as busy, not as a bad image. A directory or a symbolic link in its
// place gives bootstrap-image, even when the link leads to a valid file of the installation.
TEST_F(BootstrapTest, LibraryMustBeAPlainFile) {
    fs::remove(native(library()));
    EXPECT_EQ(test::word_of(check_bootstrap_images(m_host.executable())), "bootstrap-images-busy");
    fs::create_directory(native(library()));
    EXPECT_EQ(test::word_of(check_bootstrap_images(m_host.executable())), "bootstrap-image");
    fs::remove(native(library()));
    fs::create_symlink(native(m_host.executable()), native(library()));
    EXPECT_EQ(test::word_of(check_bootstrap_images(m_host.executable())), "bootstrap-image");
}

// Mode 0666 lets group and others write, which is refused although nobody holds the file.
TEST_F(BootstrapTest, ImagesWritableByOthersAreRefused) {
    fs::permissions(native(m_host.executable()), fs::perms(0666));
    EXPECT_EQ(test::word_of(check_bootstrap_images(m_host.executable())), "tree-permissions");
}

TEST_F(BootstrapTest, RegistryIsInitialisedOnlyForTheVerifiedImage) {
    constexpr char workspace[] = R"(C:\Program Files\Common Files\Veskara\Updates)";
    m_root.make_directories(workspace);
    const auto images = check_bootstrap_images(m_host.executable());
    ASSERT_TRUE(images);
    // Names the library instead of the verified executable. The refusal must leave no registry
    // behind, or the next call would report sessions-already-initialized.
    EXPECT_EQ(test::word_of(initialize_sessions_registry(workspace, {"Tavrix", library()}, *images)),
              "bootstrap-identity");
    ASSERT_EQ(
        test::word_of(initialize_sessions_registry(workspace, {"Tavrix", m_host.executable()}, *images)), "");
    EXPECT_EQ(test::word_of(require_sessions_registry(workspace, {"Tavrix", m_host.executable()})), "");
    // A second initialisation fails even with identical arguments, so an existing registry is not
    // replaced.
    EXPECT_EQ(
        test::word_of(initialize_sessions_registry(workspace, {"Tavrix", m_host.executable()}, *images)),
        "sessions-already-initialized");
}

} // namespace
} // namespace vesk
