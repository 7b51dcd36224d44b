// Window frames and the pointer mapping across windows on a screen of device pixel ratio 2 (this
// program sets QT_SCALE_FACTOR=2 for itself, offscreen).
#include "async_test_helper.h"

#include "models/input_model.h"
#include "models/remote_window_coords.h"
#include "models/session_environment.h"
#include "platform/multi_window_facility.h"
#include "platform/window_call_value.h"
#include "platform/window_frame.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

using testing_support::await;

// Before the application object is made (static initialisation runs before main), so ctest's runs and
// hand runs alike get a screen of device pixel ratio 2.
const bool kScaled = qputenv("QT_SCALE_FACTOR", "2");

TEST(ScaledScreen, FramesArePhysicalAndAPointInsideTheWindowStaysInIt)
{
    ASSERT_TRUE(kScaled);
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    MultiWindowFacility facility;
    facility.frame(MultiWindowFacility::kMainWindowId); // the main window, which answers the coordinates
    const int own = facility.createWindow("{}");
    const int other = facility.createWindow("{}");
    facility.frame(own)->setGeometry(0, 0, 400, 300);
    facility.frame(other)->setGeometry(400, 0, 400, 300);
    EXPECT_EQ(facility.getFrame(own), QRectF(0, 0, 800, 600));
    facility.setFrame(other, QRectF(800, 0, 800, 600));
    EXPECT_EQ(facility.frame(other)->geometry(), QRect(400, 0, 400, 300)) << "set in the same unit";

    // The main window answers the other remote window's coordinates, its frame as the facility gives it.
    RemoteWindowCoords coords;
    coords.windowRect = facility.getFrame(other);
    const QString entry = QString::fromStdString(coords.toJson().dump());
    facility.setMethodHandler(MultiWindowFacility::kMainWindowId,
                              [entry](QString, WindowCallValue, int) -> QCoro::Task<WindowCallValue> {
                                  co_return WindowCallValue(QString::fromStdString(
                                      nlohmann::ordered_json::array({entry.toStdString()}).dump()));
                              });
    SessionEnvironment environment;
    environment.facility = &facility;
    environment.windowId = own;
    environment.lifetimeOwner = &facility;
    auto list = std::make_shared<QList<RemoteWindowCoords>>();
    const std::optional<QRectF> frame = await(InputModel::fillRemoteCoordsAndGetCurFrame(environment, list));
    ASSERT_TRUE(frame);
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(list->front().relativeOffset, QPointF(800, 0));
    // A point at three quarters of this window's width (logical 300 of 400) is inside it and on no
    // other window; a point past its right edge is on the other one.
    EXPECT_LE(300, frame->width() / 2);
    EXPECT_FALSE(InputModel::findRemoteCoords(*list, 300, 225, 2));
    EXPECT_TRUE(InputModel::findRemoteCoords(*list, 450, 100, 2));
}

} // namespace
