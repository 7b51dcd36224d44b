/*
 * Joins the blocking pool on destruction, so pool threads finish first.
 */
#include "vesk_update_runtime.h"

namespace vesk {

Runtime::Runtime() = default;

Runtime::~Runtime() {
    m_pool.join();
}

} // namespace vesk
