/*
 * Covers the small views and helpers shared by several pages, such as banners, badges, avatars,
 * the input block and the mobile action bar. Most views are built by a function that takes fake
 * services and observables; a test then changes an observable or sends an event and checks the
 * widget. Those views keep following their observables, so the observables have to outlive them.
 * Work that completes later, such as loading an avatar over HTTP or awaiting a future, needs the
 * event loop, which the tests turn with drainEvents(), runUntil() or await().
 */
#include "async_test_helper.h"
#include "fake_dialog_services.h"
#include "log_capture.h"

#include "common/avatar_source.h"
#include "common/completer.h"
#include "common/custom_scale.h"
#include "common/decode_image.h"
#include "common/text_editing_controller.h"
#include "common/text_selection.h"
#include "widgets/avatar_widget.h"
#include "widgets/custom_app_bar.h"
#include "widgets/error_banner.h"
#include "widgets/future_builder.h"
#include "widgets/hard_drive_icon.h"
#include "widgets/mobile_actions_overlay.h"
#include "widgets/network_error_widget.h"
#include "widgets/powered_by.h"
#include "widgets/preset_password_warning.h"
#include "widgets/prevent_mouse_key.h"
#include "widgets/radio_row.h"
#include "widgets/remote_block.h"
#include "widgets/unread_badge.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;

namespace {

// Two conditions have to hold together: a text that is not empty and no work running. The test
// changes one at a time to see each of them hide the banner.
TEST(ErrorBanner, ShowsOnlyWithATextAndNoWorkRunning)
{
    FakeDialogServices services;
    services.translations["Failed"] = "Fehlgeschlagen";
    Observable<QString> error;
    Observable<bool> busy{true};
    int closed = 0;
    // Declared after the observables, so it is destroyed before them, and the banner it owns goes
    // while the values it follows still exist.
    QWidget host;
    ErrorBanner* banner = buildErrorBanner(
        services, [&] { ++closed; }, error, busy);
    banner->setParent(&host);
    host.show();
    // Work is still marked as running, so the new error has to wait. It appears as soon as busy
    // turns false, without being set again.
    error.set("Failed");
    EXPECT_FALSE(banner->isVisible());
    busy.set(false);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->textLabel()->text(), "Fehlgeschlagen");
    // The tool tip repeats the translated text, so it can still be read in full when the label is
    // cut short.
    EXPECT_EQ(banner->textLabel()->toolTip(), "Fehlgeschlagen");
    banner->findChild<QToolButton*>("errorBannerClose")->click();
    EXPECT_EQ(closed, 1);
    error.set("");
    EXPECT_FALSE(banner->isVisible());
}

TEST(NetworkErrorPanel, RetriesAndFollowsTheUserError)
{
    FakeDialogServices services;
    Observable<QString> userError{QStringLiteral("timeout")};
    int retries = 0;
    std::unique_ptr<QWidget> panel(netWorkErrorWidget(
        services, [&] { ++retries; }, userError));
    panel->findChild<QPushButton*>("Retry")->click();
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(panel->findChild<QLabel*>("networkErrorText")->text(), "timeout");
    // The panel follows the observable while it is up, so a changed error replaces the text
    // without building a new panel.
    userError.set("refused");
    EXPECT_EQ(panel->findChild<QLabel*>("networkErrorText")->text(), "refused");
}

TEST(UnreadBadges, ShowTheCountFromOne)
{
    Observable<int> count{0};
    QWidget host;
    auto* badge = unreadMessageCountBuilder(&count);
    badge->setParent(&host);
    host.show();
    // The host is shown, so the badge is hidden by its own rule for a count of zero and not
    // because of its parent.
    EXPECT_FALSE(badge->isVisible());
    count.set(12);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), "12");
    EXPECT_EQ(badge->size(), QSize(16, 16));
    // A null count is accepted and gives an empty badge.
    UnreadBadge missing(nullptr);
    EXPECT_EQ(missing.text(), "");
    std::unique_ptr<QWidget> corner(unreadTopRightBuilder(count));
    EXPECT_EQ(corner->findChild<UnreadBadge*>()->size(), QSize(12, 12));
    EXPECT_NE(corner->findChild<QLabel*>("chatIcon"), nullptr);
}

