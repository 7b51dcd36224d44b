// Incremental SHA-256 with the digest as lower-case hexadecimal text: the helper's one hash
// interface. The library behind it is chosen in its source file alone.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace vesk {

// A library failure (no memory, a missing digest) throws std::runtime_error: the worker that
// hashes ends abnormally rather than report a digest it did not compute. Moved, never copied.
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(const void* data, std::size_t size);
    // 64 lower-case hex digits; the object is spent afterwards.
    std::string hex();

private:
    struct ContextFree {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> m_context;
};

std::string sha256_hex(std::string_view bytes);

} // namespace vesk
