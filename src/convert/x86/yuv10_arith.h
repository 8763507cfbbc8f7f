// The per-pixel arithmetic of the v210 kernels, written once for every
// vector width; every operation is the scalar kernels' (colour.h), in their
// order, lane by lane.
//
// A kernel file includes this inside its anonymous namespace, after it has
// defined VL_INLINE (its level's target attribute, always inlined), its
// register types VF (floats) and VI (32-bit integers), and these operations
// on them:
//   set1(float), set1(int), add, sub, mul, div, max_ps, min_ps (with the
//   operand order of the instructions: the second operand where the first
//   is NaN), cvtt (truncating to VI), to_float (VI to VF), sub_i32, or_i32,
//   shl16 (each 32-bit lane left by 16 bits), right_to_left (lane 2k + 1
//   into lane 2k), left_to_right (lane 2k into lane 2k + 1), odd_lanes(a, b)
//   (the even lanes of a, the odd lanes of b), dup_even, dup_odd (lane 2k,
//   or 2k + 1, into both lanes of pair k) and alternate(even, odd).

// --- packers ---------------------------------------------------------------------

struct Quant {
    VF shift, scale, offset, lo, hi;
};

VL_INLINE Quant quant(const Quantiser &q) {
    return {set1(q.shift), set1(q.scale), set1(q.offset), set1(static_cast<float>(q.lo)),
            set1(static_cast<float>(q.hi))};
}

// ((v + shift)·scale + offset) + 0.5, truncated and clamped as
// truncate_clamped does: max_ps() gives lo for NaN and for anything not
// above lo, min_ps() gives hi for anything not below hi.
VL_INLINE VI quantise(VF v, const Quant &q) {
    const VF x = add(add(mul(add(v, q.shift), q.scale), q.offset), set1(0.5f));
    return cvtt(min_ps(max_ps(x, q.lo), q.hi));
}

struct Encoder {
    VF kr, kg, kb, minus_a, b, c, d;
    Quant luma, chroma;
    VI black;  // uint16 input
    VF scale;
};

VL_INLINE Encoder encoder(const ConvertOptions &options) {
    const V210Encoding e = v210_encoding(options);
    const CodeRange &input = kBits16.pick(options.input_narrow_range);
    return {set1(e.matrix.kr),
            set1(e.matrix.kg),
            set1(e.matrix.kb),
            set1(-e.matrix.a),
            set1(e.matrix.b),
            set1(e.matrix.c),
            set1(e.matrix.d),
            quant(e.luma),
            quant(e.chroma),
            set1(input.black),
            set1(static_cast<float>(input.scale()))};
}

// (v − black) / scale of uint16 samples, as Normaliser does.
VL_INLINE VF normalise(VI v, const Encoder &e) { return div(to_float(sub_i32(v, e.black)), e.scale); }

// The sample pairs (chroma | luma << 16, yuv10_lanes.h) of the pixels.
VL_INLINE VI encode(VF r, VF g, VF b, const Encoder &e) {
    const VF half = set1(0.5f);
    const VF y = add(add(mul(e.kr, r), mul(e.kg, g)), mul(e.kb, b));
    const VF cb = add(sub(mul(e.minus_a, r), mul(e.b, g)), mul(half, b));
    const VF cr = sub(sub(mul(half, r), mul(e.c, g)), mul(e.d, b));
    // A pair's chroma is the mean of its pixels' colour differences, left
    // plus right: its Cb in the left pixel's lane, its Cr in the right
    // one's, where the sample stream wants them.
    const VF pair = odd_lanes(add(cb, right_to_left(cb)), add(left_to_right(cr), cr));
    return or_i32(quantise(mul(pair, half), e.chroma), shl16(quantise(y, e.luma)));
}

// --- decoders --------------------------------------------------------------------

struct Dequant {
    VI offset;
    VF scale;
};

VL_INLINE Dequant dequant(const Dequantiser<float> &d) { return {set1(d.offset), set1(d.scale)}; }

// (code − offset) / scale, as Dequantiser does.
VL_INLINE VF dequantise(VI code, const Dequant &d) { return div(to_float(sub_i32(code, d.offset)), d.scale); }

struct Decoder {
    Dequant luma, chroma;
    VF h_e, f_g;  // by the lanes of the chroma samples: Cb, Cr, Cb, ...
};

VL_INLINE Decoder decoder(const ConvertOptions &options) {
    const V210Decoding d = v210_decoding(options);
    const StoredInverse &m = d.inverse;
    return {dequant(d.luma), dequant(d.chroma), alternate(m.h, m.e), alternate(m.f, m.g)};
}

struct RgbLanes {
    VF r, g, b;
};

// The RGB of the pixels from their luma codes and the chroma samples that go
// with them (yuv10_lanes.h), as to_rgb does.
VL_INLINE RgbLanes decode(VI luma, VI chroma, const Decoder &d) {
    const VF y = dequantise(luma, d.luma);
    const VF c = dequantise(chroma, d.chroma);
    const VF he = mul(c, d.h_e);  // h·Cb, e·Cr of each pair
    const VF fg = mul(c, d.f_g);  // f·Cb, g·Cr
    return {add(dup_odd(he), y), sub(sub(y, dup_even(fg)), dup_odd(fg)), add(dup_even(he), y)};
}

struct Uint16Out {
    VF first, second, offset;
};

VL_INLINE Uint16Out uint16_out(const ConvertOptions &options) {
    const V210Uint16 u(options.output_narrow_range);
    return {set1(u.first), set1(u.second), set1(u.offset)};
}

// (x·first)·second + offset truncated to 32-bit lanes. The values are
// finite and within the 32-bit range (x comes from 10-bit codes), so an
// unsigned saturation to 16 bits after this limits them to 0..65535 exactly
// as limit_uint16 does.
VL_INLINE VI to_uint16(VF x, const Uint16Out &o) { return cvtt(add(mul(mul(x, o.first), o.second), o.offset)); }
