// The blocks of the v210 kernels that are the same at every vector width:
// the packers', the float decoder's and those of the light-level
// measurement (peaks, planes). A block is kSets sets of kLanes
// pixels.
//
// A kernel file includes this inside its anonymous namespace after
// yuv10_arith.h and after it has defined, for its registers VI:
//   kLanes, kSets (kBlockPixels / kLanes), store(pointer, VI) and as_int(VF);
//   encode_set(first RGB sample of a set, Encoder): the set's sample pairs;
//   words<O>(sample pairs of the block's sets): register O of its words;
//   field<Sample, K>(block bytes): sample Sample(pixel) of the pixels of
//   set K as 32-bit lanes;
//   interleave(r, g, b, VI[3]): the 3·kLanes elements of a set's pixels in
//   order, from their planes.

struct PackBlock {
    Encoder e;

    template <typename Sample>
    VL_INLINE void operator()(const Sample *src, std::uint8_t *dst) const {
        VI s[kSets];
        for (int k = 0; k < kSets; ++k) s[k] = encode_set(src + 3 * kLanes * k, e);
        store_words(s, dst, Indices<kBlockBytes / sizeof(VI)>());
    }

    template <int... O>
    VL_INLINE static void store_words(const VI *s, std::uint8_t *dst, std::integer_sequence<int, O...>) {
        (store(dst + sizeof(VI) * O, words<O>(s)), ...);
    }
};

// The RGB of the pixels of set K.
template <int K>
VL_INLINE RgbLanes decode_set(const std::uint8_t *block, const Decoder &d) {
    return decode(field<luma_sample, K>(block), field<chroma_sample, K>(block), d);
}

// Decodes the sets of a block and hands each set's RGB, with the index in
// the frame of the set's first pixel, to out(rgb, pixel).
template <typename Out>
struct DecodedBlock {
    Decoder d;
    Out out;

    template <int... K>
    VL_INLINE void sets(const std::uint8_t *src, std::size_t first, std::integer_sequence<int, K...>) const {
        (out(decode_set<K>(src, d), first + kLanes * K), ...);
    }

    VL_INLINE void operator()(const std::uint8_t *src, std::size_t first) const { sets(src, first, Indices<kSets>()); }
};

// The float decoder's (height, width, 3) output.
struct InterleavedFloats {
    float *rgb;

    VL_INLINE void operator()(const RgbLanes &c, std::size_t pixel) const {
        VI e[3];
        interleave(as_int(c.r), as_int(c.g), as_int(c.b), e);
        for (int r = 0; r < 3; ++r) store(rgb + 3 * pixel + kLanes * r, e[r]);
    }
};

// The largest of each pixel's R', G' and B' (yuv10_to_peaks).
struct PeakFloats {
    float *peaks;

    VL_INLINE void operator()(const RgbLanes &c, std::size_t pixel) const {
        store(peaks + pixel, as_int(max_ps(max_ps(c.r, c.g), c.b)));
    }
};

// R', G' and B' in three planes (yuv10_to_planes).
struct PlaneFloats {
    float *r, *g, *b;

    VL_INLINE void operator()(const RgbLanes &c, std::size_t pixel) const {
        store(r + pixel, as_int(c.r));
        store(g + pixel, as_int(c.g));
        store(b + pixel, as_int(c.b));
    }
};

using FloatBlock = DecodedBlock<InterleavedFloats>;
using PeakBlock = DecodedBlock<PeakFloats>;
using PlaneBlock = DecodedBlock<PlaneFloats>;
