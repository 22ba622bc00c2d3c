# SPDX-License-Identifier: BSD-3-Clause
"""Digests of what the czcs package computes from fixed inputs.

    python3 output_digest.py

prints one line "QUANTITY SHA-256" for each of: the radiances of every
int16 count in every band, at each gain and for orbits across the mission
(its decay breaks included); lines of sight over the scan, tilted and not,
with an attitude; sub-satellite latitudes; the zenith and azimuth of
synthetic passes at each tilt, split over threads; and, when xarray is
there, every output variable of a synthetic scene with a gain change
processed by czcs.xarray.process.  The digests hash the raw bytes of the
results, NaN payloads included, so two builds of the package print the
same lines only if they give the same bits.  Which czcs was imported goes
to stderr.
"""

import hashlib
import importlib.util
import sys

import numpy as np

import czcs
import czcs.synthetic

ORBITS = (1, 4999, 5000, 5001, 6750, 12000, 20000, 38999, 39000, 39001)
TILTS = (20.0, 0.0, -20.0)
ATTITUDE = dict(roll=0.12, pitch=-0.08, yaw=0.03)


def digest(*arrays):
    h = hashlib.sha256()
    for a in arrays:
        a = np.ascontiguousarray(a)
        h.update(str(a.dtype).encode() + str(a.shape).encode())
        h.update(a.tobytes())
    return h.hexdigest()


def calibration():
    # Every int16 value in every band, each band's column rotated so that
    # a pixel's bands do not share a count.
    every = np.arange(-32768, 32768, dtype=np.int32)
    counts = np.stack([np.roll(every, 9973 * b) for b in range(5)], axis=1).astype(np.int16)
    table = czcs.builtin_slope_table()          # [band, gain]
    for orbit in ORBITS:
        cal = czcs.Calibrator(orbit)
        out = [cal.decay_factors]
        for g in range(table.shape[1]):
            slp = np.array([table[0, g], 0, 0, 0, 0.0148], np.float32)
            ofs = np.array([0, 0, 0, 0, 1.2], np.float32)
            rad, gain = cal.calibrate(counts, slp, ofs)
            out += [rad, np.int32(gain)]
        yield f"calibration.orbit{orbit}", digest(*out)


def geometry():
    xnu = np.linspace(-45.0, 45.0, 20001)
    xlat = np.linspace(-80.0, 80.0, 10001)
    for tilt in TILTS:
        yield f"line_of_sight.tilt{tilt:+g}", digest(*czcs.line_of_sight(xnu, tilt, **ATTITUDE))
        yield (f"subsatellite_latitude.tilt{tilt:+g}",
               digest(czcs.subsatellite_latitude(xlat, tilt, **ATTITUDE)))
        lat = czcs.synthetic.latitudes(500, tilt=tilt, lat0=-30.0, **ATTITUDE)
        yield (f"scan_angles.tilt{tilt:+g}",
               digest(*czcs.scan_angles(lat, tilt, threads=3, **ATTITUDE)))


def scene():
    import czcs.xarray
    gains = np.full(600, 2)
    gains[400:] = 4
    ds = czcs.synthetic.scene(600, tilt=-20.0, orbit=23456, gains=gains, lat0=10.0, seed=7)
    out = czcs.xarray.process(ds, threads=2)
    for name in sorted(out.variables):
        yield f"process.{name}", digest(out[name].values)


def main():
    print(f"czcs {czcs.__version__} from {czcs.__file__}", file=sys.stderr)
    parts = [calibration(), geometry()]
    if importlib.util.find_spec("xarray") is not None:
        parts.append(scene())
    for part in parts:
        for name, d in part:
            print(name, d)
    return 0


if __name__ == "__main__":
    sys.exit(main())
