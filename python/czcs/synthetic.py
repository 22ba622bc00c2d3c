# SPDX-License-Identifier: BSD-3-Clause
"""Synthetic CZCS scenes in the library's scene layout, for trying things out.

    python3 -m czcs.synthetic DIR --scenes N [--lines L] [--seed S]

writes DIR/scene_000.nc ... : northbound passes whose pixel latitudes follow
from each line's sub-satellite latitude and every pixel's line of sight on
a sphere (as the example program lays them out), with tilts +20, 0 and -20
in turn across scenes, a small attitude, calibration slopes of gains that
change within some scenes, and orbits across the mission.  Each file is
written whole or not at all (a temporary name, then a rename).

The functions latitudes() and counts() give the same data as numpy arrays.
"""

import argparse
import os
import sys

import numpy as np

from .calibration import builtin_slope_table
from .geometry import ORBIT_PLANE_ANGLE, PIXELS_PER_LINE, line_of_sight

__all__ = ["scan_angles_deg", "latitudes", "counts", "calibration_lines", "scene", "write_scene",
           "main"]

# Band-1 slopes of the four gains (the built-in table), and slopes and
# offsets of the other bands as they come with the data.
_BAND1 = [0.04452, 0.03598, 0.02968, 0.02113]


def scan_angles_deg():
    """The scan angle of each pixel, degrees: float32(ip) * 0.04f - 39.36f."""
    ip = np.arange(1, PIXELS_PER_LINE + 1, dtype=np.float32)
    return (ip * np.float32(0.04) - np.float32(39.36)).astype(np.float64)


def latitudes(lines, tilt=20.0, lat0=30.0, step=0.0075, roll=0.0, pitch=0.0, yaw=0.0):
    """(lines, 1968) float32 pixel latitudes, degrees, of a northbound pass.

    Line l has its sub-satellite point at latitude lat0 + step * l; pixel
    latitudes follow on a sphere from sin(lat) = sin(lat_s) cos(rth) +
    cos(lat_s) sin(rth) cos(rpsi - delta), with delta the track angle of an
    orbit plane 9.28 degrees from the polar axis.
    """
    rad = np.pi / 180.0
    rpsi, _, rth = line_of_sight(scan_angles_deg(), tilt=tilt, roll=roll, pitch=pitch, yaw=yaw)
    lat_s = (lat0 + step * np.arange(lines))[:, None] * rad
    delta = np.arcsin(np.sin(ORBIT_PLANE_ANGLE * rad) / np.cos(lat_s))
    s = np.sin(lat_s) * np.cos(rth) + np.cos(lat_s) * np.sin(rth) * np.cos(rpsi - delta)
    return (np.arcsin(s) / rad).astype(np.float32)


def counts(lines, seed=0, gains=2):
    """(lines, 1968, 5) int16 raw counts: brighter toward the edges, with texture.

    gains: the gain of the scene or of each line; bands 1 to 4 are scaled so
    that the same scene gives the same radiances whatever the gain."""
    rng = np.random.default_rng(seed)
    x = (np.arange(PIXELS_PER_LINE) + 1 - 984) / 984.0
    limb = 1.0 + 0.35 * x * x
    base = np.array([95, 80, 70, 40, 120])
    i = np.arange(PIXELS_PER_LINE)[None, :, None]
    l = np.arange(lines)[:, None, None]
    v = base * limb[None, :, None] + 6.0 * np.sin(0.013 * i + np.arange(5) + l)
    v = v + rng.normal(0.0, 1.5, size=v.shape)
    table = builtin_slope_table()            # [band, gain]
    g = np.broadcast_to(np.asarray(gains), (lines,)) - 1
    scale = np.ones((lines, 1, 5))
    scale[:, 0, :4] = (table[:, 1][None, :] / table[:, g].T)
    return np.rint(v * scale).astype(np.int16)


def calibration_lines(lines, gains):
    """(lines, 5) slopes and offsets for the given gain of each line."""
    slp = np.tile(np.array([0.0, 0.02493, 0.02015, 0.00897, 0.0148], np.float32), (lines, 1))
    slp[:, 0] = np.asarray(_BAND1, np.float32)[np.asarray(gains) - 1]
    ofs = np.tile(np.array([0, 0, 0, 0, 1.2], np.float32), (lines, 1))
    return slp, ofs


def scene(lines=970, tilt=20.0, orbit=12000, gains=2, lat0=30.0, attitude=(0.12, -0.08, 0.03),
          seed=0):
    """An xarray.Dataset in the scene layout (see czcs.xarray).

    gains: one gain for the scene or one per line."""
    import xarray as xr

    roll, pitch, yaw = attitude
    g = np.broadcast_to(np.asarray(gains), (lines,))
    slp, ofs = calibration_lines(lines, g)
    lat = latitudes(lines, tilt, lat0, roll=roll, pitch=pitch, yaw=yaw)
    per_line = lambda v: ("scan_line", np.full(lines, v, np.float32))
    return xr.Dataset(
        {
            "counts": (("scan_line", "pixel", "band"), counts(lines, seed, g)),
            "slope": (("scan_line", "band"), slp),
            "intercept": (("scan_line", "band"), ofs),
            "tilt": per_line(tilt), "roll": per_line(roll), "pitch": per_line(pitch),
            "yaw": per_line(yaw),
            "latitude": (("scan_line", "pixel"), lat),
        },
        coords={"band": np.arange(1, 6, dtype=np.int32)},
        attrs={"orbit": np.int32(orbit), "title": "synthetic CZCS scene"},
    )


def write_scene(ds, path):
    """Writes ds to path as NetCDF, whole or not at all."""
    tmp = f"{path}.tmp-{os.getpid()}"
    try:
        ds.to_netcdf(tmp)
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)


def _scene_parameters(k):
    """Tilt, orbit, gains and latitude of the k-th synthetic scene."""
    tilt = (20.0, 0.0, -20.0)[k % 3]
    orbit = 1000 + (k * 7919) % 38000
    lat0 = -40.0 + (k * 17) % 80
    return tilt, orbit, lat0


def main(argv=None):
    p = argparse.ArgumentParser(prog="python3 -m czcs.synthetic",
                                description="Write synthetic CZCS scene files (NetCDF).")
    p.add_argument("dir", help="folder to write scene_NNN.nc into (made if missing)")
    p.add_argument("--scenes", type=int, default=3, help="number of scenes (default 3)")
    p.add_argument("--lines", type=int, default=970, help="scan lines a scene (default 970)")
    p.add_argument("--seed", type=int, default=0, help="seed of the counts' noise")
    a = p.parse_args(argv)
    if a.scenes < 0 or a.lines < 1:
        p.error("--scenes must be 0 or more and --lines 1 or more")
    os.makedirs(a.dir, exist_ok=True)
    for k in range(a.scenes):
        tilt, orbit, lat0 = _scene_parameters(k)
        # Every other scene changes gain two thirds of the way through.
        gains = np.full(a.lines, 2)
        if k % 2:
            gains[2 * a.lines // 3:] = 4
        ds = scene(a.lines, tilt, orbit, gains, lat0, seed=a.seed + k)
        path = os.path.join(a.dir, f"scene_{k:03d}.nc")
        write_scene(ds, path)
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