// Makes a real 4 by 4 picture in memory, so the avatar tests pass through true PNG decoding
// without needing a file.
QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The kind is decided after trimming spaces. Data addresses have to hold valid base64 after a
// comma, web addresses need http or https and a host, and everything else, local files included,
// is none. With allowWeb false, only data addresses are left.
TEST(Avatars, AreParsedByTheirPrefix)
{
    const QString png = QString::fromLatin1(pngBytes().toBase64());
    struct Row {
        QString text;
        bool allowWeb;
        AvatarSource::Kind kind;
    };
    const Row rows[] = {
        {"", true, AvatarSource::Kind::none},
        {"   ", true, AvatarSource::Kind::none},
        {"data:image/png;base64," + png, true, AvatarSource::Kind::data},
        {"data:image/png;base64,@@not base64@@", true, AvatarSource::Kind::none},
        {"data:image/png;base64", true, AvatarSource::Kind::none},
        {" https://example.com/a.png ", true, AvatarSource::Kind::web},
        {"http://example.com/a.png", true, AvatarSource::Kind::web},
        {"ftp://example.com/a.png", true, AvatarSource::Kind::none},
        {"file:///etc/passwd", true, AvatarSource::Kind::none},
        {"https://", true, AvatarSource::Kind::none},
        // Avatars chosen by the remote side: data URLs only.
        {"https://example.com/a.png", false, AvatarSource::Kind::none},
        {"data:image/png;base64," + png, false, AvatarSource::Kind::data},
    };
    // The text is cut to 40 characters in the message, since the rows with a picture are very
    // long.
    for (const Row& row : rows)
        EXPECT_EQ(parseAvatar(row.text, row.allowWeb).kind, row.kind) << row.text.left(40).toStdString();
    EXPECT_EQ(parseAvatar(" https://example.com/a.png ").url, QUrl("https://example.com/a.png"));
}

TEST(Avatars, ShowTheImageOrTheFallback)
{
    const QString data = "data:image/png;base64," + QString::fromLatin1(pngBytes().toBase64());
    AvatarWidget image(data, 44, {std::nullopt, new QLabel("fallback"), true, nullptr});
    EXPECT_TRUE(image.showsImage());
    EXPECT_FALSE(image.showsFallback());
    EXPECT_EQ(image.size(), QSize(44, 44));

    // The payload is well-formed base64 but not a picture, so the address alone looks right and
    // the fallback still has to show.
    AvatarWidget broken("data:image/png;base64,AAAA", 44,
                        {std::nullopt, new QLabel("fallback"), true, nullptr});
    EXPECT_FALSE(broken.showsImage());
    EXPECT_TRUE(broken.showsFallback());

    AvatarWidget remote("https://example.com/a.png", 70, {15.0, new QLabel("cm"), false, nullptr});
    EXPECT_TRUE(remote.showsFallback());
    // An empty address shows that nothing was asked of the network, which matters more here than
    // the fallback being visible.
    EXPECT_TRUE(remote.requestedUrl().isEmpty());

    // Without a fallback there is nothing to show at all, and that has to be no error.
    AvatarWidget nothing("", 44, {});
    EXPECT_FALSE(nothing.showsImage());
}

