// Writes the seed corpus of the converter fuzz targets, walking the converter
// table: for every converter, four inputs that together give every value of
// every option it takes (each range pair, each matrix and a value outside
// them, the default and a given row size, an unpacker's packer lines and its
// default rows), at widths around the formats' block sizes.
//
//     write_fuzz_seeds <corpus folder>
//
// writes <corpus folder>/{packers,decoders,unpackers}/<converter>-<n>.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "convert/converters.h"
#include "fuzz_case.h"

using namespace vidlane::convert;
using vidlane::fuzz::FuzzCase;

namespace {

template <typename T>
void append(std::vector<std::uint8_t> &out, T value) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Samples of the packers: ordinary values and the awkward ones.
template <typename T>
std::vector<std::uint8_t> samples() {
    std::vector<std::uint8_t> out;
    if constexpr (std::is_same_v<T, float>) {
        constexpr float kInf = std::numeric_limits<float>::infinity();
        for (float v : {0.0f, 0.25f, 0.5f, 1.0f, 0.75f, 0.1f, std::numeric_limits<float>::quiet_NaN(), kInf, -kInf,
                        -0.0f, std::numeric_limits<float>::denorm_min(), -1e-40f, std::numeric_limits<float>::max(),
                        -3e9f, 1.0947f, -0.0731f, 0.9f, 0.3f}) {
            append(out, v);
        }
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        for (std::uint16_t v : {0, 4096, 32768, 60160, 65535, 1, 64, 12345, 50000, 4095, 60161, 30000}) append(out, v);
    } else {
        for (int v = 0; v < 48; ++v) out.push_back(static_cast<std::uint8_t>(v * 37 + 11));
    }
    return out;
}

std::vector<std::uint8_t> packed_bytes() {
    std::vector<std::uint8_t> out;
    std::uint32_t x = 2463534242u;
    for (int i = 0; i < 160; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out.push_back(static_cast<std::uint8_t>(x));
    }
    return out;
}

// The folder of a direction's seeds, named like its target.
std::string folder(Direction d) { return std::string(direction_name(d)) + "s"; }

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    static const std::int32_t kMatrices[] = {0, 1, 2, 7};
    static const FrameSize kSizes[] = {{13, 3}, {64, 2}, {50, 2}, {131, 1}};
    std::size_t index_in_direction[3] = {};
    int written = 0;
    for (const Converter &c : kConverters) {
        const Direction d = c.direction();
        const std::size_t index = index_in_direction[static_cast<int>(d)]++;
        std::filesystem::create_directories(root / folder(d));
        for (std::uint8_t k = 0; k < 4; ++k) {
            FuzzCase in;
            in.converter = static_cast<std::uint8_t>(index);
            in.flags = k;  // each pair of range flags
            in.matrix = kMatrices[k];
            in.width = kSizes[k].width;
            in.height = kSizes[k].height;
            in.input_offset = static_cast<std::uint8_t>(5 * k);
            in.output_offset = static_cast<std::uint8_t>(3 * k);
            const std::uint64_t line = c.layout->line_bytes(in.width);
            const std::uint64_t height = static_cast<std::uint64_t>(in.height);
            if (d == Direction::Decoder) {
                // the default row twice, then a padded row and an exact one
                in.row_bytes = k < 2 ? -1 : static_cast<std::int32_t>(line + (k == 2 ? 12 : 0));
                const std::uint64_t row = k < 2 ? c.layout->default_row_bytes(in.width) : line + (k == 2 ? 12 : 0);
                in.packed_bytes = static_cast<std::uint32_t>(row * height);
                in.payload = packed_bytes();
            } else if (d == Direction::Unpacker) {
                // packer lines, then default rows
                const std::uint64_t row = k % 2 == 0 ? line : c.layout->default_row_bytes(in.width);
                in.packed_bytes = static_cast<std::uint32_t>(row * height);
                in.payload = packed_bytes();
            } else {
                std::visit(
                    [&](const auto &slots) {
                        using Sample = typename KernelTraits<std::decay_t<decltype(slots)>>::SampleType;
                        in.payload = samples<Sample>();
                    },
                    c.kernels);
            }
            const std::vector<std::uint8_t> bytes = in.bytes();
            std::ofstream file(root / folder(d) / (std::string(c.name) + "-" + std::to_string(k)), std::ios::binary);
            file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!file) {
                std::fprintf(stderr, "cannot write the seeds of %s\n", c.name);
                return 1;
            }
            ++written;
        }
    }
    std::printf("%d seeds written under %s\n", written, root.c_str());
    return 0;
}
