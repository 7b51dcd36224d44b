// A file-transfer session over the stand-in's peers (a Linux peer "lin", a slow one, and Windows for
// every other id), this computer's side in a temporary HOME, the clock driven by hand.
#pragma once

#include "session_fixture.h"

#include "models/file_controller.h"
#include "models/file_model.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;

inline QStringList names(const FileDirectory& directory)
{
    QStringList result;
    for (const EntryPtr& entry : directory.entries)
        result.append(entry->name);
    return result;
}

inline Json peers(const char* platform = "Windows")
{
    return Json{
        {"remote_peers",
         {{"*",
           {{"fps", 0}, {"platform", platform}, {"displays", Json::array({{{"width", 8}, {"height", 8}}})}}},
          {"lin", {{"platform", "Linux"}}},
          {"slow", {{"platform", "Linux"}, {"files", {{"read_delay_ms", 3000}}}}}}}};
}

class FileSessionFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        ASSERT_TRUE(localHome.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(localHome.path()));
        QDir(localHome.path()).mkpath("docs");
        QDir(localHome.path()).mkpath(".config");
        QFile note(QDir(localHome.path()).filePath("note.txt"));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("hello");
    }
    void TearDown() override
    {
        qputenv("HOME", savedHome);
        SessionFixture::TearDown();
    }

    std::shared_ptr<FFI> openSession(const QString& peer)
    {
        auto session = FFI::create(environment(DesktopType::fileTransfer));
        sessions.push_back(session);
        SessionStartOptions options;
        options.isFileTransfer = true;
        session->start(peer, options);
        return session;
    }

    // Runs the hand-driven clock in small steps until the condition holds.
    bool drive(const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s)
    {
        for (auto passed = 0ms; passed < bound; passed += 50ms) {
            settle();
            if (condition())
                return true;
            clock.advance(50ms);
        }
        settle();
        return condition();
    }

    // onReady of both sides has run to its end (no wait of it is left on the clock).
    bool ready(FileModel& model)
    {
        return drive([&] {
            return !model.localController().directory.value().path.isEmpty() &&
                   !model.remoteController().directory.value().path.isEmpty() && clock.pendingCount() == 0;
        });
    }

    template <typename T> T run(QCoro::Task<T> task)
    {
        auto outcome = std::make_shared<std::optional<T>>();
        auto wrapper = [](QCoro::Task<T> inner, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
            out->emplace(co_await inner);
        };
        auto running = wrapper(std::move(task), outcome);
        drive([&] { return outcome->has_value(); });
        EXPECT_TRUE(outcome->has_value());
        return outcome->value_or(T{});
    }

    QTemporaryDir localHome;
    QByteArray savedHome;
};
