/*
 * Checks small helpers that turn values into display texts, test a point against a rectangle and
 * escape tool tips. They take their input as arguments, so the tests are tables or direct
 * comparisons without a core. Translation is passed in as a function, which lets a test record
 * exactly which pieces are looked up.
 */
#include "common/text_utils.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include <QStringList>

using namespace std::chrono_literals;

namespace {

TEST(TextUtils, FileSizesHaveTwoDecimalsAndTheirUnit)
{
    // The unit changes at exact powers of 1024 and is chosen before rounding: 1048575 bytes are
    // 1023.999 KB, which prints as "1024.00 KB" and not as "1.00 MB".
    const struct {
        double bytes;
        const char* text;
    } rows[] = {
        {0, "0.00 B"},        {512, "512.00 B"},       {1023, "1023.00 B"},
        {1024, "1.00 KB"},    {1536, "1.50 KB"},       {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"}, {1073741824, "1.00 GB"}, {5.5 * 1073741824, "5.50 GB"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(readableFileSize(row.bytes), row.text);
    }
}

TEST(TextUtils, DurationsAreHoursMinutesSeconds)
{
    // 3725 s are 1 h, 2 min and 5 s. 3723999 ms lose their 999 ms instead of rounding up, and
    // hours run on past 24, so 100 h stay "100".
    const struct {
        std::chrono::milliseconds duration;
        const char* text;
    } rows[] = {
        {0ms, "00:00:00"},         {3725s, "01:02:05"},      {3723999ms, "01:02:03"}, // whole seconds only
        {59min + 59s, "00:59:59"}, {100h + 1s, "100:00:01"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(formatDurationToTime(row.duration), row.text);
    }
}

TEST(TextUtils, PointsOnTheEdgeAreInsideTheRectangle)
{
    const QRectF rect(QPointF(0, 0), QPointF(10, 5));
    EXPECT_TRUE(isPointInRect({0, 0}, rect));
    EXPECT_TRUE(isPointInRect({10, 5}, rect));
    EXPECT_FALSE(isPointInRect({10.01, 5}, rect));
    EXPECT_FALSE(isPointInRect({5, -0.01}, rect));
}

TEST(TextUtils, ConnectionTextNamesItsKindAndStreamType)
{
    // The first argument says whether the connection is encrypted and the second whether it is
    // direct; the text names them in the opposite order.
    EXPECT_EQ(connectionTextKey(true, true), "Direct and encrypted connection");
    EXPECT_EQ(connectionTextKey(true, false), "Relayed and encrypted connection");
    EXPECT_EQ(connectionTextKey(false, true), "Direct and unencrypted connection");
    EXPECT_EQ(connectionTextKey(false, false), "Relayed and unencrypted connection");
    // The suffix brings its own leading blank so that it can be appended directly, and an empty
    // type adds nothing. "Relay" is shown as TCP.
    EXPECT_EQ(connectionStreamSuffix("Relay"), " (TCP)");
    EXPECT_EQ(connectionStreamSuffix("UDP"), " (UDP)");
    EXPECT_EQ(connectionStreamSuffix(""), "");
}

TEST(TextUtils, FailureTextsAreTranslatedPieceByPiece)
{
    QStringList asked;
    const auto upper = [&](const QString& text) {
        asked << text;
        return text.toUpper();
    };
    // Only texts that begin with "Failed to" are split, and only at a colon followed by a blank.
    // "Failed to open: a: b" gives three lookups, while "Error: timeout" and "Failed to x:y" are
    // each looked up whole.
    const struct {
        const char* text;
        const char* expected;
        QStringList asked;
    } rows[] = {
        {"Failed to connect: timeout", "FAILED TO CONNECT: TIMEOUT", {"Failed to connect", "timeout"}},
        {"Failed to open: a: b", "FAILED TO OPEN: A: B", {"Failed to open", "a", "b"}},
        {"Failed to connect", "FAILED TO CONNECT", {"Failed to connect"}},
        {"Error: timeout", "ERROR: TIMEOUT", {"Error: timeout"}},
        {"Failed to x:y", "FAILED TO X:Y", {"Failed to x:y"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The translator appends to this one list through its reference, so lookups of the row
        // before have to be removed first.
        asked.clear();
        EXPECT_EQ(translateWith(row.text, upper), row.expected);
        EXPECT_EQ(asked, row.asked);
    }
}

} // namespace

TEST(TextUtils, PlainToolTipsShowMarkupAsItIs)
{
    for (const QString& text : {QStringLiteral("<img src=x>host"), QStringLiteral("<b>bold</b> & co"),
                                QStringLiteral("line one\nline <i>two</i>"), QStringLiteral("plain")}) {
        SCOPED_TRACE(text.toStdString());
        const QString tip = plainToolTip(text);
        // Even "plain" must be recognised as rich text. Otherwise Qt would decide by the content,
        // and a host name containing tags could be rendered as markup.
        ASSERT_TRUE(Qt::mightBeRichText(tip)) << "a tip Qt reads as rich text, escaped";
        QTextDocument shown;
        shown.setHtml(tip);
        // The tip is compared as a reader would see it, after rendering. Line separators count as
        // newlines and outer white space is ignored, so the wrapping markup does not matter.
        EXPECT_EQ(shown.toPlainText().replace(QChar::LineSeparator, u'\n').trimmed(), text);
    }
    EXPECT_EQ(plainToolTip(QString()), QString()) << "no tip stays no tip";
}
