// A shown window with an overlay, its back interceptors and a dialog manager over fake services.
#pragma once

#include "async_test_helper.h"
#include "fake_dialog_services.h"

#include "platform/back_interceptors.h"
#include "platform/overlay.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_layer.h"
#include "widgets/overlay_dialog_manager.h"

#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

using testing_support::await;
using testing_support::drainEvents;
using testing_support::runUntil;

// What became of a dialog's future.
template <typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    QString error;
};

// Follows a future without awaiting it; `order` records the names in the order they completed.
template <typename T>
std::shared_ptr<Outcome<T>> watch(QCoro::Task<std::optional<T>> task, QStringList* order = nullptr,
                                  QString name = {})
{
    auto outcome = std::make_shared<Outcome<T>>();
    [](QCoro::Task<std::optional<T>> inner, std::shared_ptr<Outcome<T>> out, QStringList* order,
       QString name) -> QCoro::Task<> {
        try {
            out->value = co_await std::move(inner);
        } catch (const std::exception& e) {
            out->error = QString::fromUtf8(e.what());
        }
        out->done = true;
        if (order)
            order->append(name);
    }(std::move(task), outcome, order, name);
    return outcome;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        overlay = new Overlay;
        overlay->setBase(new QWidget);
        layout->addWidget(overlay);
        window->show();
        manager = makeManager();
    }

    void TearDown() override
    {
        manager.reset();
        window.reset();
        drainEvents();
    }

    std::unique_ptr<OverlayDialogManager> makeManager()
    {
        QPointer<Overlay> root(overlay);
        return std::make_unique<OverlayDialogManager>(OverlayDialogManager::Environment{
            &services, [this, root] { return withRoot ? root.data() : nullptr; }, &back});
    }

    // A plain dialog of a fixed size; `closeHolder` receives its closing function.
    OverlayDialogManager::Builder<int> plainDialog(OverlayDialogManager::Close<int>* closeHolder = nullptr)
    {
        return [closeHolder](std::function<void()>, OverlayDialogManager::Close<int> close, QWidget*) {
            if (closeHolder)
                *closeHolder = close;
            auto* body = new QLabel(QStringLiteral("body"));
            body->setFixedSize(200, 100);
            return body;
        };
    }

    // The dialog layers now in the overlay, bottom to top.
    QList<DialogLayer*> layers() const
    {
        QList<DialogLayer*> found;
        for (QWidget* entry : overlay->entries())
            if (auto* layer = qobject_cast<DialogLayer*>(entry); layer && layer->isVisible())
                found.append(layer);
        return found;
    }

    // For a person to look at: VESKARA_SCREENSHOT_DIR names where the picture goes.
    void saveScreenshot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("VESKARA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(window->grab().save(path));
        std::cout << "picture: " << path.toStdString() << std::endl;
    }

    FakeDialogServices services;
    BackInterceptors back;
    std::unique_ptr<QWidget> window;
    QPointer<Overlay> overlay;
    bool withRoot = true;
    std::unique_ptr<OverlayDialogManager> manager;
};
