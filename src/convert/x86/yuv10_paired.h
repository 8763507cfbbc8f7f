// The v210 decoders to uint16 RGB and the unpacker for levels that turn two
// sets of 32-bit lanes into one register of words, written once for every
// such width. A kernel file includes this after yuv10_blocks.h and after it
// has defined pack_words(a, b): the words of the lanes of a, then of b.

struct Uint16Block {
    Decoder d;
    Uint16Out o;
    std::uint16_t *rgb;

    // The words of sets K and K + 1; the saturation of pack_words limits
    // them as limit_uint16 does (to_uint16).
    template <int K>
    VL_INLINE void pair(const std::uint8_t *src, std::uint16_t *dst) const {
        const RgbLanes c0 = decode_set<K>(src, d), c1 = decode_set<K + 1>(src, d);
        VI e[6];
        interleave(to_uint16(c0.r, o), to_uint16(c0.g, o), to_uint16(c0.b, o), e);
        interleave(to_uint16(c1.r, o), to_uint16(c1.g, o), to_uint16(c1.b, o), e + 3);
        for (int i = 0; i < 3; ++i) store(dst + 3 * kLanes * K + 2 * kLanes * i, pack_words(e[2 * i], e[2 * i + 1]));
    }

    template <int... P>
    VL_INLINE void pairs(const std::uint8_t *src, std::uint16_t *dst, std::integer_sequence<int, P...>) const {
        (pair<2 * P>(src, dst), ...);
    }

    VL_INLINE void operator()(const std::uint8_t *src, std::size_t first) const {
        pairs(src, rgb + 3 * first, Indices<kSets / 2>());
    }
};

struct UnpackBlock {
    std::uint16_t *y, *cb, *cr;

    template <int (*Sample)(int), int... P>
    VL_INLINE static void plane(const std::uint8_t *src, std::uint16_t *dst, std::integer_sequence<int, P...>) {
        (store(dst + 2 * kLanes * P, pack_words(field<Sample, 2 * P>(src), field<Sample, 2 * P + 1>(src))), ...);
    }

    VL_INLINE void operator()(const std::uint8_t *src, std::size_t first) const {
        plane<luma_sample>(src, y + first, Indices<kSets / 2>());
        plane<cb_sample>(src, cb + first, Indices<kSets / 2>());
        plane<cr_sample>(src, cr + first, Indices<kSets / 2>());
    }
};
