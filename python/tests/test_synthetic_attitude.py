# SPDX-License-Identifier: BSD-3-Clause
"""The attitude of the synthetic passes: wandering slowly with a jitter from
line to line (the default, as attitude telemetry gives it), or steady; and
the product of such a pass against the functions taken one line at a time."""
import numpy as np
import pytest

xr = pytest.importorskip("xarray")

import czcs
import czcs.synthetic as syn
import czcs.xarray as cx

N = czcs.PIXELS_PER_LINE


@pytest.mark.parametrize("seed", [0, 5])
def test_the_wandering_attitude_stays_near_its_mean_and_moves_as_documented(seed):
    lines = 4000                                    # 500 s: about a period of the wander
    att = syn.line_attitude(lines, seed)
    assert syn.line_attitude(lines, seed)[0].tobytes() == att[0].tobytes()    # deterministic
    assert syn.line_attitude(lines, seed + 1)[0].tobytes() != att[0].tobytes()
    w, j = syn.WANDER_DEGREES, syn.JITTER_DEGREES
    # The steepest the wander can be: both sinusoids at the shortest period.
    slope = 2 * np.pi * w / syn.WANDER_PERIODS_S[0] * syn.LINE_SECONDS
    for a, mean in zip(att, syn.MEAN_ATTITUDE):
        assert a.dtype == np.float32 and a.shape == (lines,)
        assert np.abs(a - mean).max() <= w + j + 1e-6
        step = np.diff(a.astype(np.float64))
        assert (step != 0).all()
        assert np.abs(step).max() <= 2 * j + slope + 1e-6
        assert np.ptp(a) > 0.1                      # tenths of a degree over minutes
        # The jitter's second difference: variance 6 j^2 / 3 for uniform noise
        # (the wander's curvature is below 1e-7 degree a line).
        assert 1.3 * j < np.std(np.diff(step)) < 1.5 * j


def test_an_attitude_that_rounds_to_one_float_still_changes_every_line(monkeypatch):
    monkeypatch.setattr(syn, "JITTER_DEGREES", 0.0)
    monkeypatch.setattr(syn, "WANDER_DEGREES", 1e-12)
    for a, mean in zip(syn.line_attitude(50), syn.MEAN_ATTITUDE):
        # Every line rounds to the mean; each that would equal the line
        # before is the next float32 up, so the lines alternate.
        m = np.float32(mean)
        assert (a[0::2] == m).all()
        assert (a[1::2] == np.nextafter(m, np.float32(np.inf))).all()


def test_a_steady_scene_is_the_wandering_one_with_the_mean_attitude_held():
    lines, kw = 30, dict(tilt=-20.0, orbit=9000, gains=[2] * 10 + [4] * 20, lat0=12.0,
                         lon0=50.0, seed=3)
    steady, wandering = syn.scene(lines, attitude="steady", **kw), syn.scene(lines, **kw)
    held = syn.scene(lines, attitude=syn.MEAN_ATTITUDE, **kw)
    for k in ("roll", "pitch", "yaw"):
        assert (steady[k].values == held[k].values).all()
        assert steady[k].dtype == np.float32
    for k, mean in zip(("roll", "pitch", "yaw"), syn.MEAN_ATTITUDE):
        assert (steady[k].values == np.float32(mean)).all()
        assert (np.diff(wandering[k].values) != 0).all()
    for k in ("counts", "slope", "intercept", "tilt", "time"):
        assert steady[k].values.tobytes() == wandering[k].values.tobytes(), k
    # The steady pass: the swath of the mean attitude, given as scalars.
    lat, lon = syn.swath(lines, -20.0, 12.0, 50.0, *syn.MEAN_ATTITUDE)
    assert steady.latitude.values.tobytes() == lat.tobytes()
    assert steady.longitude.values.tobytes() == lon.tobytes()
    # The wandering pass: each line the swath of its own attitude.
    att = [wandering[k].values for k in ("roll", "pitch", "yaw")]
    for line in (0, 1, 17, lines - 1):
        lat, lon = syn.swath(lines, -20.0, 12.0, 50.0, *(float(a[line]) for a in att))
        assert wandering.latitude.values[line].tobytes() == lat[line].tobytes(), line
        assert wandering.longitude.values[line].tobytes() == lon[line].tobytes(), line
    assert (wandering.latitude.values != steady.latitude.values).any()


@pytest.mark.parametrize("steady", [False, True])
def test_the_synthetic_command_writes_the_attitude_asked_for(tmp_path, steady):
    flag = ["--steady-attitude"] if steady else []
    assert syn.main([str(tmp_path), "--scenes", "1", "--lines", "6", "--seed", "4", *flag]) == 0
    (path,) = tmp_path.glob("n7_czcs_*_o01000.nc")
    with xr.open_dataset(path) as ds:
        want = syn.line_attitude(6, 4, "steady" if steady else "wandering")
        for k, a in zip(("roll", "pitch", "yaw"), want):
            assert ds[k].values.tobytes() == a.tobytes(), k


def line_by_line(ds):
    """Radiances, gains and angles of a scene from the functions called one
    line at a time, each line's angles after a line of another tilt (so
    that nothing kept from the line before serves it)."""
    cal = czcs.Calibrator(int(ds.attrs["orbit"]))
    lat, tilt, roll, pitch, yaw = (ds[k].values for k in ("latitude", "tilt", "roll", "pitch",
                                                          "yaw"))
    rad, gains, senz, sena = [], [], [], []
    for l in range(lat.shape[0]):
        r, g = cal.calibrate(ds.counts.values[l], ds.slope.values[l], ds.intercept.values[l])
        rad.append(r)
        gains.append(g)
        czcs.scan_angles(lat[l], tilt[l] + np.float32(3.0), roll[l], pitch[l], yaw[l])
        z, a = czcs.scan_angles(lat[l], tilt[l], roll[l], pitch[l], yaw[l])
        senz.append(z)
        sena.append(a)
    return {"radiance": np.array(rad), "gain": np.array(gains, np.int32),
            "sensor_zenith_angle": np.array(senz), "sensor_azimuth_angle": np.array(sena)}


@pytest.mark.parametrize("tilt", [20.0, 0.0, -20.0])
@pytest.mark.parametrize("threads", [1, 3])
def test_the_product_of_a_wandering_pass_is_its_lines_one_by_one(tilt, threads):
    ds = syn.scene(lines=40, tilt=tilt, gains=[2] * 25 + [4] * 15, seed=6)
    want = line_by_line(ds)
    out = cx.process(ds, threads=threads)
    for k, v in want.items():
        got = out[k].values
        assert got.dtype == v.dtype and got.shape == v.shape, k
        assert got.tobytes() == v.tobytes(), k
    assert np.isfinite(out.sensor_zenith_angle.values).all()