// Answers every request on loopback with one fixed HTTP response.
class OneAnswerServer {
public:
    // Listening without a port lets the system pick a free one, so tests running side by side do
    // not collide. The handler keeps a pointer to this object, which therefore must stay where it
    // was created.
    explicit OneAnswerServer(QByteArray status, QByteArray body)
        : m_status(std::move(status)), m_body(std::move(body))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // The request is read and dropped: whatever is asked for, the answer is the same.
                socket->readAll();
                socket->write("HTTP/1.1 " + m_status + "\r\nContent-Length: " +
                              QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
                // Closes only after the pending bytes are written, so the answer is not cut off.
                socket->disconnectFromHost();
            });
        });
    }
    QString url() const
    {
        // The port is known only once the server listens, so the address is put together on
        // demand.
        return QStringLiteral("http://127.0.0.1:%1/avatar.png").arg(m_server.serverPort());
    }

private:
    QTcpServer m_server;
    QByteArray m_status;
    QByteArray m_body;
};

TEST(Avatars, LoadWebAddressesOrFallBack)
{
    QNetworkAccessManager network;
    OneAnswerServer good("200 OK", pngBytes());
    // The spaces around the address test the trimming on the way to a real request; the requested
    // address below has none.
    AvatarWidget loaded(" " + good.url() + " ", 44, {std::nullopt, new QLabel("fallback"), true, &network});
    EXPECT_EQ(loaded.requestedUrl(), QUrl(good.url()));
    // Server and widget share this thread, so neither makes progress unless the event loop runs.
    runUntil([&] { return loaded.showsImage(); });

    OneAnswerServer missing("404 Not Found", "no");
    AvatarWidget failed(missing.url(), 44, {std::nullopt, new QLabel("fallback"), true, &network});
    runUntil([&] { return failed.showsFallback(); });
    EXPECT_FALSE(failed.showsImage());
}

// Values are clamped to 5 to 1000, while text that is no number gives 100. "12abc" is refused as a
// whole and not read as 12. "99999999999" does not fit into 32 bits but still counts as a large
// number, so it gives 1000 and not 100.
TEST(CustomScale, ParsesClampsAndReadsTheSessionOption)
{
    const std::pair<std::optional<QString>, int> rows[] = {
        {QString("abc"), 100},          {QString("3"), 5},       {QString("5000"), 1000},
        {QString("250"), 250},          {std::nullopt, 100},     {QString(""), 100},
        {QString(" 80 "), 80},          {QString("12abc"), 100}, {QString("-7"), 5},
        {QString("99999999999"), 1000},
    };
    for (const auto& [text, percent] : rows)
        EXPECT_EQ(parseCustomScalePercent(text), percent) << text.value_or("<none>").toStdString();
    EXPECT_EQ(percentToScale(250), 2.5);
    // The conversion clamps as well: 1 becomes 5 percent, hence 0.05.
    EXPECT_EQ(percentToScale(1), 0.05);
    EXPECT_EQ(clampCustomScalePercent(2000), 1000);

    FakeDialogServices services;
    services.sessionOptions["custom_scale_percent"] = "150";
    EXPECT_EQ(await(getSessionCustomScale(services, QUuid::createUuid())), 1.5);
    services.sessionOptions.clear();
    // With the option unset, the percentage falls back to 100.
    EXPECT_EQ(await(getSessionCustomScalePercent(services, QUuid::createUuid())), 100);
}

TEST(TextSelection, IsKeptOnlyWhenThereWasOne)
{
    TextEditingController caret("12345");
    // Start and end are equal, which is a caret and not a selection, so none may appear after the
    // text has changed.
    caret.setSelection(2, 2);
    updateTextAndPreserveSelection(caret, "123 456");
    EXPECT_EQ(caret.text(), "123 456");
    EXPECT_FALSE(caret.hasSelection());

    TextEditingController selected("12345");
    selected.setSelection(1, 3);
    updateTextAndPreserveSelection(selected, "123 456");
    // The old range of 1 to 3 is not carried over: the selection grows to the whole new text,
    // which has 7 characters.
    EXPECT_EQ(selected.selectionStart(), 0);
    EXPECT_EQ(selected.selectionEnd(), 7);
}

