// A view that stays an empty box until its future delivers, then shows the builder's view of the
// data; a failure is logged and the box stays empty.
#pragma once

#include "common/lifetime_guard.h"

#include <QDebug>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace future_builder_detail {

template <typename T>
QCoro::Task<> fill(QPointer<QWidget> box, QCoro::Task<T> future, std::function<QWidget*(const T&)> builder)
{
    LifetimeGuard guard(box);
    try {
        const T data = co_await std::move(future);
        guard.check();
        if (QWidget* view = builder(data))
            box->layout()->addWidget(view);
    } catch (const TaskCancelled&) {
    } catch (const std::exception& error) {
        qWarning().noquote() << QString::fromUtf8(error.what());
    }
}

} // namespace future_builder_detail

template <typename T> QWidget* futureBuilder(QCoro::Task<T> future, std::function<QWidget*(const T&)> builder)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("futureBuilder"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    future_builder_detail::fill<T>(box, std::move(future), std::move(builder));
    return box;
}
