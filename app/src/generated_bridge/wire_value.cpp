/*
 * Turns a tagged value in the core's memory into a WireValue tree and gives checked access, text,
 * QVariant and equality for it. WireValue::read() runs one Reader, which descends recursively,
 * copies scalars, text and kind-7 data, and leaves kind-8 data in place. Each kind-8 block gets
 * one shared External holder, whose destructor calls the core's release function once the Reader
 * and the values using the block are gone. An error does not stop the descent, because a block
 * that is never reached would never be released.
 */
#include "generated_bridge/wire_value.h"

#include "generated_bridge/wire_records.h"

#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr size_t kMaxReserve = 1024; // items reserved up front, whatever count the core claims
// Far deeper than any answer of the core; bounds the recursion of a malformed value.
constexpr size_t kMaxNesting = 64;
// Far more records than any answer of the core holds. Arrays may share items, so without this a
// value of a few bytes reaches the same records along exponentially many paths.
constexpr size_t kMaxRecords = size_t{1} << 20;

// Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
// trouble. T must be trivially copyable.
template <class T> T load(const uint8_t* base, int offset)
{
    T value;
    std::memcpy(&value, base + offset, sizeof value);
    return value;
}

// Size in bytes of one element, 0 for a type that is not read.
int elementSize(int32_t type)
{
    // Callers multiply this by the element count: three elements of type 6 take 12 bytes.
    // readTypedData() refuses a type of size 0, so the sizes computed later come from known types.
    switch (type) {
    case 0:
    case 1:
    case 2:
        return 1;
    case 4:
    case 5:
        return 2;
    case 6:
    case 7:
    case 10:
        return 4;
    case 8:
    case 9:
    case 11:
        return 8;
    default:
        return 0;
    }
}

// Reads a whole tagged value. An invalid part is recorded and read as null so that the walk goes
// on and takes over every kind-8 block it can reach, each once however many paths reach it; the
// first error is thrown at the end. Below an array refused for its depth, and everywhere past
// kMaxRecords, only the release walk goes on.
class Reader {
public:
    // Good for one value only, since the error, the counters and the holders are never reset. When
    // it throws, the partial tree and the Reader's holders are destroyed, which releases the
    // blocks taken over.
    WireValue read(const void* tagged)
    {
        WireValue value = readValue(static_cast<const uint8_t*>(tagged));
        if (m_error)
            throw WireError(*m_error);
        return value;
    }

private:
    // Does not throw or stop anything, so callers must return a null value themselves. Later
    // errors are ignored, as they are often only results of the first.
    void fail(const QString& text)
    {
        if (!m_error)
            m_error = text;
    }

    // Reads one record and, through readArray(), whatever lies below it. Once m_releaseOnly is set
    // it builds nothing more and only looks for blocks.
    WireValue readValue(const uint8_t* p)
    {
        using namespace wire_layout;
        if (!p) {
            fail(QStringLiteral("a tagged value pointer is null"));
            return {};
        }
        // Counts visits, not distinct records, so an item shared by two arrays counts twice. Visit
        // 1048576 is still read; the next one sets the error and switches the mode for good.
        if (!m_releaseOnly && ++m_records > kMaxRecords) {
            fail(QStringLiteral("a value holds more than %1 records").arg(kMaxRecords));
            m_releaseOnly = true;
        }
        if (m_releaseOnly) {
            releaseWalk(p);
            return {};
        }
        const int32_t kind = load<int32_t>(p, kKindOffset);
        switch (kind) {
        case 0:
            return {};
        case 1:
            // Read as a byte, because a C++ bool holding anything but 0 or 1 is undefined; any
            // nonzero byte counts as true.
            return WireValue::fromBool(load<uint8_t>(p, kValueOffset) != 0);
        case 2:
            // Sign-extended to the 64-bit storage that both integer kinds share, so -1 stays -1.
            return WireValue::fromInt(load<int32_t>(p, kValueOffset), WireKind::Int32);
        case 3:
            return WireValue::fromInt(load<int64_t>(p, kValueOffset), WireKind::Int64);
        case 4:
            return WireValue::fromDouble(load<double>(p, kValueOffset));
        case 5: {
            const char* text = load<const char*>(p, kValueOffset);
            if (!text) {
                fail(QStringLiteral("a text pointer is null"));
                return {};
            }
            // Copies up to the terminating zero byte, so the value does not depend on the core's
            // memory.
            return WireValue::fromUtf8(QByteArray(text));
        }
        case 6:
            return readArray(p);
        case 7:
        case 8:
            return readTypedData(p, kind == 8);
        default:
            fail(QStringLiteral("Can't read invalid data type %1").arg(kind));
            return {};
        }
    }

