/*
 * Generates one forwarding method per entry of the operations list, each passing its operation and
 * arguments to the platform object. The header expands the same list into declarations, so the two
 * stay in step.
 */
#include "generated_bridge/tavrix_impl.h"

#include "generated_bridge/tavrix_library.h"

TavrixImpl::TavrixImpl(TavrixLibrary& library, QObject* context) : TavrixImpl(library.lookup(), context) {}

TavrixImpl::TavrixImpl(TavrixWire::Lookup lookup, QObject* context)
    : m_platform(std::make_unique<TavrixPlatform>(std::move(lookup), context))
{
}

TavrixImpl::~TavrixImpl() = default;

#define TAVRIX_ARG TAVRIX_TUPLE_ARG
#define TAVRIX_FIXED TAVRIX_TUPLE_FIXED
// The header passes 1 to TAVRIX_PARAMS and this definition 0, since C++ allows a default argument
// to be given only once. __VA_OPT__ drops the comma for operations without arguments.
#define TAVRIX_OP(KIND, wire, method, R, ...)                                                                \
    TAVRIX_RESULT_##KIND(R) TavrixImpl::method(TAVRIX_PARAMS(0 __VA_OPT__(, ) __VA_ARGS__))                  \
    {                                                                                                        \
        return m_platform                                                                                    \
            ->TAVRIX_CALL_##KIND<tavrix_type::R TAVRIX_EACH(TAVRIX_COMMA_TYPE __VA_OPT__(, ) __VA_ARGS__)>(  \
                TavrixOp::wire TAVRIX_EACH(TAVRIX_COMMA_NAME __VA_OPT__(, ) __VA_ARGS__));                   \
    }
#include "generated_bridge/tavrix_operations.def"
#undef TAVRIX_OP
#undef TAVRIX_ARG
#undef TAVRIX_FIXED
