# SPDX-License-Identifier: BSD-3-Clause
"""Where a synthetic pass lies: its first line's sub-satellite point at the
latitude and longitude asked for, the sub-satellite points of its lines on
one great circle of the orbit's inclination, one line's angle apart and
northbound, and the ascending node where the spherical triangle from the
first point puts it.  At zero tilt and attitude the pixel of scan angle 0
(the 984th) looks straight down: its position is the sub-satellite point."""
import numpy as np
import pytest

import czcs.synthetic as syn

NADIR = 983
LINES = 400


def unit(lat, lon):
    la, lo = np.deg2rad(np.asarray(lat, np.float64)), np.deg2rad(np.asarray(lon, np.float64))
    return np.stack([np.cos(la) * np.cos(lo), np.cos(la) * np.sin(lo), np.sin(la)], axis=-1)


def angle(a, b):
    return np.arctan2(np.linalg.norm(np.cross(a, b), axis=-1), np.sum(a * b, axis=-1))


@pytest.mark.parametrize("lat0, lon0", [(30.0, 0.0), (-40.0, 170.0), (0.0, -60.0),
                                        (75.0, -179.5), (-75.0, 120.0), (12.5, 179.99)])
def test_a_pass_starts_where_asked_on_its_orbit(lat0, lon0):
    assert syn.scan_angles_deg()[NADIR] == 0.0
    lat, lon = syn.swath(LINES, tilt=0.0, lat0=lat0, lon0=lon0)
    p = unit(lat[:, NADIR], lon[:, NADIR])
    # The first line where asked: a line on is 0.0072 degrees along the track.
    assert angle(p[0], unit(lat0, lon0)) < np.deg2rad(1e-5)
    # One great circle, the orbit's plane ORBIT_PLANE_ANGLE from the polar
    # axis and retrograde (its pole, by the motion, INCLINATION from north).
    n = np.cross(p[0], p[-1])
    n /= np.linalg.norm(n)
    assert np.abs(p @ n).max() < 1e-6
    assert np.rad2deg(np.arccos(n[2])) == pytest.approx(syn.INCLINATION, abs=1e-4)
    steps = angle(p[1:], p[:-1])
    assert steps == pytest.approx(np.full(LINES - 1, syn.LINE_ANGLE), rel=2e-3)
    assert angle(p[0], p[-1]) == pytest.approx((LINES - 1) * syn.LINE_ANGLE, rel=1e-6)
    assert (np.diff(lat[:, NADIR]) > 0).all()
    # The ascending node: where the circle crosses the equator northbound,
    # the first point u0 further along it, sin(lat0) = sin(i) sin(u0).
    node = np.cross([0.0, 0.0, 1.0], n)
    node /= np.linalg.norm(node)
    u0 = np.arctan2(np.cross(node, p[0]) @ n, node @ p[0])
    want = np.arcsin(np.sin(np.deg2rad(lat0)) / np.sin(np.deg2rad(syn.INCLINATION)))
    assert u0 == pytest.approx(want, abs=1e-6)
    if lat0 == 0.0:
        assert np.rad2deg(np.arctan2(node[1], node[0])) == pytest.approx(lon0, abs=1e-5)
