"""The scopes of `vidlane check --out`: their graticules against the published
transfer functions and matrices (colour-science), and the images they draw."""

import json

import colour
import numpy as np
import pytest
import vidlane as vl
from vidlane_tools import images, patterns, scopes
from vidlane_tools import transfer as tf
from vidlane_tools.cli.main import main
from vidlane_tools.frames import CODE_LIMITS

V210 = CODE_LIMITS[vl.PixelFormat.YUV10]
R12L = CODE_LIMITS[vl.PixelFormat.RGB12]


def published_light(signal: float, transfer: str) -> float:
    """Display light of an achromatic signal on the transfer function's reference display, by colour-science."""
    if transfer == "pq":
        return float(colour.models.eotf_ST2084(signal))
    if transfer == "hlg":
        return float(colour.models.eotf_BT2100_HLG(np.array([signal] * 3), L_W=1000)[0])
    return float(colour.models.eotf_BT1886(signal, L_B=0, L_W=100))


@pytest.mark.parametrize("transfer, peak", [("pq", 10000), ("hlg", 1000), ("sdr", 100)])
def test_graticule_light_levels_sit_at_their_signals(transfer, peak):
    marks = scopes.light_graticule(transfer)
    assert [light for light, _ in marks] == [light for light in scopes.GRATICULE_LIGHT if light <= peak]
    for light, signal in marks:
        assert published_light(signal, transfer) == pytest.approx(light, rel=1e-6)
    light, signal = scopes.reference_white(transfer)
    assert light == (100.0 if transfer == "sdr" else 203.0)
    assert published_light(signal, transfer) == pytest.approx(light, rel=1e-6)


@pytest.mark.parametrize(
    "colorspace, weights", [("Rec709", "ITU-R BT.709"), ("Rec2020", "ITU-R BT.2020"), ("Rec601", "ITU-R BT.601")]
)
@pytest.mark.parametrize("level", [1.0, 0.75, 0.58])
def test_vectorscope_targets_are_where_the_bars_fall(colorspace, weights, level):
    for label, cb, cr in scopes.bar_targets(colorspace, level):
        rgb = np.array(dict(scopes.BAR_COLOURS)[label], float) * level
        _, want_cb, want_cr = colour.RGB_to_YCbCr(
            rgb, K=colour.WEIGHTS_YCBCR[weights], in_bits=10, out_bits=10, out_legal=False, out_int=False
        )
        assert (cb, cr) == pytest.approx((want_cb, want_cr), abs=1e-9), label


def describe(transfer="pq", codes=V210, colorspace="Rec2020"):
    return scopes.Description("device 0, v210", "HD1080p50", transfer, colorspace, codes)


BARS = {transfer: patterns.make_pattern("bars", 960, 540, transfer) for transfer in ("pq", "hlg", "sdr")}


def light_of(rgb, transfer):
    return tf.display_light(rgb, transfer).max(axis=2).astype(np.float32)


SCOPES = {
    "waveform": lambda rgb, d: scopes.waveform(rgb, d),
    "vectorscope": lambda rgb, d: scopes.vectorscope(rgb, d),
    "xy": lambda rgb, d: scopes.xy_chart(rgb, d),
    "false_colour": lambda rgb, d: scopes.false_colour(light_of(rgb, d.transfer), d),
}


@pytest.mark.parametrize("name", SCOPES)
@pytest.mark.parametrize(
    "description",
    [describe("pq"), describe("sdr", R12L, "Rec709"), describe("pq", None)],
    ids=["pq v210", "sdr R12L", "pq signal values"],
)
def test_each_scope_draws_the_picture_on_an_image_of_its_size(name, description):
    rgb = BARS[description.transfer]
    image = SCOPES[name](rgb, description)
    width, height = scopes.SIZES[name]
    assert image.shape == (height, width, 3) and image.dtype == np.uint8
    assert len(np.unique(image.reshape(-1, 3), axis=0)) > 50  # text, lines and the picture: not blank
    # what the picture puts on it: a black picture leaves other pixels
    black = SCOPES[name](np.zeros_like(rgb), description)
    assert np.count_nonzero(np.any(image != black, axis=2)) > 100


@pytest.mark.parametrize(
    "draw, raised, message",
    [
        (lambda: scopes.waveform(np.zeros((4, 4)), describe()), ValueError, r"array of RGB, not \(4, 4\)"),
        (lambda: scopes.vectorscope(np.zeros((0, 4, 3)), describe()), ValueError, r"not \(0, 4, 3\)"),
        (lambda: scopes.xy_chart(np.zeros((4, 4, 3), np.uint16), describe()), TypeError, "not uint16"),
        (lambda: scopes.waveform(np.zeros((4, 4, 3)), "pq"), TypeError, "with a Description, not str"),
        (lambda: scopes.false_colour(np.zeros((4, 4, 3)), describe()), ValueError, "light of height × width"),
        (lambda: describe("PQ"), ValueError, "unknown transfer function 'PQ'"),
        (lambda: describe(colorspace="P3"), ValueError, "unknown colour space 'P3'"),
        (lambda: describe(codes=(10, 64, 940)), TypeError, "codes is a CodeLimits or None, not tuple"),
    ],
)
def test_scopes_refuse_what_they_cannot_draw(draw, raised, message):
    with pytest.raises(raised, match=message):
        draw()


