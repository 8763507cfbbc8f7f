"""The conversion functions' results as Python holds them: ordinary numpy
arrays that own their data, small or frame-sized (large results take their
memory from blocks the module maps and reuses), every byte of each result
written by its own call even in memory an earlier result used, and the
caller's choice of numpy allocator left as it was."""

import pickle

import numpy as np
import pytest
import vidlane
from test_convert_arguments import PACKED_INPUT, PACKERS, rgb_input

try:
    from numpy._core.multiarray import get_handler_name
except ImportError:  # numpy 1.x
    from numpy.core.multiarray import get_handler_name

# Large enough that most results are frame-sized blocks of several MiB; a
# width that is no multiple of any format's group, so every packer writes a
# partly filled last group and every line's padding.
W, H = 2050, 1080
FORMAT_PACKER = {
    "v210": "rgb_float_to_yuv10",
    "2vuy": "rgb_float_to_yuv8",
    "RGB10": "rgb_float_to_rgb10",
    "RGB12": "rgb_float_to_rgb12",
}


def arrays(result):
    return list(result.values()) if isinstance(result, dict) else [result]


def inputs(name, seed):
    if name in PACKERS:
        return rgb_input(PACKERS[name], W, H, seed)
    return getattr(vidlane, FORMAT_PACKER[PACKED_INPUT[name][0]])(rgb_input(np.float32, W, H, seed), W, H)


@pytest.fixture(params=list(PACKERS) + list(PACKED_INPUT))
def converter(request):
    """A converter's name and the function, called on this size."""
    name = request.param
    function = getattr(vidlane, name)
    if PACKED_INPUT.get(name, ("",))[0] == "v210" and not name.startswith("unpack"):
        # the packer's lines, not a captured frame's 48-pixel rows
        return name, lambda frame, w, h: function(frame, w, h, row_bytes=(w + 5) // 6 * 16)
    return name, function


def test_results_are_ordinary_arrays_owning_their_data(converter):
    name, function = converter
    handler_before = get_handler_name()
    for a in arrays(function(inputs(name, 1), W, H)):
        assert type(a) is np.ndarray
        assert a.base is None and a.flags.owndata
        assert a.flags.c_contiguous and a.flags.aligned and a.flags.writeable
        a[...] = 0  # every byte belongs to the caller
    assert get_handler_name() == handler_before


def test_each_result_is_written_whole_in_memory_an_earlier_result_used(converter):
    name, function = converter
    expected = [a.copy() for a in arrays(function(inputs(name, 2), W, H))]
    for _ in range(2):
        earlier = function(inputs(name, 3), W, H)  # other values in the memory the next call may reuse
        del earlier
        got = arrays(function(inputs(name, 2), W, H))
        for a, e in zip(got, expected):
            np.testing.assert_array_equal(a, e)


def decode_v210(packed):
    return vidlane.yuv10_to_rgb_float(packed, W, H, row_bytes=(W + 5) // 6 * 16)


def test_a_view_keeps_a_large_result_alive():
    rgb = rgb_input(np.float32, W, H, 4)
    decoded = decode_v210(vidlane.rgb_float_to_yuv10(rgb, W, H))
    view, expected = decoded[::7], decoded[::7].copy()
    del decoded
    for _ in range(3):  # later results must not land in the viewed memory
        decode_v210(vidlane.rgb_float_to_yuv10(rgb_input(np.float32, W, H, 5), W, H))
    np.testing.assert_array_equal(view, expected)


def test_large_results_resize_copy_and_pickle_as_any_array():
    decoded = decode_v210(vidlane.rgb_float_to_yuv10(rgb_input(np.float32, W, H, 6), W, H))
    expected = decoded.copy()
    assert decoded.nbytes >= 1 << 20
    np.testing.assert_array_equal(pickle.loads(pickle.dumps(decoded)), expected)

    decoded.resize((H * 2, W, 3), refcheck=False)  # grows in place or moves, keeping the values
    np.testing.assert_array_equal(decoded[:H], expected)
    decoded[H:] = 1.0
    decoded.resize((10, W, 3), refcheck=False)
    np.testing.assert_array_equal(decoded, expected[:10])
