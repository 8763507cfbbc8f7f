"""A plain numpy model of the 22 conversion functions, written independently of
the C++ kernels: whole-frame array operations in float32 (float64 where the
formats decode in double precision), in the same order of operations, so its
results must equal the module's bit for bit.

It is also what a user would write without the module; bench/ times it.
"""

import numpy as np

f32 = np.float32

# Forward coefficients (Kr, Kg, Kb, a, b, c, d) and stored inverse (e, f, g, h).
MATRICES = {
    0: ((0.299, 0.587, 0.114, 0.1687, 0.3313, 0.4187, 0.0813), (1.402, 0.344136, 0.714136, 1.772)),
    1: ((0.2126, 0.7152, 0.0722, 0.1146, 0.3854, 0.4542, 0.0458), (1.5748, 0.1873, 0.4681, 1.8556)),
    2: ((0.2627, 0.678, 0.0593, 0.1396, 0.3604, 0.4598, 0.0402), (1.4746, 0.16455, 0.57135, 1.8814)),
}

# (black, white, chroma neutral, chroma scale) by bits and narrow range.
RANGES = {
    (8, True): (16, 235, 128, 224),
    (8, False): (0, 255, 128, 255),
    (10, True): (64, 940, 512, 896),
    (10, False): (0, 1023, 512, 1023),
    (12, True): (256, 3760, 0, 0),
    (12, False): (0, 4095, 0, 0),
    (16, True): (4096, 60160, 0, 0),
    (16, False): (0, 65535, 0, 0),
}


def quiet(function):
    """Infinities and NaN in float inputs are expected: no numpy warnings."""

    def wrapper(*args, **kwargs):
        with np.errstate(invalid="ignore", over="ignore"):
            return function(*args, **kwargs)

    wrapper.__name__ = function.__name__
    return wrapper


def coefficients(matrix):
    value = int(matrix)
    return MATRICES[value if value in (0, 2) else 1]


def scale_of(bits, narrow):
    black, white, _, _ = RANGES[bits, narrow]
    return white - black


def normalise(rgb, narrow=None):
    """Integer samples to float32 by the input range; float samples unchanged."""
    if rgb.dtype == np.float32:
        return rgb
    bits = 8 if rgb.dtype == np.uint8 else 16
    black = RANGES[bits, narrow][0]
    return (rgb.astype(np.int32) - black).astype(np.float32) / f32(scale_of(bits, narrow))


def trunc_clip(q, lo, hi):
    """Truncate toward zero, then clip; NaN gives lo."""
    with np.errstate(invalid="ignore"):
        codes = np.clip(np.trunc(q), lo, hi)
    return np.where(np.isnan(q), lo, codes).astype(np.int64)


def forward(rgb, matrix):
    (kr, kg, kb, a, b, c, d), _ = coefficients(matrix)
    r, g, bl = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    y = (f32(kr) * r + f32(kg) * g) + f32(kb) * bl
    cb = (-f32(a) * r - f32(b) * g) + f32(0.5) * bl
    cr = (f32(0.5) * r - f32(c) * g) - f32(d) * bl
    return y, cb, cr


def quantise_luma(y, bits, narrow, lo, hi):
    black = RANGES[bits, narrow][0]
    return trunc_clip(y * f32(scale_of(bits, narrow)) + f32(black) + f32(0.5), lo, hi)


def quantise_chroma(c, bits, narrow, lo, hi):
    black, _, neutral, cscale = RANGES[bits, narrow]
    if narrow:
        q = (c + f32(0.5)) * f32(cscale) + f32(black) + f32(0.5)
    else:
        q = c * f32(cscale) + f32(neutral) + f32(0.5)
    return trunc_clip(q, lo, hi)