// Records the calls and keeps the position in memory. tryAdjust() here only pulls the bar back
// from the right edge of a screen 1000 wide, which is all the test needs.
class FakePosition : public DraggableKeyPosition {
public:
    // Starts as unset, which is what makes the first layout choose a position itself instead of
    // adjusting one.
    QPointF at = kUnset;
    QList<QString> calls;
    QPointF position() const override { return at; }
    void update(QPointF position) override
    {
        calls.append("update");
        at = position;
    }
    void tryAdjust(double width, double height, double scale) override
    {
        calls.append(QStringLiteral("tryAdjust %1 %2 %3").arg(width).arg(height).arg(scale));
        at.setX(std::min(at.x(), 1000 - width * scale));
    }
};

TEST(MobileActions, StartAtTheBottomCentreAndComeBackOnScreen)
{
    FakePosition position;
    MobileActionsSession session{[] { return 0.25; }, {}, {}, {}};
    MobileActionsBarSpec spec = mobileActionsBarSpec(position, QSizeF(1000, 800), session, {});
    EXPECT_EQ(spec.scale, 0.85); // 0.25 × 2 is below the least scale
    // The bar is 200 by 125 before scaling. At 0.85 it is 170 wide, so it is centred at x 415, and
    // 106.25 high, so it starts at y 693.75.
    EXPECT_EQ(position.at, QPointF((1000 - 200 * 0.85) / 2, 800 - 125 * 0.85));

    session.canvasScale = [] { return 1.0; };
    position.at = QPointF(990, 10);
    spec = mobileActionsBarSpec(position, QSizeF(1000, 800), session, {});
    EXPECT_EQ(spec.scale, 2.0);
    // The first layout only stored a position. The second found one already set and only adjusted
    // it, this time with a height of 45.
    EXPECT_EQ(position.calls, (QList<QString>{"update", "tryAdjust 200 45 2"}));
    // At scale 2 the bar is 400 wide, so 990 is pulled back to 1000 − 400 = 600. y stays at 10.
    EXPECT_EQ(position.at, QPointF(600, 10));

    // The entry builds the bar at the position and lets the pointer through elsewhere.
    int hides = 0;
    std::unique_ptr<QWidget> entry(
        makeMobileActionsOverlayEntry([&] { ++hides; }, session, position,
                                      [](const MobileActionsBarSpec& bar) {
                                          auto* button = new QPushButton("hide");
                                          QObject::connect(button, &QPushButton::clicked, button, bar.onHide);
                                          return button;
                                      }));
    entry->resize(1000, 800);
    entry->show();
    auto* bar = entry->findChild<QPushButton*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(600, 10, 400, 90));
    // The entry covers the whole screen, but its mask is cut down to the bar, so clicks anywhere
    // else reach what lies below.
    EXPECT_EQ(entry->mask().boundingRect(), bar->geometry());
    bar->click();
    EXPECT_EQ(hides, 1);
}

TEST(PresetPasswordWarning, ShowsOnlyForThePresetPasswordWithTheOptionN)
{
    FakeDialogServices services;
    services.presetPassword = true;
    // Builds a new warning each time, since the options change between the calls, and drains
    // events before looking for it.
    const auto shows = [&] {
        std::unique_ptr<QWidget> warning(buildPresetPasswordWarning(services));
        drainEvents();
        return warning->findChild<QWidget*>("presetPasswordWarning") != nullptr;
    };
    EXPECT_FALSE(shows()); // option unset
    // The option has to be exactly N: left unset, it hides the warning even when the preset
    // password is in use.
    services.buildinOptions["remove-preset-password-warning"] = "N";
    EXPECT_TRUE(shows());
    services.presetPassword = false;
    EXPECT_FALSE(shows());
}

