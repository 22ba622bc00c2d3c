# SPDX-License-Identifier: BSD-3-Clause
"""The numpy interface against the C routines of the compiled library.

The C routines are called through ctypes on the shared library
(CZCS_C_LIBRARY), so that the reference is the library itself, not a copy
of its arithmetic in Python.  Results are compared bit for bit.
"""
import ctypes
import os
import threading

import numpy as np
import pytest

import czcs

N = czcs.PIXELS_PER_LINE
lib = ctypes.CDLL(os.environ["CZCS_C_LIBRARY"])
f32p = np.ctypeslib.ndpointer(np.float32, flags="C_CONTIGUOUS")
i16p = np.ctypeslib.ndpointer(np.int16, flags="C_CONTIGUOUS")
byref = ctypes.byref
c_f, c_d, c_i = ctypes.c_float, ctypes.c_double, ctypes.c_int32


def bits(a):
    a = np.asarray(a)
    return a.view({4: np.uint32, 8: np.uint64}[a.dtype.itemsize])


def same_bits(a, b):
    """The same bits, any NaN matching any NaN: which NaN an operation
    returns (sign, payload) is not part of the library's contract."""
    a, b = np.asarray(a), np.asarray(b)
    np.testing.assert_array_equal(np.isnan(a), np.isnan(b))
    keep = ~np.isnan(a)
    np.testing.assert_array_equal(bits(a[keep]), bits(b[keep]))


def c_gain(slp1, table16, igain=-1):
    g = c_i(igain)
    lib.gain_(byref(c_f(slp1)), np.ascontiguousarray(table16, np.float32).ctypes.data_as(ctypes.c_void_p), byref(g))
    return g.value


def c_czsuba(radeg, radrat, tilt, xnu, pitch, roll, yaw):
    out = [c_d(), c_d(), c_d()]
    lib.czsuba_(byref(c_d(radeg)), byref(c_d(radrat)), byref(c_f(tilt)), byref(c_d(xnu)),
                byref(c_f(pitch)), byref(c_f(roll)), byref(c_f(yaw)), *map(byref, out))
    return [o.value for o in out]


def c_subsat(xlat, tilt, xnu, pitch=0.0, roll=0.0, yaw=0.0):
    y, xl = c_d(), c_d(-7.0)
    lib.subsat_(byref(c_d(czcs.DEFAULT_PI)), byref(c_d(czcs.DEFAULT_RADEG)), byref(c_f(xlat)),
                byref(c_f(0)), byref(c_d(czcs.ORBIT_PLANE_ANGLE)), byref(c_d(czcs.RADIUS_RATIO)),
                byref(c_f(tilt)), byref(c_d(xnu)), byref(c_f(pitch)), byref(c_f(roll)),
                byref(c_f(yaw)), byref(y), byref(xl))
    return y.value


lib.satang_.argtypes = [ctypes.POINTER(c_d), ctypes.POINTER(c_d)] + [ctypes.POINTER(c_f)] * 4 + [f32p] * 4


def c_satang(xlat, tilt, roll=0.0, pitch=0.0, yaw=0.0, pi=czcs.DEFAULT_PI):
    x = np.ascontiguousarray(xlat, np.float32)
    senz, sena = np.empty(N, np.float32), np.empty(N, np.float32)
    lib.satang_(byref(c_d(pi)), byref(c_d(czcs.DEFAULT_RADEG)), byref(c_f(tilt)), byref(c_f(roll)),
                byref(c_f(pitch)), byref(c_f(yaw)), x, x, senz, sena)
    return senz, sena


def latitudes(lines, lat0=30.0):
    i = np.arange(N)
    return (lat0 + 0.0075 * np.arange(lines)[:, None] + 1.3e-3 * (i - 983)[None, :]).astype(np.float64)


# --- gain identification ----------------------------------------------------

def test_identify_gain_matches_gain_():
    slopes = np.array([0.04452, 0.02968, 0.5, 0.0, -0.01, 0.04, 1e6, np.nan, np.inf], np.float32)
    table = czcs.builtin_slope_table()  # [band, gain]
    assert table[0, 0] == np.float32(0.04452) and table[3, 3] == np.float32(0.00535)
    got = czcs.identify_gain(slopes)
    ref = [c_gain(float(s), table.T.reshape(16)) for s in slopes]
    assert list(got) == [r if r != -1 else 0 for r in ref] == [1, 3, 1, 4, 4, 2, 0, 0, 0]
    assert czcs.identify_gain(0.5) == 1
    other = np.zeros((4, 4))
    other[0] = [0.25, 0.75, 2, 3]
    assert czcs.identify_gain(0.5, other) == 1  # the tie goes to the lower gain
    other[0] = [3, 0.75, 0.25, 2]
    assert czcs.identify_gain([[0.5]], other).tolist() == [[2]]