    // The items of a readable array, none otherwise (`why` says why, when asked for).
    static std::optional<std::pair<const uint8_t* const*, int64_t>> arrayItems(const uint8_t* p,
                                                                               QString* why = nullptr)
    {
        using namespace wire_layout;
        const int64_t count = load<int64_t>(p, kValueOffset);
        const auto items = load<const uint8_t* const*>(p, kArrayItemsOffset);
        // Checked before the count is used as a loop bound or added to a pointer.
        if (count < 0 || count > kWireMaxLength) {
            if (why)
                *why = wireLengthRangeText();
            return std::nullopt;
        }
        // An empty array may have a null item pointer, since nothing is read through it.
        if (count > 0 && !items) {
            if (why)
                *why = QStringLiteral("an array's item pointer is null");
            return std::nullopt;
        }
        return std::make_pair(items, count);
    }

    // Reads the items in order. m_path holds the arrays from the outermost to this one, so an
    // ancestor met again shows a cycle, while an array shared by two siblings is simply read
    // twice.
    WireValue readArray(const uint8_t* p)
    {
        QString why;
        const auto items = arrayItems(p, &why);
        if (!items) {
            fail(why);
            return {};
        }
        // An array that contains itself is being read already; one nested past the bound is only
        // walked for its blocks (recursing would exhaust the stack).
        if (std::find(m_path.begin(), m_path.begin() + m_depth, p) != m_path.begin() + m_depth) {
            fail(QStringLiteral("an array contains itself"));
            return {};
        }
        // The outermost array is read at depth 0, so 64 levels are read and the 65th is refused.
        // This also keeps the index into m_path below in range.
        if (m_depth == kMaxNesting) {
            fail(QStringLiteral("arrays nest deeper than %1 levels").arg(kMaxNesting));
            releaseWalk(p);
            return {};
        }
        const auto [first, count] = *items;
        m_path[m_depth++] = p;
        std::vector<WireValue> values;
        // Only a first guess; a count of 5000 reserves 1024 and the vector grows as items are
        // really read.
        values.reserve(std::min<size_t>(static_cast<size_t>(count), kMaxReserve));
        for (int64_t i = 0; i < count; ++i) {
            // Still called for the remaining items after the record limit is passed, so that their
            // blocks are found too.
            WireValue item = readValue(first[i]);
            if (!m_releaseOnly)
                values.push_back(std::move(item));
        }
        --m_depth;
        // The limit also set the error, so read() will throw and the items collected here are not
        // needed.
        if (m_releaseOnly)
            return {};
        return WireValue::fromArray(std::move(values));
    }

    // Takes over every kind-8 block below `p` without recursion, entering each array once: an
    // array walked here had all of its blocks taken over, whatever depth it was first met at.
    void releaseWalk(const uint8_t* p)
    {
        using namespace wire_layout;
        // Pending records live on the heap, so deep nesting costs memory here instead of call
        // stack.
        std::vector<const uint8_t*> pending{p};
        while (!pending.empty()) {
            const uint8_t* value = pending.back();
            pending.pop_back();
            if (!value)
                continue;
            const int32_t kind = load<int32_t>(value, kKindOffset);
            if (kind == 8) {
                take(value);
            } else if (kind == 6) {
                const auto items = arrayItems(value);
                // The insert succeeds once per array, which ends the walk on cycles and keeps
                // shared arrays from multiplying the work. An unreadable array is passed over
                // without a new error.
                if (items && m_walkedArrays.insert(value).second)
                    pending.insert(pending.end(), items->first, items->first + items->second);
            }
        }
    }

