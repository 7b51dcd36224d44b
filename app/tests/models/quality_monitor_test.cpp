// The quality overlay: its rows, when it shows, and how it looks.
#include "widgets/quality_monitor.h"

#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Only the frame rates and the delay vary, because together they decide what the Delay row shows.
// An empty optional means that the figure never came.
QualityMonitorData figures(std::optional<QString> fps, std::optional<QString> delay)
{
    QualityMonitorData data;
    data.speed = QStringLiteral("1.53MB/s");
    data.fps = std::move(fps);
    data.delay = std::move(delay);
    data.targetBitrate = QStringLiteral("2400");
    data.codecFormat = QStringLiteral("H264");
    data.chroma = QStringLiteral("4:2:0");
    return data;
}

} // namespace

TEST(QualityMonitorRows, SixUntranslatedRowsWithTheDelayRule)
{
    const auto rows = QualityMonitor::rows(figures(QStringLiteral("30 0 0"), QStringLiteral("18")));
    QStringList labels;
    for (const auto& row : rows)
        labels.append(row.first);
    EXPECT_EQ(labels, QStringList({"Speed", "FPS", "Delay", "Target Bitrate", "Codec", "Chroma"}));
    EXPECT_EQ(rows[2].second, "18ms");
    EXPECT_EQ(rows[3].second, "2400kb");

    struct Row {
        const char* name;
        std::optional<QString> fps;
        std::optional<QString> delay;
        const char* shown;
    };
    // The delay is shown as it is once at least one rate is above zero. If the rates are missing
    // or all zero, it reads "0ms", even with a delay of 18. A missing delay gives "-ms". The rate
    // "10" shows that whole rates are compared, not single digits.
    for (const Row& row : {Row{"no-delay", QString("30"), std::nullopt, "-ms"},
                           Row{"every-rate-zero", QString("0 0"), QString("18"), "0ms"},
                           Row{"no-rates", std::nullopt, QString("18"), "0ms"},
                           Row{"a-rate-of-ten", QString("10"), QString("18"), "18ms"}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(QualityMonitor::rows(figures(row.fps, row.delay))[2].second, row.shown);
    }
    // A missing figure becomes "-", and the unit is still appended, as in "-kb". The speed brings
    // its unit in its own text, so it stays a bare "-".
    const auto empty = QualityMonitor::rows(QualityMonitorData{});
    EXPECT_EQ(empty[0].second, "-");
    EXPECT_EQ(empty[3].second, "-kb");
}

TEST(QualityMonitorView, HiddenUntilShownAtMostTwoHundredWide)
{
    // The weak pointer is empty, so the model has no session from which to learn the displays.
    QualityMonitorModel model{std::weak_ptr<FFI>()};
    QWidget view;
    view.resize(400, 300);
    view.setStyleSheet(QStringLiteral("background: #3060a0;"));
    // The parent owns the monitor and deletes it. The view is declared after the model, so the
    // monitor goes before the model it refers to.
    auto* monitor = new QualityMonitor(model, &view);
    // A child of a hidden widget is never visible, so the parent must be shown for the next check
    // to say something about the monitor itself.
    view.show();
    EXPECT_FALSE(monitor->isVisible());
    EXPECT_EQ(monitor->size(), QSize(0, 0));

    // No bundle: the event's frame rates cannot be placed, the other figures are kept.
    model.updateQualityStatus(Json::parse(
        R"({"speed":"1.53MB/s","fps":"{\"0\":30}","delay":"18","target_bitrate":"2400","codec_format":"H264","chroma":"4:2:0"})"));
    EXPECT_FALSE(monitor->isVisible());
    // Six rows give twelve labels, name and value in turn, so the value of row n is at 2n + 1:
    // Delay is row 2, at 5, and Target Bitrate is row 3, at 7.
    const auto values = monitor->findChildren<QLabel*>();
    ASSERT_EQ(values.size(), 12);
    EXPECT_EQ(values[3]->text(), "-") << "fps without a bundle";
    EXPECT_EQ(values[5]->text(), "0ms") << "no rates: the delay reads 0";
    EXPECT_EQ(values[7]->text(), "2400kb");

    model.setShow(true);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_LE(monitor->width(), QualityMonitor::kMaxWidth);
    EXPECT_GT(monitor->height(), 6 * QualityMonitor::kTextSize);
    monitor->move(view.width() - monitor->width() - 10, 10);
    const QString file = QDir::temp().filePath(QStringLiteral("veskara-quality-monitor.png"));
    // The picture stays in the temporary directory to be looked at. The test only checks that it
    // could be written.
    EXPECT_TRUE(view.grab().save(file)) << file.toStdString();

    model.setShow(false);
    EXPECT_FALSE(monitor->isVisible());
    EXPECT_EQ(monitor->size(), QSize(0, 0));
}
