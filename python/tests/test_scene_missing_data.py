# SPDX-License-Identifier: BSD-3-Clause
"""Missing data through czcs.xarray.process: NaN (as a NetCDF reader
decodes a fill value), the same NaN in Dask chunks, and Dask chunks that
are masked arrays with a valid number under the mask.  Each case masks one
input; what depends on it must be NaN (never the number under the mask),
and everything else keeps the bits of the scene with nothing missing.

The expected NaN follow from what each output reads: a count its own band
of its own pixel; the band-1 slope bands 1 to 4 of its line (and the line's
gain, then 0); band 5's slope and offset band 5 of the line; a latitude the
azimuth of its pixel, the reference pixel 974's every azimuth of its line
but the near-nadir pixel's; the tilt both angles of its line; an attitude
angle both angles of a tilted line and nothing of an untilted one (whose
view does not depend on the attitude).  The other slopes and offsets are
never read."""
import numpy as np
import pytest

xr = pytest.importorskip("xarray")
da = pytest.importorskip("dask.array")

import czcs
import czcs.synthetic as syn
import czcs.xarray as cx

from scene_reference import reference

N = czcs.PIXELS_PER_LINE
LINES = 8
TILTED, UNTILTED = 1, 6            # lines 0-3 tilted, 4-7 untilted
REF = czcs.geometry._czcs.reference_pixel - 1
NADIR = 983                        # pixel 984 of an untilted line looks straight down


def clean_scene():
    ds = syn.scene(lines=LINES, tilt=-20.0, orbit=21000, gains=[2] * 4 + [4] * 4, seed=5)
    ds["tilt"][4:] = 0.0
    return ds


def whole_line(line):
    return (line, slice(None))


# name: (variable, index masked, number left under the mask, what turns NaN)
# The number under the mask is a valid value that would change the result.
CASES = {
    "a count": ("counts", (2, 50, 3), 900, {"radiance": (2, 50, 3)}),
    "the band-1 slope": ("slope", (2, 0), 0.02113, {"radiance": (2, slice(None), slice(0, 4)),
                                                    "gain": (2,)}),
    "the band-1 slope of a gain-4 line": ("slope", (5, 0), 0.04452,
                                          {"radiance": (5, slice(None), slice(0, 4)),
                                           "gain": (5,)}),
    "a band-3 slope (never read)": ("slope", (3, 2), 0.5, {}),
    "the band-5 slope": ("slope", (4, 4), 0.5, {"radiance": (4, slice(None), 4)}),
    "a band-1 offset (never read)": ("intercept", (1, 0), 7.0, {}),
    "the band-5 offset": ("intercept", (6, 4), 7.0, {"radiance": (6, slice(None), 4)}),
    "a latitude": ("latitude", (0, 10), 10.0, {"sensor_azimuth_angle": (0, 10)}),
    "the reference latitude of a tilted line": ("latitude", (TILTED, REF), 10.0,
                                                {"sensor_azimuth_angle": whole_line(TILTED)}),
    "the reference latitude of an untilted line": (
        "latitude", (UNTILTED, REF), 10.0,
        {"sensor_azimuth_angle": (UNTILTED, np.arange(N) != NADIR)}),
    "the tilt of a tilted line": ("tilt", (TILTED,), 5.0,
                                  {"sensor_zenith_angle": whole_line(TILTED),
                                   "sensor_azimuth_angle": whole_line(TILTED)}),
    "the tilt of an untilted line": ("tilt", (UNTILTED,), 5.0,
                                     {"sensor_zenith_angle": whole_line(UNTILTED),
                                      "sensor_azimuth_angle": whole_line(UNTILTED)}),
    **{f"the {a} of a tilted line": (a, (TILTED,), 2.0,
                                     {"sensor_zenith_angle": whole_line(TILTED),
                                      "sensor_azimuth_angle": whole_line(TILTED)})
       for a in ("roll", "pitch", "yaw")},
    **{f"the {a} of an untilted line": (a, (UNTILTED,), 2.0, {})
       for a in ("roll", "pitch", "yaw")},
}