    // The one holder of the kind-8 block at `p`, made when it is first reached.
    std::shared_ptr<const WireTypedData::External> take(const uint8_t* p)
    {
        using namespace wire_layout;
        // Keyed by the record's address, so a block met along several paths keeps a single holder.
        // Two holders would call the core's release function twice.
        auto [taken, isNew] = m_taken.try_emplace(p);
        if (isNew) {
            taken->second = std::make_shared<const WireTypedData::External>(
                load<const void*>(p, kTypedDataOffset), load<int64_t>(p, kTypedCountOffset),
                load<void*>(p, kExternalPeerOffset), load<TavrixExternalRelease>(p, kExternalReleaseOffset));
        }
        return taken->second;
    }

    // Checks type, length, null and alignment in that order before any element is touched. Kind 7
    // is copied, kind 8 stays where the core put it.
    WireValue readTypedData(const uint8_t* p, bool external)
    {
        using namespace wire_layout;
        const int32_t type = load<int32_t>(p, kValueOffset);
        const int64_t count = load<int64_t>(p, kTypedCountOffset);
        const void* data = load<const void*>(p, kTypedDataOffset);

        // Taken over first, so that the block is released also when it is refused below.
        std::shared_ptr<const WireTypedData::External> block = external ? take(p) : nullptr;

        const int size = elementSize(type);
        if (size == 0) {
            fail(QStringLiteral("Can't read invalid typed data type %1").arg(type));
            return {};
        }
        // The division tests for overflow without causing it: with 8-byte elements the count may
        // not exceed the largest qsizetype divided by 8, so count times size still fits.
        if (count < 0 || count > kWireMaxLength || count > std::numeric_limits<qsizetype>::max() / size) {
            fail(wireLengthRangeText());
            return {};
        }
        if (count > 0 && !data) {
            fail(QStringLiteral("a typed data pointer is null"));
            return {};
        }
        // Elements may later be read through a typed pointer. An address that leaves 2 when
        // divided by 4 is refused for 4-byte elements; a null pointer of an empty block passes.
        if (size > 1 && reinterpret_cast<uintptr_t>(data) % static_cast<uintptr_t>(size) != 0) {
            fail(QStringLiteral("Pointer address must be aligned to a multiple of the element size (%1).")
                     .arg(size));
            return {};
        }
        const auto elementType = static_cast<WireElementType>(type);
        if (external)
            return WireValue::fromTypedData(WireTypedData::inPlace(elementType, std::move(block)));
        return WireValue::fromTypedData(WireTypedData::copyOf(elementType, data, count));
    }

    // Holds the first failure; while it is empty, everything read so far was valid.
    std::optional<QString> m_error;
    std::array<const uint8_t*, kMaxNesting> m_path{}; // the arrays being read, outermost first
    // Number of entries of m_path in use; those beyond it are stale and must not be searched.
    size_t m_depth = 0;
    size_t m_records = 0;
    bool m_releaseOnly = false;                        // past kMaxRecords
    std::unordered_set<const uint8_t*> m_walkedArrays; // by the release walk
    // Keeps a reference to each block until the Reader is gone, including blocks that no value
    // ended up using.
    std::unordered_map<const uint8_t*, std::shared_ptr<const WireTypedData::External>> m_taken;
};

