# SPDX-License-Identifier: BSD-3-Clause
"""Viewing geometry (the Python face of czsuba_, subsat_ and satang_).

Conventions, for a northbound (ascending) pass, which the routines assume:
the track axis is the direction of flight (a positive tilt looks forward),
the scan axis points to starboard (a positive scan angle, pixels above 984,
looks right), and azimuths are clockwise from north.  Angles given and
returned are in degrees, except the line-of-sight triple, in radians, as in
the C routines.
"""

import numpy as np

from . import _checks as chk
from . import _czcs

__all__ = ["line_of_sight", "subsatellite_latitude", "scan_angles", "PIXELS_PER_LINE",
           "DEFAULT_PI", "DEFAULT_RADEG", "RADIUS_RATIO", "ORBIT_PLANE_ANGLE",
           "REFERENCE_SCAN_ANGLE"]

#: Pixels of a scan line, 1968.
PIXELS_PER_LINE = _czcs.pixels_per_line
#: The pi that the library's own callers pass to satang_ and subsat_.
DEFAULT_PI = _czcs.default_pi
#: Degrees per radian, 180 / DEFAULT_PI: the radeg of the C routines.
DEFAULT_RADEG = _czcs.default_radeg
#: Ratio of the orbit radius to the Earth radius, the radrat that satang_ uses.
RADIUS_RATIO = _czcs.radius_ratio
#: Angle of the orbit plane from the polar axis, degrees: the float 9.28 that
#: satang_ passes as xinclp.
ORBIT_PLANE_ANGLE = _czcs.orbit_plane_angle
#: Scan angle of the reference pixel 974, degrees, from which satang_ finds
#: the sub-satellite latitude.
REFERENCE_SCAN_ANGLE = _czcs.reference_scan_angle


def _broadcast(**converted):
    """Broadcast (values, mask) pairs: flat C arrays, the shape, and the
    union of the masks (None when no argument was masked)."""
    values = [v for v, _ in converted.values()]
    try:
        b = np.broadcast_arrays(*values)
    except ValueError:
        shapes = ", ".join(f"{k} {v.shape}" for k, (v, _) in converted.items())
        raise ValueError(f"arguments do not broadcast together: {shapes}") from None
    shape = b[0].shape
    masks = [np.broadcast_to(m, shape) for _, m in converted.values() if m is not None]
    mask = np.logical_or.reduce(masks) if masks else None
    return [np.ascontiguousarray(x).reshape(-1) for x in b], shape, mask


def _result(flat, shape, mask):
    """The result in the broadcast shape: a numpy scalar for scalar input,
    a MaskedArray (NaN where masked) when an input was masked."""
    r = flat.reshape(shape)
    if mask is not None:
        r[mask] = np.nan
        return np.ma.MaskedArray(r, mask=mask.copy())
    return r[()] if r.ndim == 0 else r


def line_of_sight(xnu, tilt=0.0, roll=0.0, pitch=0.0, yaw=0.0, radeg=DEFAULT_RADEG,
                  radrat=RADIUS_RATIO):
    """Line of sight of the radiometer for scan angles xnu, as czsuba_.

    xnu: scan angle, degrees (float64); tilt: scan-plane tilt, degrees
    (float32; exactly 0 is the untilted scan); roll, pitch, yaw: attitude,
    degrees (float32; read on the tilted path only); radeg: degrees per
    radian; radrat: orbit radius / Earth radius.  All arguments broadcast.

    Returns (rpsi, rths, rth), float64, radians: the look azimuth from the
    track axis toward the scan axis, the nadir angle at the spacecraft, and
    the earth-central angle to the viewed point.  Scalars give numpy
    float64 scalars, arrays arrays of the broadcast shape.  NaN: rth where
    the line of sight misses the Earth (nadir angle beyond about 60.4
    degrees), all three for a NaN tilt, scan angle (untilted: rpsi stays a
    number) or attitude.

    Missing data: an element any of whose inputs is masked gives NaN in all
    three outputs, which are then MaskedArrays.

    >>> rpsi, rths, rth = line_of_sight(10.0)
    >>> round(float(rths) * DEFAULT_RADEG, 6)
    10.0
    """
    v, shape, mask = _broadcast(
        xnu=chk.float64("xnu", xnu), tilt=chk.float32("tilt", tilt),
        roll=chk.float32("roll", roll), pitch=chk.float32("pitch", pitch),
        yaw=chk.float32("yaw", yaw), radeg=chk.float64("radeg", radeg),
        radrat=chk.float64("radrat", radrat))
    out = [np.empty(v[0].size, dtype=np.float64) for _ in range(3)]
    _czcs.line_of_sight(*v, *out)
    return tuple(_result(o, shape, mask) for o in out)