def with_missing(ds, name, index, under, backing):
    """ds with ds[name][index] missing, as the backing carries it."""
    out = ds.copy(deep=True)
    v = ds[name]
    if backing == "dask, masked chunks":
        data = v.values.copy()
        data[index] = under
        mask = np.zeros(data.shape, bool)
        mask[index] = True
        arrays = {k: da.from_array(np.ma.MaskedArray(out[k].values, mask=False), chunks=3)
                  for k in cx.LAYOUT}
        arrays[name] = da.from_array(np.ma.MaskedArray(data, mask=mask), chunks=3)
        for k, a in arrays.items():
            out[k] = (ds[k].dims, a)
        return out
    data = v.values.astype(np.float64 if name == "counts" else v.dtype)
    data[index] = np.nan
    out[name] = (v.dims, data)
    return out if backing == "numpy" else out.chunk({"scan_line": 3})


def expected(ref, nan):
    want = {k: v.copy() for k, v in ref.items()}
    for k, index in nan.items():
        want[k][index] = 0 if k == "gain" else np.nan
    return want


def assert_same_bits(got, want, what):
    assert type(got) is np.ndarray, f"{what}: {type(got).__name__}, not a plain array"
    assert got.dtype == want.dtype and got.shape == want.shape, what
    if got.dtype.kind == "f":
        np.testing.assert_array_equal(np.isnan(got), np.isnan(want), err_msg=what)
        keep = ~np.isnan(want)
        got, want = got[keep], want[keep]
    assert (got.view(np.uint8) == want.view(np.uint8)).all(), what


@pytest.fixture(scope="module")
def clean():
    ds = clean_scene()
    ref = reference(ds)
    # The cases' premises: gains 2 then 4, no NaN anywhere, line 6's
    # near-nadir pixel looks straight down, and no pixel of a tilted line does.
    assert ref["gain"].tolist() == [2] * 4 + [4] * 4
    assert not any(np.isnan(v).any() for v in ref.values() if v.dtype.kind == "f")
    assert ref["sensor_zenith_angle"][UNTILTED, NADIR] == 0
    assert ref["sensor_zenith_angle"][TILTED].min() > 10
    return ds, ref


@pytest.mark.parametrize("backing", ["numpy", "dask", "dask, masked chunks"])
@pytest.mark.parametrize("case", list(CASES))
def test_missing_input_gives_nan_where_it_is_read_and_bits_elsewhere(clean, case, backing):
    ds, ref = clean
    name, index, under, nan = CASES[case]
    out = cx.process(with_missing(ds, name, index, under, backing)).compute()
    want = expected(ref, nan)
    for k, v in want.items():
        assert_same_bits(out[k].values, v, f"{case}, {backing}: {k}")


def test_a_count_decoded_to_float_is_taken_as_the_whole_number_it_is(clean):
    # The least and greatest int16 are whole numbers that fit: a reader's
    # float decoding of them must give the bits of the integers.
    ds, _ = clean
    counts = ds.counts.values.copy()
    counts[0, 0, 4], counts[0, 1, 4] = -32768, 32767
    ints = ds.assign(counts=(ds.counts.dims, counts))
    floats = ds.assign(counts=(ds.counts.dims, counts.astype(np.float64)))
    want = cx.process(ints).radiance.values
    for src in (floats, floats.chunk({"scan_line": 3})):
        assert_same_bits(cx.process(src).radiance.values, want, "float counts")


@pytest.mark.parametrize("value", [0.5, -32768.5, 32768.0, -32769.0])
def test_float_counts_that_are_not_int16_whole_numbers_are_refused(clean, value):
    ds, _ = clean
    counts = ds.counts.values.astype(np.float64)
    counts[3, 7, 1] = value
    with pytest.raises(ValueError, match="counts: float values that are not whole numbers"):
        cx.process(ds.assign(counts=(ds.counts.dims, counts)))
