#include "measure/light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert/colour.h"
#include "measure/x86/reducers.h"

namespace vidlane::measure {
namespace {

// SMPTE ST 2084.
constexpr double kPqM1 = 2610.0 / 16384.0;
constexpr double kPqM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kPqC1 = 3424.0 / 4096.0;
constexpr double kPqC2 = 2413.0 / 4096.0 * 32.0;
constexpr double kPqC3 = 2392.0 / 4096.0 * 32.0;

// ITU-R BT.2100 HLG.
constexpr double kHlgA = 0.17883277;
constexpr double kHlgB = 0.28466892;  // 1 − 4a
constexpr double kHlgC = 0.55991073;  // 0.5 − a·ln(4a)

double clamp_signal(double signal) { return std::min(std::max(signal, 0.0), 1.0); }

float float_of_bits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint32_t bits_of_float(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Segments between the values of a function at `intervals` + 1 points; the
// last one, at the end point, is flat.
std::vector<Segment> segments(const std::vector<float> &values) {
    std::vector<Segment> table(values.size());
    for (std::size_t i = 0; i + 1 < values.size(); ++i) table[i] = {values[i], values[i + 1] - values[i]};
    table.back() = {values.back(), 0.0f};
    return table;
}

// A function of the signal at i / kSignalIntervals.
template <typename Function>
std::vector<Segment> signal_table(Function function) {
    std::vector<float> values(kSignalIntervals + 1);
    for (int i = 0; i <= kSignalIntervals; ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>(function(static_cast<double>(i) / kSignalIntervals));
    return segments(values);
}

std::vector<Segment> gain_table() {
    std::vector<float> values(kGainIntervals + 1);
    for (std::uint32_t i = 0; i <= static_cast<std::uint32_t>(kGainIntervals); ++i)
        values[i] = static_cast<float>(hlg_ootf_gain(static_cast<double>(float_of_bits(kGainBaseBits + (i << 16)))));
    return segments(values);
}

float larger(float a, float b) { return a > b ? a : b; }   // as x86 max(a, b) for finite values
float smaller(float a, float b) { return a < b ? a : b; }  // as x86 min(a, b) for finite values

}  // namespace

bool transfer_of(DeckLink::Eotf eotf, Transfer &transfer) {
    switch (eotf) {
        case DeckLink::Eotf::PQ:
            transfer = Transfer::Pq;
            return true;
        case DeckLink::Eotf::HLG:
            transfer = Transfer::Hlg;
            return true;
        case DeckLink::Eotf::SDR:
            transfer = Transfer::Sdr;
            return true;
        default:
            return false;
    }
}

double pq_eotf(double signal) {
    const double p = std::pow(clamp_signal(signal), 1.0 / kPqM2);
    return kPqPeak * std::pow(std::max(p - kPqC1, 0.0) / (kPqC2 - kPqC3 * p), 1.0 / kPqM1);
}

double hlg_inverse_oetf(double signal) {
    const double e = clamp_signal(signal);
    return e <= 0.5 ? e * e / 3.0 : (std::exp((e - kHlgC) / kHlgA) + kHlgB) / 12.0;
}

double sdr_eotf(double signal) { return kSdrWhite * std::pow(clamp_signal(signal), kSdrGamma); }

double hlg_ootf_gain(double scene_luminance) {
    return scene_luminance > 0.0 ? kHlgPeak * std::pow(scene_luminance, kHlgGamma - 1.0) : 0.0;
}

LightModel::LightModel(Transfer transfer, DeckLink::Gamut matrix) : transfer(transfer) {
    const convert::ForwardMatrix &m = convert::colour_matrix(matrix).forward;
    kr = m.kr;
    kg = m.kg;
    kb = m.kb;
    switch (transfer) {
        case Transfer::Pq:
            signal = signal_table(pq_eotf);
            break;
        case Transfer::Hlg:
            signal = signal_table(hlg_inverse_oetf);
            gain = gain_table();
            break;
        case Transfer::Sdr:
            signal = signal_table(sdr_eotf);
            break;
    }
}

float interpolate_signal(const LightModel &model, float signal) {
    const float x = smaller(larger(signal, 0.0f), 1.0f) * static_cast<float>(kSignalIntervals);
    const int i = static_cast<int>(x);
    const float f = x - static_cast<float>(i);
    const Segment &s = model.signal[static_cast<std::size_t>(i)];
    return s.value + f * s.slope;
}

float hlg_gain(const LightModel &model, float scene_luminance) {
    if (!(scene_luminance >= float_of_bits(kGainBaseBits))) return 0.0f;
    const std::uint32_t d = bits_of_float(smaller(scene_luminance, 1.0f)) - kGainBaseBits;
    const std::size_t i = d >> 16;
    const float f = static_cast<float>(d & 0xFFFFu) * (1.0f / 65536.0f);
    const Segment &s = model.gain[i];
    return s.value + f * s.slope;
}

float pixel_light(const LightModel &model, float r, float g, float b) {
    if (model.transfer != Transfer::Hlg) return interpolate_signal(model, larger(larger(r, g), b));
    const float er = interpolate_signal(model, r), eg = interpolate_signal(model, g), eb = interpolate_signal(model, b);
    const float ys = (model.kr * er + model.kg * eg) + model.kb * eb;
    return hlg_gain(model, ys) * larger(larger(er, eg), eb);
}

void reduce_light(const float *rgb, std::size_t pixels, std::size_t first, const LightModel &model, LineSums &sums) {
    for (std::size_t j = 0; j < pixels; ++j, rgb += 3) {
        const float light = pixel_light(model, rgb[0], rgb[1], rgb[2]);
        sums.sum[(first + j) % 8] += light;
        sums.max = larger(light, sums.max);
    }
}

const convert::KernelSlots<Reducer> &reducers() {
    static constexpr convert::KernelSlots<Reducer> slots =
        convert::scalar<Reducer>(reduce_light).with(convert::IsaLevel::Avx2, VL_X86_KERNEL(reduce_light_avx2));
    return slots;
}

float line_total(const LineSums &sums) {
    const float *s = sums.sum;
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

const convert::Converter *float_decoder(DeckLink::PixelFormat format) {
    const convert::PackedLayout *layout = convert::packed_layout(format);
    for (const convert::Converter &c : convert::kConverters) {
        if (c.layout == layout && c.direction() == convert::Direction::Decoder &&
            c.sample() == convert::Sample::Float32)
            return &c;
    }
    return nullptr;
}

namespace {

// Decodes the frame chunk by chunk into a small buffer and hands each chunk
// to visit(line, first pixel, pixels, R'G'B' floats).
template <typename Visit>
void for_each_chunk(const convert::Converter &decoder, const convert::PackedFrame &frame,
                    const convert::ConvertOptions &options, Visit &&visit) {
    const auto decode = std::get<convert::KernelSlots<convert::DecodeKernel<float>>>(decoder.kernels).selected();
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    std::vector<float> rgb(kChunkPixels * 3);
    for (std::size_t l = 0; l < static_cast<std::size_t>(frame.size.height); ++l) {
        for (std::size_t first = 0; first < width; first += kChunkPixels) {
            const std::size_t pixels = std::min(kChunkPixels, width - first);
            const auto count = static_cast<std::int32_t>(pixels);
            const convert::PackedFrame chunk{
                frame.line(l) + decoder.layout->line_bytes(static_cast<std::int32_t>(first)),
                static_cast<std::size_t>(decoder.layout->line_bytes(count)),
                {count, 1}};
            decode(chunk, options, rgb.data());
            visit(l, first, pixels, rgb.data());
        }
    }
}

}  // namespace

FrameLight measure_frame(const convert::Converter &decoder, const convert::PackedFrame &frame,
                         const convert::ConvertOptions &options, const LightModel &model) {
    const Reducer reduce = reducers().selected();
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    double total = 0.0;
    float max = 0.0f;
    LineSums sums{};
    for_each_chunk(decoder, frame, options, [&](std::size_t, std::size_t first, std::size_t pixels, const float *rgb) {
        if (first == 0) sums = LineSums{};
        reduce(rgb, pixels, first, model, sums);
        if (first + pixels == width) {
            total += static_cast<double>(line_total(sums));
            max = larger(sums.max, max);
        }
    });
    const double count = static_cast<double>(width) * static_cast<double>(frame.size.height);
    return {static_cast<double>(max), count > 0.0 ? total / count : 0.0};
}

void light_map(const convert::Converter &decoder, const convert::PackedFrame &frame,
               const convert::ConvertOptions &options, const LightModel &model, float *light) {
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    for_each_chunk(decoder, frame, options,
                   [&](std::size_t l, std::size_t first, std::size_t pixels, const float *rgb) {
                       float *out = light + l * width + first;
                       for (std::size_t j = 0; j < pixels; ++j, rgb += 3)
                           out[j] = pixel_light(model, rgb[0], rgb[1], rgb[2]);
                   });
}

}  // namespace vidlane::measure
