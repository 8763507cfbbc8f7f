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

struct FloatBlock {
    Decoder d;
    float *rgb;

    template <int K>
    VL_INLINE void set(const std::uint8_t *src, float *dst) const {
        const RgbLanes c = decode_set<K>(src, d);
        VI e[3];
        interleave(as_int(c.r), as_int(c.g), as_int(c.b), e);
        for (int r = 0; r < 3; ++r) store(dst + 3 * kLanes * K + kLanes * r, e[r]);
    }

    template <int... K>
    VL_INLINE void sets(const std::uint8_t *src, float *dst, std::integer_sequence<int, K...>) const {
        (set<K>(src, dst), ...);
    }

    VL_INLINE void operator()(const std::uint8_t *src, std::size_t first) const {
        sets(src, rgb + 3 * first, Indices<kSets>());
    }
};

// The largest of each pixel's R', G' and B' (yuv10_to_peaks).
struct PeakBlock {
    Decoder d;
    float *peaks;

    template <int K>
    VL_INLINE void set(const std::uint8_t *src, float *dst) const {
        const RgbLanes c = decode_set<K>(src, d);
        store(dst + kLanes * K, as_int(max_ps(max_ps(c.r, c.g), c.b)));
    }

    template <int... K>
    VL_INLINE void sets(const std::uint8_t *src, float *dst, std::integer_sequence<int, K...>) const {
        (set<K>(src, dst), ...);
    }

    VL_INLINE void operator()(const std::uint8_t *src, std::size_t first) const {
        sets(src, peaks + first, Indices<kSets>());
    }
};

// R', G' and B' of each pixel in three planes (yuv10_to_planes).
struct PlaneBlock {
    Decoder d;
    float *r, *g, *b;

    template <int K>
    VL_INLINE void set(const std::uint8_t *src, std::size_t first) const {
        const RgbLanes c = decode_set<K>(src, d);
        const std::size_t at = first + kLanes * K;
        store(r + at, as_int(c.r));
        store(g + at, as_int(c.g));
        store(b + at, as_int(c.b));
    }

    template <int... K>
    VL_INLINE void sets(const std::uint8_t *src, std::size_t first, std::integer_sequence<int, K...>) const {
        (set<K>(src, first), ...);
    }

    VL_INLINE void operator()(const std::uint8_t *src, std::size_t first) const { sets(src, first, Indices<kSets>()); }
};
