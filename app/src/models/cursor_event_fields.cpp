/*
 * Turns the texts of a peer's cursor event into numbers and pixel bytes, refusing whatever does
 * not match exactly. The number readers check the whole text against a pattern before converting
 * it. The color reader works out the byte count from the size, allocates once, and lets a
 * streaming JSON parser write straight into that buffer without building a document in memory.
 */
#include "models/cursor_event_fields.h"

#include "common/decode_image.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace cursor_event_fields {
namespace {

// Fills the bytes from the array's numbers; anything but one flat array of 0..255 stops the parse.
class ColorsReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    ColorsReader(char* bytes, qsizetype count) : m_bytes(bytes), m_count(count) {}

    bool null() override { return fail("a null"); }
    bool boolean(bool) override { return fail("a boolean"); }
    // The parser reports plain non-negative integers through number_unsigned, so only numbers
    // written with a minus sign arrive here.
    bool number_integer(number_integer_t) override { return fail("a negative number"); }
    bool number_unsigned(number_unsigned_t value) override
    {
        if (m_depth != 1)
            return fail("a number outside the array");
        if (value > 255)
            return fail("a number above 255");
        // Tested before the write, because the buffer holds exactly m_count bytes and must not be
        // overrun by a longer array.
        if (m_filled == m_count)
            return fail("more numbers than pixels");
        m_bytes[m_filled++] = char(uint8_t(value));
        return true;
    }
    bool number_float(number_float_t, const string_t&) override { return fail("a number with a fraction"); }
    bool string(string_t&) override { return fail("a text"); }
    bool binary(binary_t&) override { return fail("binary data"); }
    bool start_object(std::size_t) override { return fail("an object"); }
    bool key(string_t&) override { return fail("an object"); }
    bool end_object() override { return fail("an object"); }
    // Only the outermost array finds the depth at 0; a second "[" inside it finds 1 and stops the
    // parse.
    bool start_array(std::size_t) override { return m_depth++ == 0 || fail("a nested array"); }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        return fail(error.what());
    }

    bool complete() const { return m_error.isEmpty() && m_filled == m_count; }
    QString error() const
    {
        return !m_error.isEmpty() ? m_error
                                  : QStringLiteral("%1 numbers for %2 bytes").arg(m_filled).arg(m_count);
    }

private:
    bool fail(const char* what)
    {
        // The first reason is kept, so a later failure cannot hide what really stopped the parse.
        if (m_error.isEmpty())
            m_error = QString::fromUtf8(what);
        return false;
    }

    char* m_bytes;
    qsizetype m_count;
    qsizetype m_filled = 0;
    int m_depth = 0;
    QString m_error;
};

} // namespace

std::optional<double> decimalReal(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(\A[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\z)"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // "1e999" fits the pattern but overflows a double, so it is refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int> decimalInt(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(\A[+-]?\d+\z)"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<QByteArray> colors(std::string_view text, int width, int height, QString* error)
{
    auto refuse = [&](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const std::optional<qint64> bytes = rgbaByteCount(width, height);
    if (!bytes)
        return refuse(QStringLiteral("a size of %1 x %2").arg(width).arg(height));
    // Each number takes a digit and a separator at least: "[n,n,...,n]".
    const qint64 count = *bytes;
    // A 2 x 1 image needs 8 numbers, so at least 17 characters: 16 give (16 - 1) / 2 = 7 and are
    // refused, 17 give 8.
    if (count > (qint64(text.size()) - 1) / 2)
        return refuse(QStringLiteral("%1 characters cannot hold %2 numbers").arg(text.size()).arg(count));
    QByteArray rgba(qsizetype(count), Qt::Uninitialized);
    ColorsReader reader(rgba.data(), rgba.size());
    // The parser's own result can be ignored: each failure leaves its reason in the reader, and
    // complete() also catches an array that ends too early.
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    if (!reader.complete())
        return refuse(reader.error());
    return rgba;
}

} // namespace cursor_event_fields