def subsatellite_latitude(xlat, tilt=0.0, xnu=REFERENCE_SCAN_ANGLE, roll=0.0, pitch=0.0,
                          yaw=0.0, radeg=DEFAULT_RADEG, xinclp=ORBIT_PLANE_ANGLE,
                          radrat=RADIUS_RATIO):
    """Latitude of the sub-satellite point from a pixel's latitude, as subsat_.

    xlat: latitude of the pixel, degrees (float32); xnu: its scan angle,
    degrees (default: that of the reference pixel 974 as satang_ uses it);
    tilt, roll, pitch, yaw as for line_of_sight; xinclp: angle between the
    orbit plane and the polar axis, degrees.  All arguments broadcast.

    Returns the sub-satellite latitude in degrees, float64: a numpy scalar
    for scalar input, else an array of the broadcast shape.  NaN where the
    line of sight misses the Earth or the root lies outside [-1, 1]; a
    negative discriminant is answered with the double root, not NaN.

    Missing data: an element any of whose inputs is masked gives NaN, and
    the result is a MaskedArray.

    >>> round(float(subsatellite_latitude(30.0, tilt=20.0)), 1)
    26.9
    """
    v, shape, mask = _broadcast(
        xlat=chk.float32("xlat", xlat), xnu=chk.float64("xnu", xnu),
        tilt=chk.float32("tilt", tilt), roll=chk.float32("roll", roll),
        pitch=chk.float32("pitch", pitch), yaw=chk.float32("yaw", yaw),
        radeg=chk.float64("radeg", radeg), xinclp=chk.float64("xinclp", xinclp),
        radrat=chk.float64("radrat", radrat))
    out = np.empty(v[0].size, dtype=np.float64)
    _czcs.subsatellite_latitude(*v, out)
    return _result(out, shape, mask)


def scan_angles(xlat, tilt=0.0, roll=0.0, pitch=0.0, yaw=0.0, pi=DEFAULT_PI,
                radeg=DEFAULT_RADEG, threads=1, out=None):
    """Satellite zenith and azimuth of every pixel of scan lines, as satang_.

    xlat: (1968,) or (lines, 1968) pixel latitudes, degrees.  tilt, roll,
    pitch, yaw: degrees, scalars or one value per line.  pi and radeg:
    scalars.  threads: the lines are split over this many threads (0, or
    more than the CPUs this process may run on: that many; negative:
    ValueError), with the same bits for any number; a thread that cannot be
    started is a RuntimeError with the system's reason, and nothing is
    written.  out: optional (senz, sena) float32 arrays of xlat's shape.

    Returns (senz, sena), float32 arrays of xlat's shape (always arrays: a
    line is 1968 pixels): the zenith angle of the spacecraft seen from each
    pixel, 0 to 90 degrees, and the azimuth of the direction from the pixel
    toward the spacecraft, clockwise from north, 0 to 360 degrees, for a
    northbound pass.  NaN: senz where the line of sight misses the Earth;
    sena off nadir when the sub-satellite latitude is not a number.

    Missing data: masked values enter as NaN, so they give NaN exactly where
    they are used: a masked latitude the azimuth of its pixel; a masked
    latitude of the reference pixel 974 every azimuth of its line (but the
    near-nadir pixel's, which depends on no latitude); a masked tilt the
    whole line, and a masked attitude angle the whole of a tilted line (an
    untilted view reads no attitude).  Zenith angles depend on no latitude.
    The results are then MaskedArrays, masked where they are NaN.

    >>> import numpy as np
    >>> senz, sena = scan_angles(np.full(PIXELS_PER_LINE, 30.0))
    >>> float(senz[983]), float(sena[983])   # pixel 984 looks straight down
    (0.0, 180.0)
    """
    x, xmask = chk.float32("xlat", xlat)
    if x.ndim not in (1, 2) or x.shape[-1] != PIXELS_PER_LINE:
        raise ValueError(f"xlat: expected shape ({PIXELS_PER_LINE},) or (lines, {PIXELS_PER_LINE}), "
                         f"got {x.shape}")
    lines = 1 if x.ndim == 1 else x.shape[0]
    masked = xmask is not None
    per_line = {}
    for name, value in (("tilt", tilt), ("roll", roll), ("pitch", pitch), ("yaw", yaw)):
        a, m = chk.float32(name, value)
        masked |= m is not None
        if a.ndim == 0:
            a = np.full(lines, a, dtype=np.float32)
        elif a.shape != (lines,):
            raise ValueError(f"{name}: expected a scalar or shape ({lines},), got {a.shape}")
        per_line[name] = np.ascontiguousarray(a)
    (p, pmask), (r, rmask) = chk.float64("pi", pi), chk.float64("radeg", radeg)
    if p.ndim or r.ndim:
        raise ValueError("pi and radeg: expected scalars")
    if out is None:
        senz, sena = chk.output("out[0]", None, x.shape), chk.output("out[1]", None, x.shape)
    else:
        if not isinstance(out, (tuple, list)) or len(out) != 2:
            raise TypeError("out: expected a pair (senz, sena) of float32 arrays")
        senz, sena = chk.output("out[0]", out[0], x.shape), chk.output("out[1]", out[1], x.shape)
    _angles_checked(x, *per_line.values(), float(p), float(r), chk.threads(threads), senz, sena)
    if masked or pmask is not None or rmask is not None:
        return chk.masked_output(senz), chk.masked_output(sena)
    return senz, sena


def _angles_checked(x, tilt, roll, pitch, yaw, pi, radeg, threads, senz, sena):
    """scan_angles on checked inputs: float32 C arrays x (lines, 1968) and
    tilt, roll, pitch, yaw (lines,), NaN where missing; senz and sena
    written (NaN wherever a missing value is read)."""
    _czcs.scene_angles(x.reshape(-1), tilt, roll, pitch, yaw, pi, radeg, senz.reshape(-1),
                       sena.reshape(-1), threads)