TEST(PoweredBy, HiddenByTheBuildOrOpensTheSite)
{
    FakeDialogServices services;
    std::unique_ptr<QWidget> line(loadPowered(services));
    auto* text = line->findChild<QLabel*>("poweredByText");
    ASSERT_NE(text, nullptr);
    line->show();
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_EQ(services.opened, QList<QUrl>{QUrl(kPoweredByUrl)});
    services.buildinOptions["hide-powered-by-me"] = "Y";
    std::unique_ptr<QWidget> hidden(loadPowered(services));
    // The build option leaves the text out altogether, but a widget is still returned, so callers
    // need no null check.
    EXPECT_EQ(hidden->findChild<QLabel*>("poweredByText"), nullptr);
}

// Entering the area asks whether input should be blocked and leaving it always unblocks. The flag
// drives the mask and the content's focus together, so neither the pointer nor the keyboard
// reaches the control.
TEST(RemoteBlock, BlocksInputUnderAMaskWhileTheFlagIsSet)
{
    FakeDialogServices services;
    Observable<bool> block;
    int presses = 0;
    auto* content = new QPushButton("control");
    QObject::connect(content, &QPushButton::pressed, [&] { ++presses; });
    std::unique_ptr<RemoteBlock> area(buildRemoteBlock(services, block, content, true));
    area->resize(200, 100);
    area->show();
    EXPECT_FALSE(area->maskLayer()->isVisible());

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(area.get(), &enter);
    drainEvents();
    EXPECT_TRUE(services.calls.contains("shouldBeBlocked"));
    // No check was passed in here, so the answer comes from the services, as the recorded call
    // above shows.
    EXPECT_TRUE(block.value());
    EXPECT_TRUE(area->maskLayer()->isVisible());
    // The mask stops only the pointer; without this the control could still be reached with the
    // Tab key.
    EXPECT_EQ(content->focusPolicy(), Qt::NoFocus);
    const QPoint inside = content->mapTo(area.get(), content->rect().center());
    // childAt() gives the topmost widget at the point, so a different result means the mask lies
    // over the control.
    EXPECT_NE(area->childAt(inside), content);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(area.get(), &leave);
    EXPECT_FALSE(block.value());
    EXPECT_EQ(area->childAt(inside), content);
    // The policy the button had before the block is put back, not a general default.
    EXPECT_EQ(content->focusPolicy(), Qt::StrongFocus);

    // With a check that says no, entering leaves it unblocked.
    Observable<bool> checked;
    std::unique_ptr<RemoteBlock> guarded(buildRemoteBlock(services, checked, new QLabel("x"), false,
                                                          []() -> QCoro::Task<bool> { co_return false; }));
    QApplication::sendEvent(guarded.get(), &enter);
    drainEvents();
    EXPECT_FALSE(checked.value());
    // The area was built without a mask, so there is no layer at all, not just a hidden one.
    EXPECT_EQ(guarded->maskLayer(), nullptr);
}

TEST(DecodeImage, MakesAnImageOrNoneWithTheFailedStep)
{
    // The length is given explicitly because the data contains zero bytes, which would otherwise
    // end the string early. Two pixels of four bytes each make 8.
    const QByteArray pixels("\xFF\x00\x00\xFF\x00\x00\xFF\x80", 8);
    const std::optional<QImage> image = await(decodeImageFromPixels(pixels, 2, 1));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelColor(0, 0), QColor(255, 0, 0, 255));
    EXPECT_EQ(image->pixelColor(1, 0).alpha(), 0x80);

    LogCapture log;
    // 2 by 2 pixels would need 16 bytes and there are only 8, so the size is refused instead of
    // reading past the end. A width of zero is refused in the next line.
    EXPECT_FALSE(await(decodeImageFromPixels(pixels, 2, 2)));
    EXPECT_FALSE(await(decodeImageFromPixels(pixels, 0, 1)));
    EXPECT_TRUE(log.contains("ImageDescriptor.raw failed: "));
}

TEST(HardDrive, IsA200SquareDecodedOnce)
{
    HardDriveIcon icon;
    const QImage& first = icon.iconHardDrive();
    EXPECT_EQ(first.size(), QSize(200, 200));
    // QImage keeps the same cache key as long as it shares the same pixel data, so equal keys mean
    // that no second picture was made.
    EXPECT_EQ(icon.iconHardDrive().cacheKey(), first.cacheKey());
}

