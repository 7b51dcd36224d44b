/*
 * Runs the real connection page in a shown window over the recording core and checks what the user
 * sees against what reaches the connect callback. Typed text is grouped for display, while the
 * controller yields the bare ID that connecting uses. Suggestions come from the same lists the
 * fixture fills through events, and picking one only writes the field. make() must run before the
 * page is used, and core answers needed at start-up have to be set before it.
 */
#include "common/object_registry.h"
#include "desktop/pages/connection_page.h"
#include "peer_page_fixture.h"
#include "widgets/autocomplete_popup.h"
#include "widgets/peer_tab_page.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

struct ConnectionPageFixture : PeerPageFixture {
    // Declared ahead of the window so that it is destroyed after it: the page, a child of the
    // window, removes its controllers from the registry when it goes.
    ObjectRegistry registry;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Not owned here: the window deletes the page as its child. A test may delete it earlier,
    // since Qt then takes it out of the window's children.
    ConnectionPage* page = nullptr;

    ConnectionPage& make()
    {
        // Set before the page is constructed, because the page is handed the services there.
        services->registry = &registry;
        page = new ConnectionPage(*services, nullptr, window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(page);
        window->resize(1000, 700);
        window->show();
        // Lets work queued while building and showing the page finish, such as the answer with the
        // last remote ID.
        testing_support::drainEvents();
        return *page;
    }
};

TEST(ConnectionPageTest, TypingGroupsTheDigitsAndEnterConnectsToTheBareId)
{
    ConnectionPageFixture f;
    ConnectionPage& page = f.make();
    page.field()->setFocus();
    QTest::keyClicks(page.field(), "123456789");
    EXPECT_EQ(page.field()->text(), "123 456 789");
    EXPECT_EQ(page.idController().id(), "123456789");
    QTest::keyClick(page.field(), Qt::Key_Return);
    testing_support::drainEvents();
    // The trailing blank is the empty password slot of the fixture's "id kind password" text.
    EXPECT_EQ(f.connects, QStringList{"123456789 desktop "});

    // The button connects the same way; the registry holds both controllers meanwhile.
    page.connectButton()->click();
    testing_support::drainEvents();
    EXPECT_EQ(f.connects.size(), 2);
    EXPECT_EQ(f.registry.tryFind<IDTextEditingController>(), &page.idController());
    EXPECT_EQ(f.registry.tryFind<TextEditingController>(), &page.fieldController());
    // Deleting the page by hand shows that its controllers leave the registry, which outlives it.
    delete f.page;
    EXPECT_EQ(f.registry.tryFind<IDTextEditingController>(), nullptr);
}

TEST(ConnectionPageTest, AnEmptyFieldShowsTheLastRemoteIdAndFollowsOthersWrites)
{
    ConnectionPageFixture f;
    f.core.lastRemoteId = "123456789";
    ConnectionPage& page = f.make();
    EXPECT_EQ(page.field()->text(), "123 456 789");
    // connect from a card writes the page's controller; the field follows.
    page.idController().setText("987 654 321");
    EXPECT_EQ(page.field()->text(), "987 654 321");
}

TEST(ConnectionPageTest, SuggestionsMergeEverySourceAndPickingOneFillsTheField)
{
    ConnectionPageFixture f;
    f.core.lastRemoteId = "";
    ConnectionPage& page = f.make();
    page.field()->setFocus();
    testing_support::drainEvents();
    EXPECT_TRUE(f.core.calls.contains("mainLoadRecentPeers"));
    f.load("load_recent_peers",
           PeerPageFixture::Json::array({PeerPageFixture::peerJson("111222333", "desk"),
                                         PeerPageFixture::peerJson("444555666", "laptop")}));
    // The digits 111 match 111222333 but not 444555666, so a single row is left.
    QTest::keyClicks(page.field(), "111");
    ASSERT_TRUE(page.popup()->isVisible());
    EXPECT_FALSE(page.popup()->showsProgress());
    ASSERT_EQ(page.popup()->model().peers().size(), 1u);
    EXPECT_EQ(page.popup()->height(), 52);
    // One online query for the suggestions, 300 ms after the last change.
    f.clock.advance(300ms);
    testing_support::drainEvents();
    EXPECT_TRUE(f.core.calls.contains("queryOnlines 111222333"));

    page.selectSuggestion(*page.popup()->model().peers().front());
    EXPECT_EQ(page.field()->text(), "111 222 333");
    EXPECT_FALSE(page.popup()->isVisible());
    EXPECT_TRUE(f.connects.isEmpty()); // connecting needs the button or Enter
}

TEST(ConnectionPageTest, TheKindsMenuConnectsWithFileTransferCameraOrTerminal)
{
    ConnectionPageFixture f;
    ConnectionPage& page = f.make();
    page.idController().setText("5 5 5");
    // The flags stand for file transfer, camera and terminal in that order; with none set the kind
    // is desktop. The blanks in "5 5 5" are gone by the time the ID is passed on.
    testing_support::await(page.onConnect(true, false, false));
    testing_support::await(page.onConnect());
    testing_support::await(page.onConnect(false, true, false));
    testing_support::await(page.onConnect(false, false, true));
    EXPECT_EQ(f.connects, (QStringList{"555 file ", "555 desktop ", "555 camera ", "555 terminal "}));
    EXPECT_EQ(AutocompletePopup::heightFor(3), 146);
    EXPECT_EQ(AutocompletePopup::heightFor(4), 193);
    EXPECT_EQ(AutocompletePopup::heightFor(2), 100);
    // Four rows take 193, and nine take no more than the cap of 200.
    EXPECT_EQ(AutocompletePopup::heightFor(9), 200);
}

} // namespace