# --- calibration --------------------------------------------------------------

def test_calibration_matches_czcscal_in_a_fresh_process():
    # czcscal_ keeps process-wide state: compare in a child process that
    # makes its first call there.
    import subprocess, sys, textwrap
    code = textwrap.dedent(f"""
        import ctypes, numpy as np, czcs
        lib = ctypes.CDLL({os.environ['CZCS_C_LIBRARY']!r})
        rng = np.random.default_rng(5)
        counts = rng.integers(-32768, 32768, size=(N := 1968, 5), dtype=np.int16)
        cal = czcs.Calibrator(7000)
        gain = 0
        iorb, ig = ctypes.c_int32(7000), ctypes.c_int32(0)
        for slp1 in (0.02968, 0.02968, 0.04452, 1e6):
            slp = np.array([slp1, 0, 0, 0, 0.0171], np.float32)
            ofs = np.array([0, 0, 0, 0, -3.7], np.float32)
            rad, gain = cal.calibrate(counts, slp, ofs, gain)
            ref = np.empty((N, 5), np.float32)
            for p in range(N):
                lib.czcscal_(ctypes.byref(iorb), slp.ctypes.data_as(ctypes.c_void_p),
                             ofs.ctypes.data_as(ctypes.c_void_p),
                             counts[p].ctypes.data_as(ctypes.c_void_p), ctypes.byref(ig),
                             ref[p].ctypes.data_as(ctypes.c_void_p))
            assert gain == ig.value, (gain, ig.value)
            assert (rad.view(np.uint32) == ref.view(np.uint32)).all()
        print("ok")
    """)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ)
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr


def test_calibrator_errors_and_clamp():
    with pytest.raises(ValueError, match=r"orbit number 0 is outside the valid range 1 to 39000"):
        czcs.Calibrator(0)
    with pytest.raises(TypeError, match="orbit"):
        czcs.Calibrator(1.5)
    c = czcs.Calibrator(50000)
    assert c.orbit == 39000
    assert c.decay_factors.dtype == np.float32
    slp, ofs = [0.04452, 0, 0, 0, 0.5], [0, 0, 0, 0, 1]
    with pytest.raises(ValueError, match=r"gain setting 7 is outside the valid range 1 to 4"):
        c.calibrate(np.zeros(5, np.int16), [1e6, 0, 0, 0, 0.5], ofs, gain=7)
    rad, g = c.calibrate([100, 100, 100, 100, 100], slp, ofs)
    assert g == 1 and rad[4] == 51.0 and rad.dtype == np.float32


@pytest.mark.parametrize("bad, exc, text", [
    (np.array([1, 2, 3, 4, 40000]), ValueError, r"counts: value 40000 at index \(4,\) does not fit int16"),
    (np.array([[0, 0, 0, 0, 0], [0, -40000, 0, 0, 0]]), ValueError, r"value -40000 at index \(1, 1\)"),
    (np.zeros(5, np.float32), TypeError, "counts: expected integer counts"),
    (np.array(["1", "2", "3", "4", "5"]), TypeError, "counts"),
    (np.zeros(4, np.int16), ValueError, r"counts: expected shape \(\.\.\., 5\)"),
])
def test_counts_are_checked(bad, exc, text):
    with pytest.raises(exc, match=text):
        czcs.Calibrator(1).calibrate(bad, [0.04452, 0, 0, 0, 1], [0] * 5)


def test_scene_calibration_threads_and_per_pixel():
    lines = 9
    rng = np.random.default_rng(1)
    counts = rng.integers(0, 256, size=(lines, N, 5)).astype(np.int64)  # any integer dtype
    slp = np.tile(np.array([0.03598, 0, 0, 0, 0.0148]), (lines, 1))
    slp[4:, 0] = 0.02113
    slp[6, 0] = np.nan  # no winner: the gain carries on
    ofs = np.tile(np.array([0, 0, 0, 0, 1.2]), (lines, 1))
    results = []
    for threads in (1, 2, 3, 0):
        rad, gains = czcs.Calibrator(9000).calibrate_scene(counts, slp, ofs, 0, threads=threads)
        results.append((rad, gains))
    for rad, gains in results[1:]:
        same_bits(rad, results[0][0])
        assert (gains == results[0][1]).all()
    assert results[0][1].tolist() == [2, 2, 2, 2, 4, 4, 4, 4, 4]
    # Line by line on one calibrator: the same.
    c, g = czcs.Calibrator(9000), 0
    for l in range(lines):
        r, g = c.calibrate(counts[l], slp[l], ofs[l], g)
        same_bits(r, results[0][0][l])


# --- geometry -----------------------------------------------------------------

