# SPDX-License-Identifier: BSD-3-Clause
"""The product's solar zenith and azimuth against a second method, the
NOAA solar calculator's formulas (after Meeus, Astronomical Algorithms)
written out here; lazy in blocks and bit for bit the eager ones; absent
without longitude or time.  And the synthetic passes are in daylight, as
the mission's ascending passes near local noon were."""
import numpy as np
import pytest

xr = pytest.importorskip("xarray")
pytest.importorskip("pyorbital")

import czcs.synthetic as syn  # noqa: E402
import czcs.xarray as cx  # noqa: E402

# The two methods' zenith angles differ by up to 0.018 degree over
# 1978-1987 (400000 random times and places; pyorbital's almanac formulas
# leave out the aberration and nutation the NOAA ones have); the product's
# float32 adds at most 1e-5 degree.
BOUND_DEGREES = 0.02


def noaa_sun(time, lon, lat):
    """(zenith, azimuth) in degrees, geometric, from the NOAA solar
    calculator's formulas: time datetime64 broadcast against lon, lat."""
    d = (time - np.datetime64("2000-01-01T12:00:00", "ns")) / np.timedelta64(1, "D")
    T = d / 36525.0                                       # Julian centuries from J2000.0
    r = np.deg2rad
    L0 = (280.46646 + T * (36000.76983 + 0.0003032 * T)) % 360.0
    M = 357.52911 + T * (35999.05029 - 0.0001537 * T)
    e = 0.016708634 - T * (0.000042037 + 0.0000001267 * T)
    C = (np.sin(r(M)) * (1.914602 - T * (0.004817 + 0.000014 * T))
         + np.sin(r(2 * M)) * (0.019993 - 0.000101 * T) + np.sin(r(3 * M)) * 0.000289)
    omega = 125.04 - 1934.136 * T
    lam = L0 + C - 0.00569 - 0.00478 * np.sin(r(omega))   # apparent longitude
    eps0 = 23.0 + (26.0 + (21.448 - T * (46.815 + T * (0.00059 - T * 0.001813))) / 60.0) / 60.0
    eps = eps0 + 0.00256 * np.cos(r(omega))
    decl = np.arcsin(np.sin(r(eps)) * np.sin(r(lam)))
    y = np.tan(r(eps) / 2.0) ** 2
    eot = 4.0 * np.rad2deg(y * np.sin(2 * r(L0)) - 2 * e * np.sin(r(M))
                           + 4 * e * y * np.sin(r(M)) * np.cos(2 * r(L0))
                           - 0.5 * y * y * np.sin(4 * r(L0)) - 1.25 * e * e * np.sin(2 * r(M)))
    minutes = (d - np.floor(d - 0.5) - 0.5) * 1440.0       # UT minutes of the day
    hour_angle = r((minutes + eot + 4.0 * lon) / 4.0 - 180.0)
    phi = r(lat)
    cz = np.sin(phi) * np.sin(decl) + np.cos(phi) * np.cos(decl) * np.cos(hour_angle)
    zenith = np.rad2deg(np.arccos(np.clip(cz, -1.0, 1.0)))
    azimuth = (np.rad2deg(np.arctan2(np.sin(hour_angle), np.cos(hour_angle) * np.sin(phi)
                                     - np.tan(decl) * np.cos(phi))) + 180.0) % 360.0
    return zenith, azimuth


@pytest.mark.parametrize("start, lat0, lon0", [
    ("1978-12-21T16:10:00", -40.0, -60.0),      # southern summer, near the solstice
    ("1980-06-21T03:00:00", 60.0, 150.0),       # northern summer, high latitude
    ("1983-03-20T23:59:50", 0.0, 179.5),        # equinox, across midnight and the antimeridian
    ("1986-09-23T10:30:00", -75.0, 10.0),       # polar night's edge: zenith near 90
])
def test_the_solar_angles_agree_with_the_noaa_formulas(start, lat0, lon0):
    out = cx.process(syn.scene(lines=200, tilt=0.0, lat0=lat0, lon0=lon0, start=start))
    zen, azi = out.solar_zenith_angle.values, out.solar_azimuth_angle.values
    assert zen.dtype == azi.dtype == np.float32
    assert out.solar_zenith_angle.attrs["standard_name"] == "solar_zenith_angle"
    assert out.solar_azimuth_angle.attrs["standard_name"] == "solar_azimuth_angle"
    assert out.solar_zenith_angle.dims == ("scan_line", "pixel")
    want_zen, want_azi = noaa_sun(out.time.values[:, None], out.longitude.values.astype(float),
                                  out.latitude.values.astype(float))
    assert np.abs(zen - want_zen).max() <= BOUND_DEGREES
    # An error d in the Sun's direction moves its azimuth by d / sin(zenith).
    turn = (azi - want_azi + 180.0) % 360.0 - 180.0
    assert (np.abs(turn) * np.sin(np.deg2rad(want_zen))).max() <= BOUND_DEGREES
    assert ((azi >= 0) & (azi < 360)).all()


def test_lazy_solar_angles_are_blocks_of_the_eager_ones_with_nan_where_inputs_are_missing():
    ds = syn.scene(lines=21, lat0=-10.0, lon0=40.0)
    ds["longitude"][3, 7] = np.nan
    ds["time"][5] = np.datetime64("NaT", "ns")
    eager = cx.process(ds)
    lazy = cx.process(ds.chunk({"scan_line": 4}))
    for k in ("solar_zenith_angle", "solar_azimuth_angle"):
        assert lazy[k].data.chunks == ((4,) * 5 + (1,), (1968,))
        got, want = lazy[k].values, eager[k].values
        assert got.view(np.uint32).tobytes() == want.view(np.uint32).tobytes(), k
        missing = np.zeros(want.shape, bool)
        missing[3, 7] = missing[5] = True
        assert (np.isnan(want) == missing).all(), k


@pytest.mark.parametrize("drop", ["longitude", "time"])
def test_no_solar_angles_without_longitude_or_time(drop):
    out = cx.process(syn.scene(lines=3).drop_vars(drop))
    assert not {"solar_zenith_angle", "solar_azimuth_angle"} & set(out.variables)


@pytest.mark.parametrize("k", range(12))
def test_the_synthetic_passes_are_in_daylight_near_noon(k):
    """The command's scenes: the Sun below 70 degrees from the zenith at the
    middle pixel of the middle line, and the ascending node crossed near
    local noon (mean solar time)."""
    tilt, orbit, lat0, lon0 = syn._scene_parameters(k)
    lines = 970
    out = cx.process(syn.scene(lines=lines, tilt=tilt, orbit=orbit, lat0=lat0, lon0=lon0,
                               attitude="steady"))
    assert out.solar_zenith_angle.values[lines // 2, 984] < 70.0
    node_time, node_lon = syn.ascending_node(orbit, lat0, lon0)
    hours = (node_time - node_time.astype("datetime64[D]")) / np.timedelta64(1, "h")
    local = (hours + node_lon / 15.0) % 24.0
    assert abs(local - syn.NODE_LOCAL_HOURS) < 1e-6
    # The first line is the node's time plus the way to lat0 along the orbit.
    t0 = out.time.values[0]
    assert t0 > node_time if lat0 > 0 else t0 <= node_time