def encode_422(rgb, matrix, input_narrow, bits, narrow, luma_limits, chroma_limits, group):
    """Y codes per pixel and pair-mean chroma codes, the width padded with fill
    pixels to a multiple of `group`. Returns (y, cb, cr) as int64 arrays."""
    h, w, _ = rgb.shape
    y, cb, cr = forward(normalise(rgb, input_narrow), matrix)
    yq = quantise_luma(y, bits, narrow, *luma_limits)
    padded = -(-w // group) * group
    fill = RANGES[bits, narrow][0]
    yq = np.pad(yq, ((0, 0), (0, padded - w)), constant_values=fill)
    cb = np.pad(cb, ((0, 0), (0, padded - w)))
    cr = np.pad(cr, ((0, 0), (0, padded - w)))
    cbq = quantise_chroma((cb[:, 0::2] + cb[:, 1::2]) * f32(0.5), bits, narrow, *chroma_limits)
    crq = quantise_chroma((cr[:, 0::2] + cr[:, 1::2]) * f32(0.5), bits, narrow, *chroma_limits)
    return yq, cbq, crq


def lines(frame, height, row, need):
    """The first `need` bytes of each of `height` rows `row` bytes apart."""
    return np.asarray(frame, dtype=np.uint8)[: height * row].reshape(height, row)[:, :need]


def words_le(byte_lines):
    """(h, 4n) bytes to (h, n) little-endian 32-bit words."""
    h, n = byte_lines.shape[0], byte_lines.shape[1] // 4
    return byte_lines.astype(np.uint32).reshape(h, n, 4) @ np.array([1, 1 << 8, 1 << 16, 1 << 24], dtype=np.uint32)


def bytes_le(words):
    """(h, n) 32-bit words to (h, 4n) bytes, little-endian."""
    h, n = words.shape
    return words.astype("<u4").view(np.uint8).reshape(h, 4 * n)


def to_uint16(x, narrow):
    v = x * float(scale_of(16, narrow)) + float(RANGES[16, narrow][0])
    return np.maximum(np.minimum(v, 65535.0), 0.0).astype(np.uint16)


# --- BGRA and 2vuy -----------------------------------------------------------


def rgb_to_bgra(rgb):
    alpha = np.full(rgb.shape[:2] + (1,), 255, dtype=np.uint8)
    return np.concatenate([rgb[..., ::-1], alpha], axis=2).astype(np.uint8)


@quiet
def rgb_to_yuv8(rgb, matrix=1, input_narrow_range=False, output_narrow_range=True):
    h, w, _ = rgb.shape
    black, white, _, cscale = RANGES[8, output_narrow_range]
    yq, cbq, crq = encode_422(
        rgb, matrix, input_narrow_range, 8, output_narrow_range, (black, white), (black, black + cscale), 2
    )
    pairs = np.stack([cbq, yq[:, 0::2], crq, yq[:, 1::2]], axis=2).reshape(h, 4 * cbq.shape[1])
    return pairs[:, : 2 * w].astype(np.uint8).reshape(-1)


def yuv8_planes(frame, w, h, row):
    """Y, Cb, Cr code per pixel; Cr beyond an odd width's line is 128."""
    data = lines(frame, h, row, 2 * w).astype(np.int64)
    first = 4 * (np.arange(w) // 2)
    cr_at = first + 2
    cr = np.where(cr_at < 2 * w, data[:, np.minimum(cr_at, max(2 * w - 1, 0))], 128)
    return data[:, 1::2], data[:, first], cr


def yuv8_decode(frame, w, h, matrix, narrow, row):
    y, cb, cr = yuv8_planes(frame, w, h, w * 2 if row < 0 else row)
    black, _, neutral, cscale = RANGES[8, narrow]
    y = (y - black) / float(scale_of(8, narrow))
    cb = (cb - neutral) / float(cscale)
    cr = (cr - neutral) / float(cscale)
    (kr, _, kb, *_), _ = coefficients(matrix)
    kg = 1 - kr - kb
    r = (2 - 2 * kr) * cr
    b = (2 - 2 * kb) * cb
    g = -(2 - 2 * kb) * kb / kg * cb - (2 - 2 * kr) * kr / kg * cr
    return np.stack([y + r, y + g, y + b], axis=2)


def yuv8_to_rgb_uint16(frame, w, h, matrix=1, input_narrow_range=True, output_narrow_range=False, row_bytes=-1):
    return to_uint16(yuv8_decode(frame, w, h, matrix, input_narrow_range, row_bytes), output_narrow_range)


def yuv8_to_rgb_float(frame, w, h, matrix=1, input_narrow_range=True, row_bytes=-1):
    return yuv8_decode(frame, w, h, matrix, input_narrow_range, row_bytes).astype(np.float32)


def unpack_2vuy(frame, w, h):
    y, cb, cr = yuv8_planes(frame, w, h, 2 * w)
    return {"y": y.astype(np.uint8), "cb": cb.astype(np.uint8), "cr": cr.astype(np.uint8)}


# --- v210 --------------------------------------------------------------------


def v210_aligned_row(w):
    return (w + 47) // 48 * 128


@quiet
def rgb_to_yuv10(rgb, matrix=1, input_narrow_range=False, output_narrow_range=True):
    h, w, _ = rgb.shape
    groups = -(-w // 6)
    yq, cbq, crq = encode_422(rgb, matrix, input_narrow_range, 10, output_narrow_range, (0, 1023), (0, 1023), 6)
    y = yq.reshape(h, groups, 6)
    cb = cbq.reshape(h, groups, 3)
    cr = crq.reshape(h, groups, 3)
    words = np.stack(
        [
            cb[..., 0] | y[..., 0] << 10 | cr[..., 0] << 20,
            y[..., 1] | cb[..., 1] << 10 | y[..., 2] << 20,
            cr[..., 1] | y[..., 3] << 10 | cb[..., 2] << 20,
            y[..., 4] | cr[..., 2] << 10 | y[..., 5] << 20,
        ],
        axis=2,
    )
    return bytes_le(words.reshape(h, groups * 4)).reshape(-1)


def v210_planes(frame, w, h, row):
    groups = -(-w // 6)
    words = words_le(lines(frame, h, row, groups * 16)).reshape(h, groups, 4)

    def field(word, shift):
        return (words[..., word] >> shift) & 0x3FF

    y = np.stack([field(0, 10), field(1, 0), field(1, 20), field(2, 10), field(3, 0), field(3, 20)], axis=2)
    cb = np.stack([field(0, 0), field(1, 10), field(2, 20)], axis=2)
    cr = np.stack([field(0, 20), field(2, 0), field(3, 10)], axis=2)
    return (
        y.reshape(h, groups * 6)[:, :w],
        np.repeat(cb.reshape(h, groups * 3), 2, axis=1)[:, :w],
        np.repeat(cr.reshape(h, groups * 3), 2, axis=1)[:, :w],
    )


def yuv10_decode(frame, w, h, matrix, narrow, row):
    y, cb, cr = v210_planes(frame, w, h, v210_aligned_row(w) if row < 0 else row)
    black, _, neutral, cscale = RANGES[10, narrow]
    y = (y.astype(np.int32) - black).astype(np.float32) / f32(scale_of(10, narrow))
    cb = (cb.astype(np.int32) - neutral).astype(np.float32) / f32(cscale)
    cr = (cr.astype(np.int32) - neutral).astype(np.float32) / f32(cscale)
    _, (e, f, g, hh) = coefficients(matrix)
    return np.stack([f32(e) * cr + y, (y - f32(f) * cb) - f32(g) * cr, f32(hh) * cb + y], axis=2)


def yuv10_to_rgb_uint16(frame, w, h, matrix=1, input_narrow_range=True, output_narrow_range=False, row_bytes=-1):
    x = yuv10_decode(frame, w, h, matrix, input_narrow_range, row_bytes)
    v = (x * f32(876)) * f32(64) + f32(4096) if output_narrow_range else x * f32(65535)
    return np.maximum(np.minimum(v, f32(65535)), f32(0)).astype(np.uint16)


def yuv10_to_rgb_float(frame, w, h, matrix=1, input_narrow_range=True, row_bytes=-1):
    return yuv10_decode(frame, w, h, matrix, input_narrow_range, row_bytes)


def unpack_v210(frame, w, h):
    """Packed lines when the frame holds exactly height of them, aligned lines otherwise."""
    packed_row = (w + 5) // 6 * 16
    row = packed_row if h > 0 and np.asarray(frame).size == h * packed_row else v210_aligned_row(w)
    y, cb, cr = v210_planes(frame, w, h, row)
    return {"y": y.astype(np.uint16), "cb": cb.astype(np.uint16), "cr": cr.astype(np.uint16)}


# --- R10l and R12L -----------------------------------------------------------


def rgb_codes(rgb, bits, input_narrow, output_narrow):
    if rgb.dtype == np.uint16 and input_narrow == output_narrow:
        return (rgb >> (16 - bits)).astype(np.int64)
    return quantise_luma(normalise(rgb, input_narrow), bits, output_narrow, 0, (1 << bits) - 1)


def decode_codes(codes, bits, input_narrow, output_narrow=None):
    """Codes to uint16 (output_narrow given) or float32, in double precision."""
    if output_narrow is not None and input_narrow == output_narrow:
        return (codes.astype(np.uint32) << (16 - bits)).astype(np.uint16)
    x = (codes.astype(np.int64) - RANGES[bits, input_narrow][0]) / float(scale_of(bits, input_narrow))
    return x.astype(np.float32) if output_narrow is None else to_uint16(x, output_narrow)


@quiet
def rgb_to_rgb10(rgb, input_narrow_range=True, output_narrow_range=True):
    c = rgb_codes(rgb, 10, input_narrow_range, output_narrow_range)
    return bytes_le(c[..., 0] << 22 | c[..., 1] << 12 | c[..., 2] << 2).reshape(-1)


def rgb10_planes(frame, w, h, row):
    words = words_le(lines(frame, h, row, 4 * w))
    return words >> 22, (words >> 12) & 0x3FF, (words >> 2) & 0x3FF


def rgb10_to_uint16(frame, w, h, input_narrow_range=True, output_narrow_range=False, row_bytes=-1):
    codes = np.stack(rgb10_planes(frame, w, h, 4 * w if row_bytes < 0 else row_bytes), axis=2)
    return decode_codes(codes, 10, input_narrow_range, output_narrow_range)


def rgb10_to_float(frame, w, h, input_narrow_range=True, row_bytes=-1):
    codes = np.stack(rgb10_planes(frame, w, h, 4 * w if row_bytes < 0 else row_bytes), axis=2)
    return decode_codes(codes, 10, input_narrow_range)


def unpack_rgb10(frame, w, h):
    r, g, b = rgb10_planes(frame, w, h, 4 * w)
    return {"r": r.astype(np.uint16), "g": g.astype(np.uint16), "b": b.astype(np.uint16)}


def rgb12_row(w):
    return (w + 7) // 8 * 36


BIT_WEIGHTS = (1 << np.arange(12)).astype(np.uint16)


@quiet
def rgb_to_rgb12(rgb, input_narrow_range=False, output_narrow_range=False):
    """Each group's 24 samples written out bit by bit, least significant first."""
    h, w, _ = rgb.shape
    codes = rgb_codes(rgb, 12, input_narrow_range, output_narrow_range).astype(np.uint16)
    groups = -(-w // 8)
    codes = np.pad(codes, ((0, 0), (0, groups * 8 - w), (0, 0))).reshape(h, groups, 24)
    bits = ((codes[..., None] & BIT_WEIGHTS) != 0).reshape(h, groups, 24 * 12)
    return np.packbits(bits, axis=2, bitorder="little").reshape(-1)


def rgb12_planes(frame, w, h, row):
    groups = -(-w // 8)
    data = lines(frame, h, row, groups * 36).reshape(h, groups, 36)
    bits = np.unpackbits(data, axis=2, bitorder="little").reshape(h, groups, 24, 12)
    codes = (bits * BIT_WEIGHTS).sum(axis=3, dtype=np.uint16).reshape(h, groups * 8, 3)[:, :w]
    return codes


def rgb12_to_uint16(frame, w, h, input_narrow_range=False, output_narrow_range=False, row_bytes=-1):
    codes = rgb12_planes(frame, w, h, rgb12_row(w) if row_bytes < 0 else row_bytes)
    return decode_codes(codes, 12, input_narrow_range, output_narrow_range)


def rgb12_to_float(frame, w, h, input_narrow_range=False, row_bytes=-1):
    codes = rgb12_planes(frame, w, h, rgb12_row(w) if row_bytes < 0 else row_bytes)
    return decode_codes(codes, 12, input_narrow_range)


def unpack_rgb12(frame, w, h):
    codes = rgb12_planes(frame, w, h, rgb12_row(w)).astype(np.uint16)
    return {"r": codes[..., 0], "g": codes[..., 1], "b": codes[..., 2]}
