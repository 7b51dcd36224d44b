/*
 * Logs the method's name and answers JSON null, whatever the method or its arguments.
 */
#include "platform/gpu_texture_renderer.h"

#include <QDebug>

#include <qcoro/qcorotimer.h>

#include <chrono>

QCoro::Task<nlohmann::ordered_json> GpuTextureRenderer::invokeMethod(QString method,
                                                                     nlohmann::ordered_json /*arguments*/)
{
    qDebug().noquote() << "gpu texture renderer: no GPU textures here, " + method + " answers none";
    // Even a zero-length sleep suspends, so the answer arrives through the event loop.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return nlohmann::ordered_json(nullptr);
}
