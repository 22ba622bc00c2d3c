# SPDX-License-Identifier: BSD-3-Clause
"""The Python interface as a user meets it: the gain carried by a
Calibrator, messages that explain, missing data, scalars, the version,
pickling, the type stub, and the README's example run as written."""
import os
import pickle
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import czcs
import czcs.synthetic as syn

N = czcs.PIXELS_PER_LINE


def bits(a):
    a = np.asarray(a)
    return a.view({4: np.uint32, 8: np.uint64}[a.dtype.itemsize])


def test_two_scenes_and_lines_through_one_calibrator_are_one_czcscal_sequence():
    # czcscal_'s state is process-wide: the reference runs in a child
    # process whose first call is made there.  Scene 2 starts with the
    # band-1 slope that scene 1 ended with (no identification: the gain
    # variable carries gain 4), then a line alone, then a line whose slope
    # identifies no gain (1e6: the carried gain is used).
    code = textwrap.dedent(f"""
        import ctypes, numpy as np, czcs, czcs.synthetic as syn
        lib = ctypes.CDLL({os.environ['CZCS_C_LIBRARY']!r})
        counts = syn.counts(6, seed=3)
        slp, ofs = syn.calibration_lines(6, [2, 2, 4, 4, 4, 1])
        slp[5, 0] = 1e6
        cal = czcs.Calibrator(21000)
        r1, g1 = cal.calibrate_scene(counts[:3], slp[:3], ofs[:3])
        r2, g2 = cal.calibrate_scene(counts[3:5], slp[3:5], ofs[3:5], threads=2)
        r3, g3 = cal.calibrate(counts[5], slp[5], ofs[5])
        got = np.concatenate([r1, r2, r3[None]])
        iorb, ig = ctypes.c_int32(21000), ctypes.c_int32(0)
        ref = np.empty_like(got)
        used = []
        p = lambda a: a.ctypes.data_as(ctypes.c_void_p)
        for l in range(6):
            s, o = np.ascontiguousarray(slp[l]), np.ascontiguousarray(ofs[l])
            for i in range({N}):
                lib.czcscal_(ctypes.byref(iorb), p(s), p(o), p(counts[l, i]), ctypes.byref(ig),
                             p(ref[l, i]))
            used.append(ig.value)
        assert list(g1) + list(g2) + [g3] == used == [2, 2, 4, 4, 4, 4], (g1, g2, g3, used)
        assert cal.gain == ig.value
        assert (got.view(np.uint32) == ref.view(np.uint32)).all()
        print("ok")
    """)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ)
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr


def test_an_explicit_gain_is_the_gain_variable_going_in():
    counts = syn.counts(1)[0]
    slp, ofs = syn.calibration_lines(1, [2])
    cal = czcs.Calibrator(12000)
    _, g = cal.calibrate(counts, slp[0], ofs[0])
    assert g == 2
    # Same slope, another valid gain in the variable: that gain is used.
    r3, g = cal.calibrate(counts, slp[0], ofs[0], gain=3)
    ref3, _ = czcs.Calibrator(12000).calibrate(counts, [0.02968, *slp[0, 1:]], ofs[0])
    assert g == 3 and cal.gain == 3
    assert (bits(r3[:, :4]) == bits(ref3[:, :4])).all()


@pytest.mark.parametrize("first_slope, explicit, pattern", [
    # The slope did not change: the gain passed in is used, and it is 0.
    (0.03598, 0, r"gain setting 0 is outside the valid range 1 to 4: the band-1 slope "
                 r"0\.0359800011 equals that of the last gain identification.*passed in \(0\)"
                 r".*gain=None"),
    # The slope identifies no gain.
    (None, 9, r"gain setting 9 .*slope 1000000 identifies no gain.*passed in \(9\)"),
])
def test_a_refused_gain_says_why_and_changes_nothing(first_slope, explicit, pattern):
    counts = np.zeros((3, 5), np.int16)
    cal = czcs.Calibrator(12000)
    if first_slope is not None:
        cal.calibrate(counts, [first_slope, 0, 0, 0, 1], [0] * 5)
        slope = first_slope
    else:
        slope = 1e6
    before = pickle.dumps(cal)
    with pytest.raises(ValueError, match=pattern):
        cal.calibrate(counts, [slope, 0, 0, 0, 1], [0] * 5, gain=explicit)
    assert pickle.dumps(cal) == before
    with pytest.raises(ValueError, match=r"line 0 \(from 0\): .*gain setting 7"):
        czcs.Calibrator(1).calibrate_scene(np.zeros((2, N, 5), np.int16),
                                           [[1e6, 0, 0, 0, 1], [0.04452, 0, 0, 0, 1]],
                                           np.zeros((2, 5)), gain=7)


