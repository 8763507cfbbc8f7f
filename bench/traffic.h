#pragma once

// The memory floor of a conversion: the bytes it reads and writes, moved with
// plain vector loads and stores and no arithmetic. The input is read from
// start to end and each output written from start to end alongside it, each
// in step with its share of the input (as a line-by-line kernel interleaves
// them), so that two implementations that move different amounts of data can
// be told apart from two that move the same data at different speeds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vidlane::bench {

class Traffic {
public:
    // An input of `input_bytes` and outputs of `output_bytes` each, in
    // buffers touched beforehand and backed by huge pages where the system
    // grants them (as the module's large results are): the best case.
    Traffic(std::size_t input_bytes, const std::vector<std::size_t> &output_bytes);

    void run();

    std::size_t input_bytes() const { return input_.bytes; }
    std::vector<std::size_t> output_bytes() const;

    struct Buffer {
        struct Free {
            void operator()(void *p) const;
        };
        std::unique_ptr<std::uint8_t, Free> data;
        std::size_t bytes = 0;
        std::size_t units = 0;  // 64-byte units, the last one padded
    };

private:
    static Buffer allocate(std::size_t bytes);

    Buffer input_;
    std::vector<Buffer> outputs_;
    std::uint64_t sink_ = 0;
};

}  // namespace vidlane::bench
