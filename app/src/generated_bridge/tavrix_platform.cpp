/*
 * Encodes Qt values into lists allocated by the core and turns the core's answers into values or
 * exceptions. Construction must come first, as it hands the core the function through which
 * replies are posted. An async reply then travels through a single-use port into a shared slot and
 * wakes the waiting coroutine. A sync call ends in finishSync(), which reads the returned record,
 * releases it and reports failure as CoreCallError.
 */
#include "generated_bridge/tavrix_platform.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// The window's set of binding classes already made, kept on the instance's context object.
constexpr char kMadeBindingsProperty[] = "_tavrix_made_bindings";
const QString kPlatformClass = QStringLiteral("TavrixPlatform");

// The mark belongs to the context object and is not removed with the platform, so a second
// platform on the same context is refused even after the first is destroyed.
void recordSingleton(QObject* context)
{
    QStringList made = context->property(kMadeBindingsProperty).toStringList();
    made << kPlatformClass;
    context->setProperty(kMadeBindingsProperty, made);
}

bool madeBefore(const QObject* context)
{
    return context->property(kMadeBindingsProperty).toStringList().contains(kPlatformClass);
}

// Allocates a record of `count` entries through the core's allocation function `symbol`.
template <class Allocate> auto allocateList(TavrixWire& wire, TavrixExtraSymbol symbol, qsizetype count)
{
    // The core takes the count as int32_t; anything above 2147483647 would be cut by the cast
    // below.
    if (count > std::numeric_limits<int32_t>::max())
        throw WireError(QStringLiteral("%1 entries do not fit one core list").arg(count));
    auto* list = wire.extra<Allocate>(symbol)(static_cast<int32_t>(count));
    if (!list)
        throw WireError(
            QStringLiteral("the core did not allocate a list (%1)").arg(TavrixWire::extraSymbolName(symbol)));
    return list;
}

} // namespace

TavrixPlatform::TavrixPlatform(TavrixWire::Lookup lookup, QObject* context)
    : m_wire(std::make_shared<TavrixWire>(std::move(lookup))), m_ports(std::make_shared<TavrixPorts>(context))
{
    if (madeBefore(context))
        throw std::logic_error("the bindings (TavrixPlatform) must exist only once in a window");
    // Looked up before the context is marked: if the symbol is missing, this throws and a later
    // attempt on the same context remains possible.
    const auto setUp = m_wire->extra<TavrixSetPostFunction>(TavrixExtraSymbol::SetPostFunction);
    recordSingleton(context);
    setUp(&tavrix_post_to_port); // the only call of the set-up export in this window
}

TavrixPlatform::~TavrixPlatform() = default;

wire_uint_8_list* TavrixPlatform::api2wire_uint_8_list(const QByteArray& value)
{
    auto* list = allocateList<TavrixNewUint8List>(*m_wire, TavrixExtraSymbol::NewUint8List, value.size());
    // memcpy needs valid pointers even for zero bytes, so an empty value skips it and yields just
    // the allocated record.
    if (!value.isEmpty())
        std::memcpy(list->ptr, value.constData(), static_cast<size_t>(value.size()));
    return list;
}

// The list length counts UTF-8 bytes, not characters: a single euro sign makes 3 entries.
wire_uint_8_list* TavrixPlatform::api2wire_String(const QString& value)
{
    return api2wire_uint_8_list(value.toUtf8());
}

// An absent value becomes a null pointer, while an empty string becomes a list of length 0, so the
// core can tell them apart.
wire_uint_8_list* TavrixPlatform::api2wire_opt_String(const std::optional<QString>& value)
{
    return value ? api2wire_String(*value) : nullptr;
}

wire_uint_8_list* TavrixPlatform::api2wire_Uuid(const QUuid& value)
{
    return api2wire_uint_8_list(value.toRfc4122());
}

wire_StringList* TavrixPlatform::api2wire_StringList(const QStringList& value)
{
    auto* list = allocateList<TavrixNewStringList>(*m_wire, TavrixExtraSymbol::NewStringList, value.size());
    // Each slot receives its own separately allocated byte list.
    for (qsizetype i = 0; i < value.size(); ++i)
        list->ptr[i] = api2wire_String(value[i]);
    return list;
}

wire_int_32_list* TavrixPlatform::api2wire_int_32_list(const QList<qint32>& value)
{
    auto* list = allocateList<TavrixNewInt32List>(*m_wire, TavrixExtraSymbol::NewInt32List, value.size());
    // The size is in bytes here: three values copy 12.
    if (!value.isEmpty())
        std::memcpy(list->ptr, value.constData(), static_cast<size_t>(value.size()) * sizeof(qint32));
    return list;
}

// The handler and the awaiter share the slot, so it stays valid whichever of them goes first.
int64_t TavrixPlatform::openReplySlot(std::shared_ptr<TavrixReplySlot> slot)
{
    return m_ports->openSingleUse([slot = std::move(slot)](WireMessage&& message) {
        // Stored before resuming, because await_resume() takes it from the slot. With no waiter
        // yet, await_ready() finds it later and the coroutine does not suspend.
        slot->message = std::move(message);
        // The slot's handle is cleared first, since the resumed coroutine may run to its end and
        // destroy its frame.
        if (const auto waiter = std::exchange(slot->waiter, {}))
            waiter.resume();
    });
}

WireValue TavrixPlatform::finishSync(TavrixOp op, WireSyncReturn* record, TavrixFreeWireSyncReturn release)
{
    if (!record)
        throw CoreCallError(QStringLiteral("EXECUTE_SYNC_ABORT"),
                            QStringLiteral("the core returned no result"),
                            QString::fromLatin1(tavrixOp(op).symbol));
    WireValue value;
    // A read error is held back here so that the record is still released.
    std::exception_ptr readError;
    try {
        value = WireValue::read(record);
    } catch (...) {
        readError = std::current_exception();
    }
    release(record); // exactly once, after reading, before any result or error leaves
    try {
        if (readError)
            std::rethrow_exception(readError);
        // Item 1 is the success flag; item 0 is the result or, on failure, the error text.
        if (value.kind() != WireKind::Array || value.items().size() != 2)
            throw WireError(QStringLiteral("a sync result must be an array of two items, got ") +
                            value.toString());
        if (!value.items()[1].toBool())
            throw CoreCallError(QStringLiteral("EXECUTE_SYNC"), value.items()[0].toText());
        return value.items()[0];
    } catch (const std::exception& error) {
        // The EXECUTE_SYNC error thrown above also lands here and keeps its code; read and shape
        // errors become EXECUTE_SYNC_ABORT.
        throw syncAbort(op, error);
    }
}

CoreCallError TavrixPlatform::syncAbort(TavrixOp op, const std::exception& error)
{
    if (const auto* coreError = dynamic_cast<const CoreCallError*>(&error))
        return *coreError;
    // No stack trace to give in C++; the failing symbol stands in for it.
    return CoreCallError(QStringLiteral("EXECUTE_SYNC_ABORT"), QString::fromUtf8(error.what()),
                         QString::fromLatin1(tavrixOp(op).symbol));
}