def test_line_of_sight_matches_czsuba_and_broadcasts():
    xnu = np.linspace(-39.36, 39.36, 41)
    tilts = np.array([[20.0], [0.0], [-20.0]], np.float32)
    rpsi, rths, rth = czcs.line_of_sight(xnu, tilt=tilts, roll=-0.5, pitch=0.5, yaw=0.25)
    assert rpsi.shape == (3, 41) and rpsi.dtype == np.float64
    for i, t in enumerate(tilts[:, 0]):
        for j, x in enumerate(xnu):
            ref = c_czsuba(czcs.DEFAULT_RADEG, czcs.RADIUS_RATIO, float(t), float(x), 0.5, -0.5, 0.25)
            same_bits(np.array([rpsi[i, j], rths[i, j], rth[i, j]]), np.array(ref))
    # A float64 tilt is rounded to float32 as a C assignment rounds it.
    a = czcs.line_of_sight(10.0, tilt=0.1)
    b = czcs.line_of_sight(10.0, tilt=np.float32(0.1))
    same_bits(np.array(a), np.array(b))


def test_subsatellite_latitude_matches_subsat_():
    lats = np.array([30.0, -45.0, 85.0, 0.0])
    for tilt in (20.0, 0.0, -20.0):
        got = czcs.subsatellite_latitude(lats, tilt)
        same_bits(got, np.array([c_subsat(float(np.float32(l)), tilt, czcs.REFERENCE_SCAN_ANGLE) for l in lats]))


def test_scan_angles_match_satang_for_a_scene_and_any_thread_count():
    lines = 12
    xlat = latitudes(lines)
    tilt = np.repeat(np.array([20.0, 0.0, -20.0], np.float32), 4)
    roll = np.where(np.arange(lines) % 4 == 3, 0.1, 0.0)  # the attitude changes now and then
    ref = [c_satang(xlat[l], float(tilt[l]), float(np.float32(roll[l]))) for l in range(lines)]
    for threads in (1, 2, 5, 0):
        senz, sena = czcs.scan_angles(xlat, tilt, roll=roll, threads=threads)
        assert senz.shape == (lines, N) and senz.dtype == np.float32
        for l in range(lines):
            same_bits(senz[l], ref[l][0])
            same_bits(sena[l], ref[l][1])
    one_z, one_a = czcs.scan_angles(xlat[0].astype(np.float32), 20.0)
    same_bits(one_z, ref[0][0])
    assert czcs.scan_angles(np.full(N, 30.0))[1][983] == 180.0


def test_scan_angles_out_arrays_and_errors():
    xlat = latitudes(2)
    senz, sena = np.empty((2, N), np.float32), np.empty((2, N), np.float32)
    rz, ra = czcs.scan_angles(xlat, 20.0, out=(senz, sena))
    assert rz is senz and ra is sena
    with pytest.raises(ValueError, match=r"out\[0\]: the array is read-only"):
        ro = np.empty((2, N), np.float32)
        ro.flags.writeable = False
        czcs.scan_angles(xlat, out=(ro, sena))
    with pytest.raises(ValueError, match=r"out\[1\]: expected a C-contiguous array"):
        czcs.scan_angles(xlat, out=(senz, np.empty((N, 2), np.float32).T))
    with pytest.raises(TypeError, match=r"out\[0\]: expected dtype float32, got float64"):
        czcs.scan_angles(xlat, out=(np.empty((2, N)), sena))
    with pytest.raises(ValueError, match=r"xlat: expected shape \(1968,\) or \(lines, 1968\)"):
        czcs.scan_angles(np.zeros(100))
    with pytest.raises(TypeError, match="xlat: expected real numbers"):
        czcs.scan_angles(np.zeros(N, np.complex64))
    with pytest.raises(TypeError, match="tilt: expected real numbers"):
        czcs.scan_angles(xlat, tilt="20")
    with pytest.raises(TypeError, match="xlat: expected real numbers"):
        czcs.scan_angles(np.array([None] * N))
    with pytest.raises(ValueError, match=r"roll: expected a scalar or shape \(2,\)"):
        czcs.scan_angles(xlat, roll=[0.1, 0.2, 0.3])
    with pytest.raises(ValueError, match="do not broadcast"):
        czcs.line_of_sight(np.zeros(3), tilt=np.zeros(4))


def test_work_runs_without_the_gil():
    # Two threads of Python calling the library at once finish with the
    # same bits as one (the GIL is released while the library works).
    xlat = latitudes(40)
    ref = czcs.scan_angles(xlat, 20.0)
    out = [None, None]

    def run(k):
        out[k] = czcs.scan_angles(xlat, 20.0)

    ts = [threading.Thread(target=run, args=(k,)) for k in range(2)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    for o in out:
        same_bits(o[0], ref[0])
        same_bits(o[1], ref[1])
