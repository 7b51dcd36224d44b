// A tagged value read from core memory into an owned form.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

// A value from the core that cannot be read or has the wrong shape.
struct WireError : std::runtime_error {
    using std::runtime_error::runtime_error;
    explicit WireError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

enum class WireKind : int32_t {
    Null = 0,
    Bool = 1,
    Int32 = 2,
    Int64 = 3,
    Double = 4,
    Text = 5,
    Array = 6,
    TypedData = 7,
    ExternalTypedData = 8,
};

enum class WireElementType : int32_t {
    ByteData = 0,
    Int8 = 1,
    Uint8 = 2,
    Int16 = 4,
    Uint16 = 5,
    Int32 = 6,
    Uint32 = 7,
    Int64 = 8,
    Uint64 = 9,
    Float32 = 10,
    Float64 = 11,
};

// Largest length of a view of core memory.
constexpr int64_t kWireMaxLength = 4611686018427387903;

// The error text for a byte view of core memory whose length is outside [0, kWireMaxLength].
QString wireLengthRangeText();

// Elements of typed data: a copy (kind 7) or the core's memory in place (kind 8). Copies of a
// kind-8 value share the core's block; its release function runs once, when the last copy goes.
class WireTypedData {
public:
    struct External;

    WireTypedData() = default;
    static WireTypedData copyOf(WireElementType type, const void* data, int64_t count);
    static WireTypedData inPlace(WireElementType type, std::shared_ptr<const External> block);

    WireElementType elementType() const { return m_type; }
    int64_t count() const { return m_count; }
    const void* data() const;
    bool isExternal() const { return m_external != nullptr; }

    friend bool operator==(const WireTypedData& a, const WireTypedData& b);

private:
    WireElementType m_type = WireElementType::ByteData;
    int64_t m_count = 0;
    QByteArray m_copy;
    std::shared_ptr<const External> m_external;
};

// The core's block of a kind-8 value; calls its release function when destroyed.
struct WireTypedData::External {
    const void* data = nullptr;
    int64_t count = 0;
    void* peer = nullptr;
    void (*release)(int64_t count, void* peer) = nullptr;

    External(const void* data, int64_t count, void* peer, void (*release)(int64_t, void*))
        : data(data), count(count), peer(peer), release(release)
    {
    }
    External(const External&) = delete;
    External& operator=(const External&) = delete;
    ~External();
};

class WireValue {
public:
    WireValue() = default; // null
    static WireValue fromBool(bool value);
    static WireValue fromInt(int64_t value, WireKind kind = WireKind::Int64);
    static WireValue fromDouble(double value);
    static WireValue fromText(const QString& text);
    static WireValue fromUtf8(QByteArray utf8);
    static WireValue fromArray(std::vector<WireValue> items);
    static WireValue fromTypedData(WireTypedData data);

    // Reads a tagged value at `tagged` (core memory). Kinds 0 to 7 are copied; kind 8 is kept in
    // place. Every kind-8 value reached is taken over even when the value as a whole is refused,
    // so its release function runs exactly once on every path. Throws WireError.
    static WireValue read(const void* tagged);

    WireKind kind() const { return m_kind; }
    bool isNull() const { return m_kind == WireKind::Null; }

    // Typed access; each throws WireError when the kind does not fit.
    bool toBool() const;
    int64_t toInt() const;   // kind 2 or 3
    double toDouble() const; // kind 4 only
    QString toText() const;
    const QByteArray& textUtf8() const;
    const std::vector<WireValue>& items() const;
    const WireTypedData& typedData() const; // kind 7 or 8

    // Item `index` of an array; throws WireError when this is not an array or too short.
    const WireValue& item(size_t index) const;

    // A readable text form, e.g. [0, "text", [1, 2]].
    QString toString() const;
    // Null, bool, qint64, double, QString, QVariantList, or QByteArray of the elements.
    QVariant toVariant() const;

    friend bool operator==(const WireValue& a, const WireValue& b);

private:
    using Storage = std::variant<std::monostate, bool, int64_t, double, QByteArray, std::vector<WireValue>,
                                 WireTypedData>;

    WireKind m_kind = WireKind::Null;
    Storage m_storage;
};

// "expected <what>, got kind <n>"
[[noreturn]] void throwWireKindMismatch(const char* expected, WireKind got);
