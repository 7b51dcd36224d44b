/*
 * Shows session figures as a two-column grid of labels and values. The constructor creates the
 * labels once from rows() and registers an observer with the model; each notification runs
 * refresh(), which rewrites the values, fits their text and shows or hides the overlay. rows()
 * alone decides the order, and values are matched to labels by index.
 */
#include "widgets/quality_monitor.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>

namespace {

// Index of the delay entry in the list made by rows(), used to colour its value green; it must
// change with that order.
constexpr int kDelayRow = 2;
constexpr int kMargin = 8;
constexpr int kGap = 8;
constexpr int kMinTextSize = 6;
// Width of one column in pixels: (200 - 2 * 8 - 8) / 2 = 88.
constexpr int kColumnWidth = (QualityMonitor::kMaxWidth - 2 * kMargin - kGap) / 2;

// The largest text size up to the standard one at which the text fits its column on one line.
void shrinkToFit(QLabel* label, const QString& text)
{
    QFont font = label->font();
    // Starts from the standard size each time, so a label shrunk for a long text grows back when a
    // shorter one arrives.
    for (int size = QualityMonitor::kTextSize; size >= kMinTextSize; --size) {
        font.setPixelSize(size);
        // The smallest size is accepted even if the text is still too wide, so the result lies
        // between 6 and 12 pixels.
        if (QFontMetrics(font).horizontalAdvance(text) <= kColumnWidth || size == kMinTextSize)
            break;
    }
    label->setFont(font);
    label->setText(text);
}

// Units are appended by the caller, so a missing bitrate reads "-kb".
QString orDash(const std::optional<QString>& value)
{
    return value.value_or(QStringLiteral("-"));
}

} // namespace

QList<QPair<QString, QString>> QualityMonitor::rows(const QualityMonitorData& data)
{
    QString delay = QStringLiteral("-ms");
    // A known delay is shown only if some frame rate is not zero. Spaces and zeros are stripped
    // from the rates: "0 0" becomes empty and gives "0ms", while "30 0" leaves "3" and keeps the
    // real delay. Missing rates count as zero too; a missing delay stays "-ms".
    if (data.delay) {
        QString rates = data.fps.value_or(QString());
        rates.remove(QLatin1Char(' ')).remove(QLatin1Char('0'));
        delay = (rates.isEmpty() ? QStringLiteral("0") : *data.delay) + QLatin1String("ms");
    }
    return {
        {QStringLiteral("Speed"), orDash(data.speed)},
        {QStringLiteral("FPS"), orDash(data.fps)},
        {QStringLiteral("Delay"), delay},
        {QStringLiteral("Target Bitrate"), orDash(data.targetBitrate) + QLatin1String("kb")},
        {QStringLiteral("Codec"), orDash(data.codecFormat)},
        {QStringLiteral("Chroma"), orDash(data.chroma)},
    };
}

QualityMonitor::QualityMonitor(QualityMonitorModel& model, QWidget* parent) : QWidget(parent), m_model(model)
{
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("qualityMonitor"));
    setStyleSheet(QStringLiteral("#qualityMonitor { background: rgba(0, 0, 0, 0.5); }"));
    setMaximumWidth(kMaxWidth);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    grid->setHorizontalSpacing(kGap);
    grid->setVerticalSpacing(2);
    QFont font = this->font();
    font.setPixelSize(kTextSize);
    // Only the label texts are taken here; the values are filled by the refresh() at the end.
    const auto rowsNow = rows(m_model.data());
    for (int i = 0; i < rowsNow.size(); ++i) {
        auto* label = new QLabel(this);
        label->setFont(font);
        shrinkToFit(label, rowsNow[i].first);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setStyleSheet(QStringLiteral("color: #d0d0d0; background: transparent;"));
        auto* value = new QLabel(this);
        value->setFont(font);
        value->setStyleSheet(i == kDelayRow ? QStringLiteral("color: #4caf50; background: transparent;")
                                            : QStringLiteral("color: white; background: transparent;"));
        // One line each, shrunk to the column rather than wrapped.
        label->setMinimumWidth(0);
        value->setMinimumWidth(0);
        // Ignored drops the text width from the size hint, so a long value cannot widen its
        // column; the equal stretches below then split the width in halves.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        grid->addWidget(label, i, 0);
        grid->addWidget(value, i, 1);
        m_values.append(value);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The observer is not removed when the overlay is destroyed and the model lives longer, so the
    // callback must be able to find the pointer null.
    const QPointer<QualityMonitor> self(this);
    m_model.addObserver([self] {
        if (self)
            self->refresh();
    });
    refresh();
}

void QualityMonitor::refresh()
{
    const auto rowsNow = rows(m_model.data());
    for (int i = 0; i < rowsNow.size() && i < m_values.size(); ++i)
        shrinkToFit(m_values[i], rowsNow[i].second);
    setVisible(m_model.show());
    if (m_model.show()) {
        // The height is taken anew each time because shrunken text can change the row heights.
        resize(kMaxWidth, sizeHint().height());
    } else {
        resize(0, 0);
    }
}
