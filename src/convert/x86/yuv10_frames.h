// The frame loops of the v210 kernels: whole blocks of each line in vector
// code, the rest of the line in the scalar code. A kernel file includes
// this inside its anonymous namespace after defining VL_INLINE (its level's
// target attribute, always inlined).

// Packs the whole blocks of each line with block(its first RGB sample, its
// first byte) and the rest of the line with the scalar tail.
template <typename Sample, typename Block>
VL_INLINE void pack_frame(const Sample *rgb, FrameSize size, const ConvertOptions &options, std::uint8_t *out,
                          const Block &block,
                          void (*tail)(const Sample *, FrameSize, const ConvertOptions &, std::uint8_t *, std::size_t,
                                       std::size_t)) {
    const std::size_t width = static_cast<std::size_t>(size.width);
    const std::size_t line_bytes = static_cast<std::size_t>(kV210Layout.line_bytes(size.width));
    for (std::size_t l = 0; l < static_cast<std::size_t>(size.height); ++l) {
        const Sample *src = rgb + l * width * 3;
        std::uint8_t *dst = out + l * line_bytes;
        std::size_t p = 0;
        for (; p + kBlockPixels <= width; p += kBlockPixels, src += 3 * kBlockPixels, dst += kBlockBytes) {
            block(src, dst);
        }
        if (p < width) tail(rgb, size, options, out, l, p);
    }
}

// Runs block(its bytes, the index of its first pixel in the frame) on the
// whole blocks of each line and tail(line, first pixel) on the rest.
template <typename Block, typename Tail>
VL_INLINE void for_each_block(const PackedFrame &frame, const Block &block, const Tail &tail) {
    const std::size_t width = static_cast<std::size_t>(frame.size.width);
    for (std::size_t l = 0; l < static_cast<std::size_t>(frame.size.height); ++l) {
        const std::uint8_t *src = frame.line(l);
        std::size_t p = 0;
        for (; p + kBlockPixels <= width; p += kBlockPixels, src += kBlockBytes) block(src, l * width + p);
        if (p < width) tail(l, p);
    }
}
