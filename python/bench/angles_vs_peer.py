# SPDX-License-Identifier: BSD-3-Clause
"""A scene's viewing angles on one thread: czcs.scan_angles against
pyorbital.orbital.get_observer_look on the same pixels, side by side.

    PYTHONPATH=build/default/python /usr/bin/python3 python/bench/angles_vs_peer.py \
        [--lines L] [--tilt T] [--repeat R]

The scene: L scan lines (default 970) of a northbound pass from latitude 30,
one line every czcs.synthetic.LINE_SECONDS along the orbit of the peer
comparison (python/tests/peer_comparison.py, whose functions make the
pixels): each pixel's ground point from the ray trace of the scan mirror
at tilt T (default +20) onto the sphere, the satellite at the line's
sub-satellite point and the orbit's altitude.  Timed, in turn, R times
(default 9), medians:
  wandering  czcs.scan_angles(latitudes, tilt, roll, pitch, yaw), threads=1,
             with the attitude of czcs.synthetic.line_attitude (changing
             every line, as on real passes)
  steady     the same with czcs.synthetic.MEAN_ATTITUDE on every line
  peer       get_observer_look(satellite lon, lat, alt, time, pixel lon,
             lat, 0), the satellite given for every pixel (as the peer
             comparison calls it)
  peer, broadcast  the same with the satellite given once a line,
             broadcast over its pixels (the peer's cheapest call)
and prints the times and peer / czcs (goal for the wandering attitude: at
least 1.6).  The ground points ignore the attitude: the time of neither
computation depends on where the pixels lie.
"""

import argparse
import os
import statistics
import sys
import time

import numpy as np

import czcs
import czcs.synthetic as syn

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import peer_comparison as peer  # noqa: E402


def pixels(lines, tilt, lat0=30.0):
    """Pixel latitudes and longitudes (lines, 1968) and the satellite's
    longitude and latitude (lines, 1), degrees, of lines along the orbit."""
    u0 = np.arcsin(np.sin(lat0 * peer.DEG) / np.sin(peer.INCLINATION))
    u = u0 + syn.LINE_ANGLE * np.arange(lines)
    lat_s = np.arcsin(np.sin(peer.INCLINATION) * np.sin(u)) / peer.DEG
    lat, lon, lon_s = [], [], []
    for ls in lat_s:
        la, lo, _, _, los, hit = peer.line(ls, tilt)
        assert hit.all()
        lat.append(la)
        lon.append(lo)
        lon_s.append(los)
    return np.array(lat), np.array(lon), np.array(lon_s)[:, None], lat_s[:, None]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--lines", type=int, default=970)
    p.add_argument("--tilt", type=float, default=20.0)
    p.add_argument("--repeat", type=int, default=9)
    a = p.parse_args()
    from pyorbital.orbital import get_observer_look

    lat, lon, lon_s, lat_s = pixels(a.lines, a.tilt)
    lat32 = lat.astype(np.float32)
    alt_s = np.full_like(lat_s, (peer.RADRAT - 1.0) * peer.EARTH_RADIUS_KM)
    ground = np.zeros_like(lat)
    full = [np.ascontiguousarray(np.broadcast_to(x, lat.shape)) for x in (lon_s, lat_s, alt_s)]
    tilt = np.full(a.lines, a.tilt, np.float32)
    wandering = syn.line_attitude(a.lines)
    steady = syn.line_attitude(a.lines, kind="steady")
    runs = {
        "wandering": lambda: czcs.scan_angles(lat32, tilt, *wandering, threads=1),
        "steady": lambda: czcs.scan_angles(lat32, tilt, *steady, threads=1),
        "peer": lambda: get_observer_look(*full, peer.TIME, lon, lat, ground),
        "peer, broadcast": lambda: get_observer_look(lon_s, lat_s, alt_s, peer.TIME, lon, lat,
                                                     ground),
    }
    # The same pixels seen alike (a check that the comparison is of like with like).
    senz, _ = runs["steady"]()
    _, el = runs["peer"]()
    assert np.nanmax(np.abs(senz - (90.0 - el))) < 0.5
    times = {k: [] for k in runs}
    for f in runs.values():
        f()
    for _ in range(a.repeat):
        for k, f in runs.items():
            t = time.perf_counter()
            f()
            times[k].append(time.perf_counter() - t)
    med = {k: statistics.median(v) for k, v in times.items()}
    spread = {k: (max(v) - min(v)) / med[k] for k, v in times.items()}
    print(f"{a.lines} lines x {czcs.PIXELS_PER_LINE} pixels, tilt {a.tilt:+.0f}, one thread; "
          f"medians of {a.repeat} runs in turn; czcs {czcs.__version__}")
    print("| attitude | czcs.scan_angles | get_observer_look (broadcast) "
          "| peer / czcs (broadcast) | goal |")
    print("|---|---|---|---|---|")
    b = "peer, broadcast"
    for k, goal in (("wandering", "at least 1.6"), ("steady", "")):
        print(f"| {k} | {med[k] * 1e3:.0f} ms | {med['peer'] * 1e3:.0f} ms "
              f"({med[b] * 1e3:.0f} ms) | {med['peer'] / med[k]:.2f} ({med[b] / med[k]:.2f}) "
              f"| {goal} |")
    print("spread (max - min) / median: " +
          ", ".join(f"{k} {v:.0%}" for k, v in spread.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