TEST(FutureBuilder, ShowsTheViewOnceTheDataArrives)
{
    Completer<QString> data;
    std::unique_ptr<QWidget> box(
        futureBuilder<QString>(data.future(), [](const QString& text) { return new QLabel(text); }));
    // The box itself exists at once and can be placed in a layout; only its content waits for the
    // data.
    EXPECT_EQ(box->findChild<QLabel*>(), nullptr);
    data.complete("ready");
    drainEvents();
    ASSERT_NE(box->findChild<QLabel*>(), nullptr);
    EXPECT_EQ(box->findChild<QLabel*>()->text(), "ready");

    LogCapture log;
    Completer<QString> failing;
    std::unique_ptr<QWidget> empty(
        futureBuilder<QString>(failing.future(), [](const QString&) { return new QLabel; }));
    failing.fail(std::make_exception_ptr(std::runtime_error("no data")));
    drainEvents();
    // A failure leaves the box empty and goes to the log; the exception must not reach the event
    // loop.
    EXPECT_EQ(empty->findChild<QLabel*>(), nullptr);
    EXPECT_TRUE(log.contains("no data"));

    // A box that goes before its data ends quietly.
    Completer<QString> late;
    std::unique_ptr<QWidget> gone(
        futureBuilder<QString>(late.future(), [](const QString&) { return new QLabel; }));
    // The box is destroyed while the future is still open. Completing it afterwards must not touch
    // the deleted widget, so the test passes by getting through without a crash.
    gone.reset();
    late.complete("x");
    drainEvents();
}

TEST(SmallViews, RadioRowAndAppBar)
{
    QString chosen;
    std::unique_ptr<QWidget> row(
        getRadio<QString>(new QLabel("Name"), "name", "name", [&](const QString& value) { chosen = value; }));
    auto* radio = row->findChild<QRadioButton*>("radio");
    EXPECT_TRUE(radio->isChecked());
    std::unique_ptr<QWidget> other(
        getRadio<QString>(new QLabel("Id"), "id", "name", [&](const QString& value) { chosen = value; }));
    auto* otherRadio = other->findChild<QRadioButton*>("radio");
    EXPECT_FALSE(otherRadio->isChecked());
    otherRadio->click();
    EXPECT_EQ(chosen, "id");
    // A click only reports the value. The button would check itself, but it stays off until a row
    // is built with the new group value.
    EXPECT_FALSE(otherRadio->isChecked()); // the group value decides

    QList<QPointF> drags;
    CustomAppBar bar([&](QPointF delta) { drags.append(delta); }, new QLabel("chat"));
    bar.resize(300, 56);
    bar.show();
    EXPECT_EQ(bar.height(), 56);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(10, 10));
    // Made by hand so that the left button is marked as held during the move, which is what makes
    // it a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(25, 14), bar.mapToGlobal(QPointF(25, 14)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(25, 14));
    ASSERT_EQ(drags.size(), 1);
    // The drag is given as the distance since the press: 25 − 10 and 14 − 10. The release at the
    // same point adds no second one.
    EXPECT_EQ(drags[0], QPointF(15, 4));
}

// Blocking takes the focus policy from the fields and lets the pointer pass through the box;
// unblocking has to restore both.
TEST(SmallViews, PreventMouseKeyTakesNoInputWhileBlocked)
{
    auto* box = new QWidget;
    auto* field = new QLineEdit(box);
    auto* doomed = new QLineEdit(box);
    PreventMouseKey holder(true, box);
    holder.resize(100, 30);
    holder.show();
    EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(box->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The fields seen when blocking are looked up again when unblocking, so one deleted in between
    // must not be reached through a stale pointer.
    delete doomed; // gone while blocked: skipped when unblocking
    holder.setBlocked(false);
    EXPECT_EQ(field->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(box->testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