def test_masked_counts_slopes_and_offsets():
    lines = 4
    counts = syn.counts(lines, seed=1)
    slp, ofs = syn.calibration_lines(lines, [2, 4, 4, 2])
    ref, ref_gains = czcs.Calibrator(9000).calibrate_scene(counts, slp, ofs)

    mc = np.ma.MaskedArray(counts, mask=False)
    mc[0, 7, 2] = np.ma.masked
    mc.data[0, 7, 2] = -32768  # a fill value, which must not enter
    ms = np.ma.MaskedArray(slp, mask=False)
    ms[1, 0] = np.ma.masked    # line 1 has no gain
    ms[2, 4] = np.ma.masked    # band 5 of line 2 has no slope
    ms[3, 1] = np.ma.masked    # never read: changes nothing
    mo = np.ma.MaskedArray(ofs, mask=False)
    mo[3, 4] = np.ma.masked
    cal = czcs.Calibrator(9000)
    rad, gains = cal.calibrate_scene(mc, ms, mo)
    assert isinstance(rad, np.ma.MaskedArray) and isinstance(gains, np.ma.MaskedArray)
    expect_nan = np.zeros(rad.shape, bool)
    expect_nan[0, 7, 2] = True
    expect_nan[1, :, :4] = True
    expect_nan[2, :, 4] = True
    expect_nan[3, :, 4] = True
    np.testing.assert_array_equal(np.isnan(rad.data), expect_nan)
    np.testing.assert_array_equal(rad.mask, expect_nan)
    keep = ~expect_nan
    assert (bits(rad.data[keep]) == bits(ref[keep])).all()
    # Line 1 took no part in the gain rule: line 2's slope (gain 4) differs
    # from line 0's, so it was identified, as without line 1.
    assert gains.tolist() == [2, None, 4, 2] and cal.gain == 2
    # One line alone, band-1 slope masked: no gain, state untouched.
    c1 = czcs.Calibrator(9000)
    r, g = c1.calibrate(counts[0], ms[1], ofs[1])
    assert np.isnan(r.data[:, :4]).all() and not np.isnan(r.data[:, 4]).any()
    assert g == 0 and c1.gain == 0 and np.isnan(c1.band1_slope)


def test_masked_latitudes_touch_what_depends_on_them():
    xlat = syn.latitudes(2, tilt=0.0)
    ref_z, ref_a = czcs.scan_angles(xlat, 0.0)
    m = np.ma.MaskedArray(xlat, mask=False)
    m[0, 10] = np.ma.masked        # one pixel: its azimuth
    m[1, 973] = np.ma.masked       # the reference pixel: every azimuth of line 1
    m.data[0, 10] = m.data[1, 973] = 1e20
    z, a = czcs.scan_angles(m, 0.0)
    assert isinstance(a, np.ma.MaskedArray)
    assert (bits(z.data) == bits(ref_z)).all()   # zeniths depend on no latitude
    nan = np.isnan(a.data)
    assert nan[0].tolist() == [i == 10 for i in range(N)]
    # Line 1: all but the untilted nadir pixel 984, whose azimuth (180) is set
    # by the near-nadir rule alone.
    assert nan[1].tolist() == [i != 983 for i in range(N)] and a.data[1, 983] == 180.0
    keep = ~nan
    assert (bits(a.data[keep]) == bits(ref_a[keep])).all()
    # Element-wise functions: a masked input masks that element.
    x = np.ma.MaskedArray([10.0, 20.0], mask=[False, True])
    rpsi, rths, rth = czcs.line_of_sight(x, tilt=20.0)
    assert rths.mask.tolist() == [False, True] and np.isnan(rths.data[1])
    assert rths[0] == czcs.line_of_sight(10.0, tilt=20.0)[1]
    y = czcs.subsatellite_latitude(np.ma.MaskedArray([30.0, 40.0], mask=[True, False]), 20.0)
    assert y.mask.tolist() == [True, False] and y[1] == czcs.subsatellite_latitude(40.0, 20.0)