QString quoted(const QByteArray& utf8)
{
    QString text = QString::fromUtf8(utf8);
    // Backslashes go first; otherwise the ones added before the quotes would be doubled as well.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString wireLengthRangeText()
{
    return QStringLiteral("length must be in the range [0, %1].").arg(kWireMaxLength);
}

// Runs when the last shared holder goes, on whichever thread drops it. A null release function
// means there is nothing to call.
WireTypedData::External::~External()
{
    if (release)
        release(count, peer);
}

// Expects a type and count already checked as in readTypedData(), because the byte count is
// computed here without an overflow test. Zero bytes give an empty copy and the data pointer is
// not used.
WireTypedData WireTypedData::copyOf(WireElementType type, const void* data, int64_t count)
{
    WireTypedData result;
    result.m_type = type;
    result.m_count = count;
    const qsizetype bytes = static_cast<qsizetype>(count) * elementSize(static_cast<int32_t>(type));
    result.m_copy = bytes > 0 ? QByteArray(static_cast<const char*>(data), bytes) : QByteArray();
    return result;
}

WireTypedData WireTypedData::inPlace(WireElementType type, std::shared_ptr<const External> block)
{
    WireTypedData result;
    result.m_type = type;
    // Must come before the move below, which leaves block null.
    result.m_count = block->count;
    result.m_external = std::move(block);
    return result;
}

// Points into the core's block or into the private copy, so it is valid only while this object, or
// another holder of the same block, lives.
const void* WireTypedData::data() const
{
    return m_external ? m_external->data : m_copy.constData();
}

// Compares contents, not storage, so copied and in-place data can be equal. Doubles compare by
// their bits: 0.0 differs from -0.0 here.
bool operator==(const WireTypedData& a, const WireTypedData& b)
{
    if (a.m_type != b.m_type || a.m_count != b.m_count)
        return false;
    const size_t bytes = static_cast<size_t>(a.m_count) * elementSize(static_cast<int32_t>(a.m_type));
    return bytes == 0 || std::memcmp(a.data(), b.data(), bytes) == 0;
}

WireValue WireValue::fromBool(bool value)
{
    WireValue v;
    v.m_kind = WireKind::Bool;
    v.m_storage = value;
    return v;
}

WireValue WireValue::fromInt(int64_t value, WireKind kind)
{
    WireValue v;
    // Any kind other than Int32 is stored as Int64, so the kind always matches the integer held.
    v.m_kind = kind == WireKind::Int32 ? WireKind::Int32 : WireKind::Int64;
    v.m_storage = value;
    return v;
}

WireValue WireValue::fromDouble(double value)
{
    WireValue v;
    v.m_kind = WireKind::Double;
    v.m_storage = value;
    return v;
}

WireValue WireValue::fromText(const QString& text)
{
    return fromUtf8(text.toUtf8());
}

WireValue WireValue::fromUtf8(QByteArray utf8)
{
    WireValue v;
    v.m_kind = WireKind::Text;
    v.m_storage = std::move(utf8);
    return v;
}

WireValue WireValue::fromArray(std::vector<WireValue> items)
{
    WireValue v;
    v.m_kind = WireKind::Array;
    v.m_storage = std::move(items);
    return v;
}

WireValue WireValue::fromTypedData(WireTypedData data)
{
    WireValue v;
    // The kind is taken from the data before it is moved away in the next statement.
    v.m_kind = data.isExternal() ? WireKind::ExternalTypedData : WireKind::TypedData;
    v.m_storage = std::move(data);
    return v;
}

WireValue WireValue::read(const void* tagged)
{
    // The Reader is a temporary, so its own references end with this statement; blocks still used
    // by the returned value stay alive through that value.
    return Reader().read(tagged);
}

// Never returns, which is why the accessors can go straight on to std::get after calling it.
void throwWireKindMismatch(const char* expected, WireKind got)
{
    throw WireError(
        QStringLiteral("expected %1, got kind %2").arg(QLatin1String(expected)).arg(static_cast<int>(got)));
}

bool WireValue::toBool() const
{
    if (m_kind != WireKind::Bool)
        throwWireKindMismatch("a boolean", m_kind);
    return std::get<bool>(m_storage);
}

// Accepts both integer kinds, since both are stored in 64 bits; the caller narrows if it needs to.
int64_t WireValue::toInt() const
{
    if (m_kind != WireKind::Int32 && m_kind != WireKind::Int64)
        throwWireKindMismatch("an integer", m_kind);
    return std::get<int64_t>(m_storage);
}

// Integers are not converted: a value sent as the integer 3 throws.
double WireValue::toDouble() const
{
    if (m_kind != WireKind::Double)
        throwWireKindMismatch("a double", m_kind);
    return std::get<double>(m_storage);
}

// Decodes the UTF-8 anew on each call; textUtf8() gives the stored bytes without a copy.
QString WireValue::toText() const
{
    return QString::fromUtf8(textUtf8());
}

const QByteArray& WireValue::textUtf8() const
{
    if (m_kind != WireKind::Text)
        throwWireKindMismatch("a text", m_kind);
    return std::get<QByteArray>(m_storage);
}

const std::vector<WireValue>& WireValue::items() const
{
    if (m_kind != WireKind::Array)
        throwWireKindMismatch("an array", m_kind);
    return std::get<std::vector<WireValue>>(m_storage);
}

const WireTypedData& WireValue::typedData() const
{
    if (m_kind != WireKind::TypedData && m_kind != WireKind::ExternalTypedData)
        throwWireKindMismatch("typed data", m_kind);
    return std::get<WireTypedData>(m_storage);
}

// Throws for a value that is not an array as well as for an index past the end. The reference
// lives only as long as this value.
const WireValue& WireValue::item(size_t index) const
{
    const auto& all = items();
    if (index >= all.size())
        throw WireError(
            QStringLiteral("expected an array of more than %1 items, got %2").arg(index).arg(toString()));
    return all[index];
}

// Meant for error messages: the array holding 1, null and "a" gives [1, null, "a"]. Typed data
// shows only its type and count, which keeps large blocks out of the text.
QString WireValue::toString() const
{
    switch (m_kind) {
    case WireKind::Null:
        return QStringLiteral("null");
    case WireKind::Bool:
        return std::get<bool>(m_storage) ? QStringLiteral("true") : QStringLiteral("false");
    case WireKind::Int32:
    case WireKind::Int64:
        return QString::number(std::get<int64_t>(m_storage));
    case WireKind::Double:
        // 17 significant digits are enough to tell any two doubles apart, so 0.1 prints as
        // 0.10000000000000001.
        return QString::number(std::get<double>(m_storage), 'g', 17);
    case WireKind::Text:
        return quoted(std::get<QByteArray>(m_storage));
    case WireKind::Array: {
        QStringList parts;
        for (const WireValue& item : std::get<std::vector<WireValue>>(m_storage))
            parts << item.toString();
        return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
    }
    case WireKind::TypedData:
    case WireKind::ExternalTypedData: {
        const auto& data = std::get<WireTypedData>(m_storage);
        return QStringLiteral("typed data (type %1, %2 elements)")
            .arg(static_cast<int>(data.elementType()))
            .arg(data.count());
    }
    }
    return {};
}

// Converts recursively; null becomes an invalid QVariant and both integer kinds become qint64.
QVariant WireValue::toVariant() const
{
    switch (m_kind) {
    case WireKind::Null:
        return {};
    case WireKind::Bool:
        return std::get<bool>(m_storage);
    case WireKind::Int32:
    case WireKind::Int64:
        return static_cast<qint64>(std::get<int64_t>(m_storage));
    case WireKind::Double:
        return std::get<double>(m_storage);
    case WireKind::Text:
        return toText();
    case WireKind::Array: {
        QVariantList list;
        for (const WireValue& item : std::get<std::vector<WireValue>>(m_storage))
            list << item.toVariant();
        return list;
    }
    case WireKind::TypedData:
    case WireKind::ExternalTypedData: {
        const auto& data = std::get<WireTypedData>(m_storage);
        // The variant gets a copy of the raw bytes and outlives the block, but the element type is
        // lost: three elements of type 6 become 12 bytes.
        const qsizetype bytes =
            static_cast<qsizetype>(data.count()) * elementSize(static_cast<int32_t>(data.elementType()));
        return QByteArray(static_cast<const char*>(data.data()), bytes);
    }
    }
    return {};
}

bool operator==(const WireValue& a, const WireValue& b)
{
    // Kinds must match first, so an Int32 5 differs from an Int64 5, and copied typed data from
    // in-place data with the same bytes. Unlike in typed data, a plain NaN is not equal to itself.
    return a.m_kind == b.m_kind && a.m_storage == b.m_storage;
}
