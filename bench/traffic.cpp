#include "traffic.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include <sys/mman.h>

namespace vidlane::bench {
namespace {

// 64 bytes, as one AVX-512 register or two AVX2 or four SSE2 ones,
// whichever the clone chosen for the machine has.
typedef std::uint64_t Unit __attribute__((vector_size(64)));

// Bytes of the input read per step; each output then writes its share.
constexpr std::size_t kStepUnits = 16;

__attribute__((target_clones("avx512f", "avx2", "default"))) std::uint64_t move_bytes(const Traffic::Buffer &input,
                                                                                      const Traffic::Buffer *outputs,
                                                                                      std::size_t count) {
    const std::uint8_t *const in = input.data.get();
    Unit acc{};
    for (std::size_t read = 0; read < input.units;) {
        const std::size_t before = read;
        read = read + kStepUnits < input.units ? read + kStepUnits : input.units;
        for (std::size_t i = before; i < read; ++i) {
            Unit u;
            std::memcpy(&u, in + i * 64, 64);
            acc |= u;
        }
        for (std::size_t k = 0; k < count; ++k) {
            // the units of this output due once `before` and once `read` of
            // the input's units are read (all below 2^32: the products fit)
            const Traffic::Buffer &out = outputs[k];
            std::uint8_t *at = out.data.get() + out.units * before / input.units * 64;
            std::uint8_t *const end = out.data.get() + out.units * read / input.units * 64;
            for (; at < end; at += 64) std::memcpy(at, &acc, 64);
        }
    }
    std::uint64_t folded = 0;
    for (int i = 0; i < 8; ++i) folded ^= acc[i];
    return folded;
}

}  // namespace

void Traffic::Buffer::Free::operator()(void *p) const { std::free(p); }

Traffic::Buffer Traffic::allocate(std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    Buffer b;
    b.bytes = bytes;
    b.units = (bytes + 63) / 64;
    const std::size_t size = (b.units * 64 + kHugePage - 1) / kHugePage * kHugePage;
    b.data.reset(static_cast<std::uint8_t *>(std::aligned_alloc(kHugePage, size)));
    if (!b.data) throw std::bad_alloc();
    madvise(b.data.get(), size, MADV_HUGEPAGE);  // a hint: without it the floor is only higher
    std::memset(b.data.get(), 1, size);
    return b;
}

Traffic::Traffic(std::size_t input_bytes, const std::vector<std::size_t> &output_bytes)
    : input_(allocate(input_bytes)) {
    for (std::size_t bytes : output_bytes) {
        if (bytes / 64 >= (std::size_t{1} << 32) || input_bytes / 64 >= (std::size_t{1} << 32)) {
            throw std::length_error("Traffic: buffers of 256 GiB or more");
        }
        outputs_.push_back(allocate(bytes));
    }
    run();
}

void Traffic::run() { sink_ ^= move_bytes(input_, outputs_.data(), outputs_.size()); }

std::vector<std::size_t> Traffic::output_bytes() const {
    std::vector<std::size_t> bytes;
    for (const Buffer &b : outputs_) bytes.push_back(b.bytes);
    return bytes;
}

}  // namespace vidlane::bench