def test_scalars_give_numpy_scalars_everywhere():
    g = czcs.identify_gain(0.03)
    assert isinstance(g, np.int32) and g == 3
    assert isinstance(czcs.identify_gain([0.03]), np.ndarray)
    for v in czcs.line_of_sight(10.0, tilt=20.0):
        assert isinstance(v, np.float64)
    assert isinstance(czcs.subsatellite_latitude(30.0, 20.0), np.float64)
    assert czcs.line_of_sight([10.0])[0].shape == (1,)


def test_threads_and_counts_are_refused_with_a_reason():
    xlat = np.full(N, 30.0)
    with pytest.raises(ValueError, match="threads: expected a non-negative integer"):
        czcs.scan_angles(xlat, threads=-1)
    with pytest.raises(TypeError, match="threads"):
        czcs.scan_angles(xlat, threads=1.5)
    with pytest.raises(ValueError, match="threads"):
        czcs.Calibrator(1).calibrate_scene(np.zeros((1, N, 5), np.int16), np.zeros((1, 5)),
                                           np.zeros((1, 5)), threads=-2)
    with pytest.raises(TypeError, match=re.escape("counts.astype(np.int16)")):
        czcs.Calibrator(1).calibrate(np.zeros((2, 5)), np.zeros(5), np.zeros(5))


def test_version_is_the_project_version():
    assert czcs.__version__ == os.environ["CZCS_PROJECT_VERSION"]
    assert re.fullmatch(r"\d+\.\d+\.\d+", czcs.__version__)


def test_a_pickled_calibrator_computes_the_same_bits():
    counts = syn.counts(2, seed=4)
    slp, ofs = syn.calibration_lines(2, [3, 3])
    slp[:, 0] = -0.0  # the remembered slope keeps its bits (nearest gain: 4)
    a = czcs.Calibrator(30000)
    a.calibrate_scene(counts[:1], slp[:1], ofs[:1])
    b = pickle.loads(pickle.dumps(a))
    assert repr(a) == repr(b) and bits(b.band1_slope) == bits(np.float32(-0.0))
    # Same slope and an explicit gain 2: neither re-identifies, both use 2.
    ra, ga = a.calibrate_scene(counts[1:], slp[1:], ofs[1:], gain=2)
    rb, gb = b.calibrate_scene(counts[1:], slp[1:], ofs[1:], gain=2)
    assert ga.tolist() == gb.tolist() == [2]
    assert (bits(ra) == bits(rb)).all()


def test_the_type_stub_names_what_the_compiled_core_has():
    import czcs._czcs as core
    stub = open(os.path.join(os.path.dirname(czcs.__file__), "_czcs.pyi")).read()
    names = set(re.findall(r"^(?:def|class) (\w+)|^(\w+):", stub, re.M))
    names = {a or b for a, b in names}
    public = {n for n in dir(core) if not n.startswith("_")} | {"__version__"}
    assert names == public
    assert os.path.exists(os.path.join(os.path.dirname(czcs.__file__), "py.typed"))


@pytest.mark.parametrize("module", ["czcs.calibration", "czcs.geometry", "czcs.xarray"])
def test_the_docstring_examples_run(module):
    import doctest
    import importlib
    if module == "czcs.xarray":
        pytest.importorskip("xarray")
    result = doctest.testmod(importlib.import_module(module))
    assert result.attempted > 0 and result.failed == 0


SOURCE_DIR = os.environ.get("CZCS_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def page_blocks(page, language):
    text = open(os.path.join(SOURCE_DIR, page)).read()
    return re.findall(rf"^```{language}\n(.*?)^```", text, re.M | re.S)


# The README and every page of the documentation that has Python examples.
PAGES_WITH_PYTHON = ["README.md"] + [
    os.path.join("docs", name) for name in sorted(os.listdir(os.path.join(SOURCE_DIR, "docs")))
    if name.endswith(".md") and page_blocks(os.path.join("docs", name), "python")]


def test_the_readme_and_the_guide_have_python_examples():
    assert page_blocks("README.md", "python"), "the README has Python examples"
    assert len(PAGES_WITH_PYTHON) > 1, "the pages of docs/ have Python examples"


@pytest.mark.parametrize("page", PAGES_WITH_PYTHON)
def test_the_python_examples_of_every_page_run_as_written(page, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    for code in page_blocks(page, "python"):
        exec(compile(code, page, "exec"), {"__name__": "docs"})