def test_samples_that_are_no_numbers_are_left_out():
    rgb = np.full((8, 8, 3), 0.5, np.float32)
    rgb[2, 2] = np.nan  # numpy's warnings (a NaN cast to an integer) fail the test
    for name, draw in SCOPES.items():
        if name != "false_colour":
            assert draw(rgb, describe()).shape[2] == 3


def waveform_rows(image, signals, codes):
    """The rows of the waveform's image where samples of the signals are drawn,
    from the plot's place in the figure and its range of codes."""
    height = image.shape[0]
    left, bottom, width, plot = scopes.WAVEFORM_AXES
    low, high = codes.signal(0), codes.signal((1 << codes.bits) - 1)
    pad = 0.01 * (high - low)
    low, high = low - pad, high + pad
    top = height * (1 - bottom - plot)
    return [top + (1 - (s - low) / (high - low)) * height * plot for s in signals]


def test_the_waveform_draws_every_level_where_its_graticule_says():
    # eight flat bars in turn across the picture, each one level of luma
    levels = np.array([0.0, 0.08, 0.187, 0.3, 0.5, 0.58, 0.75, 1.0], np.float32)
    rgb = np.repeat(np.repeat(levels, 1920 // len(levels))[None, :, None], 1080, axis=0).repeat(3, axis=2)
    image = scopes.waveform(rgb, describe("pq"))
    left, _, width, _ = scopes.WAVEFORM_AXES
    for i, row in enumerate(waveform_rows(image, levels, V210)):
        # the middle of the bar's columns, across the plot
        column = round(image.shape[1] * (left + width * (i + 0.5) / len(levels)))
        lit = np.nonzero(image[:, column, 1] > 150)[0]
        assert lit.size and np.min(np.abs(lit - row)) <= 1.5, (levels[i], row, lit)


def test_false_colour_keeps_a_single_hot_pixel_of_a_large_picture():
    light = np.full((2160, 3840), 100.0, np.float32)
    light[1234, 3001] = 5000.0
    image = scopes.false_colour(light, describe())
    magenta = np.array(scopes.FALSE_COLOUR[-1][1], np.uint8)
    # drawn in the picture (the key's band is at the right)
    picture = image[:, : round(image.shape[1] * sum(scopes.PICTURE_AXES[::2]))]
    assert np.any(np.all(picture == magenta, axis=2))


@pytest.mark.parametrize(
    "light, band",
    [(0.0, 0), (0.999, 0), (1.0, 1), (99.9, 2), (100.0, 3), (193.0, 4), (203.0, 4), (213.0, 4), (214.0, 5), (1e9, 8)],
)
def test_false_colour_bands_hold_their_lower_limit(light, band):
    assert scopes.false_colour_bands(np.array([[light]], np.float32))[0, 0] == band


def test_false_colour_key_names_every_band():
    assert scopes.false_colour_key() == [
        "0 to 1 cd/m²",
        "1 to 10 cd/m²",
        "10 to 100 cd/m²",
        "100 to 192.8 cd/m²",
        "192.8 to 213.2 cd/m², reference white ± 5 %",
        "213.2 to 400 cd/m²",
        "400 to 1000 cd/m²",
        "1000 to 4000 cd/m²",
        "4000 cd/m² and up",
    ]


def test_the_spectral_locus_is_the_cie_1931_observers():
    wavelengths, x, y = scopes.spectral_locus()
    assert wavelengths[0] == 380 and wavelengths[-1] == 700
    green = int(np.argmin(np.abs(wavelengths - 520)))
    assert (x[green], y[green]) == pytest.approx((0.0743, 0.8338), abs=1e-4)  # CIE 15's table at 520 nm


@pytest.mark.parametrize("transfer", ["hlg", "sdr"])
def test_check_out_writes_the_frame_and_labelled_scopes(capsys, tmp_path, transfer):
    status = main(
        ["check", "--virtual-card-signal", "bars", "--hdr", transfer, "--frames", "1", "--json", "--out", str(tmp_path)]
    )
    report = json.loads(capsys.readouterr().out)
    assert status == 0, report["failures"]
    assert sorted(report["images"]) == sorted(
        str(tmp_path / f"{name}.png") for name in ("frame", "waveform", "vectorscope", "xy", "false_colour")
    )
    for name, (width, height) in scopes.SIZES.items():
        assert images.read_image(tmp_path / f"{name}.png").shape == (height, width, 3)
    frame, metadata = images.read_image_with_metadata(tmp_path / "frame.png")
    assert frame.shape == (1080, 1920, 3)
    assert metadata.transfer == transfer
    assert (tmp_path / "frame.png").read_bytes()[24] == 16  # IHDR's bit depth
