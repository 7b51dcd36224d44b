// The type words of the operation table: the application's C++ type, the native parameter type
// and the encoder of each argument word, and the decoder of each result word.
#pragma once

#include "generated_bridge/event_to_ui.h"
#include "generated_bridge/wire_records.h"
#include "generated_bridge/wire_value.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <optional>

// A forward declaration is enough, since the encoders take the platform by reference and the
// inline ones do not touch it.
class TavrixPlatform;

namespace tavrix_type {

// Usable both ways: Param, Native and encode() serve an argument, Value and decode() a result.
// Words that lack one of these sets work in one direction only.
struct Text {
    using Value = QString;
    using Param = const QString&;
    using Native = wire_uint_8_list*;
    static Native encode(TavrixPlatform& platform, Param value);
    static Value decode(const WireValue& value);
};

// Has the same native type as Text. On decoding, an empty text stays a present value and only null
// gives nullopt.
struct OptText {
    using Value = std::optional<QString>;
    using Param = const std::optional<QString>&;
    using Native = wire_uint_8_list*;
    static Native encode(TavrixPlatform& platform, Param value);
    static Value decode(const WireValue& value);
};

// Argument only. Its native type is also that of Text and Bytes, so the compiler cannot notice
// when one of these words is used for another.
struct SessionId {
    using Param = const QUuid&;
    using Native = wire_uint_8_list*;
    static Native encode(TavrixPlatform& platform, Param value);
};

struct TextList {
    using Value = QStringList;
    using Param = const QStringList&;
    using Native = wire_StringList*;
    static Native encode(TavrixPlatform& platform, Param value);
    static Value decode(const WireValue& value);
};

// Argument only; a list coming back is read through OptInt32List.
struct Int32List {
    using Param = const QList<qint32>&;
    using Native = wire_int_32_list*;
    static Native encode(TavrixPlatform& platform, Param value);
};

// Result only, and the sole list here read from typed data instead of an array of values.
struct OptInt32List {
    using Value = std::optional<QList<qint32>>;
    static Value decode(const WireValue& value);
};

struct Bytes {
    using Param = const QByteArray&;
    using Native = wire_uint_8_list*;
    static Native encode(TavrixPlatform& platform, Param value);
};

// Passed by value, so encode() needs nothing from the platform; the integer words below work the
// same way.
struct Bool {
    using Value = bool;
    using Param = bool;
    using Native = bool;
    static Native encode(TavrixPlatform&, Param value) { return value; }
    static Value decode(const WireValue& value);
};

struct OptBool {
    using Value = std::optional<bool>;
    static Value decode(const WireValue& value);
};

struct Int32 {
    using Value = qint32;
    using Param = qint32;
    using Native = int32_t;
    static Native encode(TavrixPlatform&, Param value) { return value; }
    static Value decode(const WireValue& value);
};

struct OptInt32 {
    using Value = std::optional<qint32>;
    static Value decode(const WireValue& value);
};

// Argument only, passed to the core without a change of width.
struct Uint32 {
    using Param = quint32;
    using Native = uint32_t;
    static Native encode(TavrixPlatform&, Param value) { return value; }
};

struct Int64 {
    using Value = qint64;
    static Value decode(const WireValue& value);
};

struct Uint64 {
    using Param = quint64;
    using Native = uint64_t;
    static Native encode(TavrixPlatform&, Param value) { return value; }
};

// The pointer-size assertion in wire_records.h makes uintptr_t 64 bits wide, so encode() loses
// nothing.
struct Usize {
    using Value = quint64;
    using Param = quint64;
    using Native = uintptr_t;
    static Native encode(TavrixPlatform&, Param value) { return static_cast<uintptr_t>(value); }
    static Value decode(const WireValue& value);
};

// Result only; an integer from the core is not accepted in place of a double.
struct Double {
    using Value = double;
    static Value decode(const WireValue& value);
};

// Stream words offer Item and decodeItem() instead of Value and decode(), so they cannot stand in
// for result words.
struct EventStream {
    using Item = EventToUI;
    static Item decodeItem(const WireValue& value);
};

struct TextStream {
    using Item = QString;
    static Item decodeItem(const WireValue& value);
};

// For calls without a result: decode() ignores whatever value the core sends, null or not.
struct None {
    using Value = void;
    static void decode(const WireValue&) {}
};

} // namespace tavrix_type

// Decodes a session stream item: [kind, field0(, field1)]; an unknown kind fails with "unreachable".
EventToUI decodeEventToUI(const WireValue& value);
