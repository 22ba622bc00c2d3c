"""czcs: calibration and viewing geometry of CZCS scan lines, with numpy.

The work is done by the compiled library (the same code as its C routines
gain_, czcscal_, czsuba_, subsat_ and satang_), with the GIL released, so
results are bit for bit those of the C routines.

Input conventions
-----------------
* float32 arrays are used as they are.  float64 (and integer) latitudes,
  angles, slopes and offsets are rounded to float32 exactly as a C
  assignment ``float x = value;`` rounds them (to nearest).  Scan angles,
  ``radeg``, ``pi``, ``radrat`` and ``xinclp`` are double precision, as in
  the C routines.
* Counts must be integers that fit int16; a ValueError names the first
  value that does not.
* Strings, objects, complex and boolean arrays are refused (TypeError), as
  are wrong shapes (ValueError); ``out=`` arrays must be float32,
  C-contiguous and writeable.  Nothing is silently truncated.

Array layout
------------
counts (..., 5) are the C routine's ``icnt(5)`` of each pixel, band last;
a scene is (lines, 1968, 5), pixel by pixel as ``icnt(5, 1968)`` per line.
Latitudes of a scene are (lines, 1968), one ``xlat(1968)`` per line; the
zenith and azimuth come back in the same shape.
"""

import numbers

import numpy as np

from . import _czcs

__all__ = [
    "Calibrator", "identify_gain", "line_of_sight", "subsatellite_latitude", "scan_angles",
    "builtin_slope_table", "PIXELS_PER_LINE", "DEFAULT_PI", "DEFAULT_RADEG", "RADIUS_RATIO",
    "ORBIT_PLANE_ANGLE", "REFERENCE_SCAN_ANGLE",
]

PIXELS_PER_LINE = _czcs.pixels_per_line
DEFAULT_PI = _czcs.default_pi
DEFAULT_RADEG = _czcs.default_radeg
RADIUS_RATIO = _czcs.radius_ratio
ORBIT_PLANE_ANGLE = _czcs.orbit_plane_angle
REFERENCE_SCAN_ANGLE = _czcs.reference_scan_angle


def _of_kinds(name, value, kinds, expected):
    """An ndarray whose dtype kind is one of kinds, or TypeError naming the argument."""
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{name}: expected {expected}, got a string")
    a = np.asarray(value)
    if a.dtype.kind not in kinds:
        raise TypeError(f"{name}: expected {expected}, got dtype {a.dtype}")
    return a


def _numeric(name, value):
    return _of_kinds(name, value, "fiu", "real numbers (float or integer)")


def _float32(name, value):
    # numpy's cast rounds to nearest, as a C assignment does.
    return np.asarray(_numeric(name, value), dtype=np.float32, order="C")


def _float64(name, value):
    return np.asarray(_numeric(name, value), dtype=np.float64, order="C")


def _counts(name, value):
    a = _of_kinds(name, value, "iu", "integer counts that fit int16")
    if a.dtype != np.int16 and a.size:
        bad = np.flatnonzero((a < -32768) | (a > 32767))
        if bad.size:
            idx = np.unravel_index(bad[0], a.shape)
            raise ValueError(f"{name}: value {a[idx]} at index {tuple(int(i) for i in idx)} "
                             f"does not fit int16 (-32768 to 32767)")
    return np.asarray(a, dtype=np.int16, order="C")


def _shape(name, a, shape):
    if a.shape != shape:
        raise ValueError(f"{name}: expected shape {shape}, got {a.shape}")


def _output(name, out, shape):
    if out is None:
        return np.empty(shape, dtype=np.float32)
    if not isinstance(out, np.ndarray):
        raise TypeError(f"{name}: expected a numpy array, got {type(out).__name__}")
    if out.dtype != np.float32:
        raise TypeError(f"{name}: expected dtype float32, got {out.dtype}")
    if out.shape != shape:
        raise ValueError(f"{name}: expected shape {shape}, got {out.shape}")
    if not out.flags.c_contiguous:
        raise ValueError(f"{name}: expected a C-contiguous array")
    if not out.flags.writeable:
        raise ValueError(f"{name}: the array is read-only")
    return out


def _threads(threads):
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 0:
        raise TypeError(f"threads: expected a non-negative integer (0: all cores), got {threads!r}")
    return int(threads)


def _gain(gain):
    if isinstance(gain, bool) or not isinstance(gain, numbers.Integral):
        raise TypeError(f"gain: expected an integer, got {gain!r}")
    if not -2**31 <= gain < 2**31:
        raise ValueError(f"gain: {gain} does not fit int32")
    return int(gain)


def builtin_slope_table():
    """The built-in calibration slopes as a (4, 4) float32 array [band, gain]."""
    return _czcs.builtin_slope_table().reshape(4, 4).T.copy()


def identify_gain(slp1, table=None):
    """Gain setting (1..4) whose band-1 slope is nearest to slp1.

    slp1: a band-1 slope or an array of them (rounded to float32).
    table: None for the built-in slopes, or a (4, 4) array indexed
    [band, gain]; only its band-1 row is read.
    Returns an int32 array of slp1's shape (a Python int for a scalar),
    with 0 where no gain wins (gain_ then leaves the caller's gain as it is).
    """
    s = _float32("slp1", slp1)
    if table is None:
        t = _czcs.builtin_slope_table()
    else:
        t = _float32("table", table)
        _shape("table", t, (4, 4))
        t = np.ascontiguousarray(t.T).reshape(16)  # band fastest, as the C table
    g = _czcs.identify_gain(s.reshape(-1), t).reshape(s.shape)
    return int(g) if g.ndim == 0 else g


class Calibrator:
    """Decay-corrected calibration of counts, as czcscal_ for one process.

    Calibrator(orbit): orbit numbers below 1 raise ValueError; above 39000
    they are clamped to 39000 (see .orbit).  The object remembers the
    band-1 slope of its last gain identification, like czcscal_: the gain
    is identified again whenever the band-1 slope changes.
    """

    def __init__(self, orbit):
        if isinstance(orbit, bool) or not isinstance(orbit, numbers.Integral):
            raise TypeError(f"orbit: expected an integer, got {orbit!r}")
        if not -2**31 <= orbit < 2**31:
            raise ValueError(f"orbit: {orbit} does not fit int32")
        # The library's std::invalid_argument arrives as ValueError, with
        # its message.
        self._c = _czcs.Calibrator(int(orbit))

    @property
    def orbit(self):
        return self._c.orbit

    @property
    def decay_factors(self):
        return self._c.decay_factors

    def calibrate(self, counts, slp, ofs, gain=0, out=None):
        """Radiances of pixels of one line.

        counts: (..., 5) integer counts; slp, ofs: the line's 5 slopes and
        offsets; gain: the gain variable going in.
        Returns (rad, gain): float32 radiances of counts' shape and the
        gain used (the gain variable coming out).
        """
        n = _counts("counts", counts)
        if n.ndim == 0 or n.shape[-1] != 5:
            raise ValueError(f"counts: expected shape (..., 5), got {n.shape}")
        s, o = _float32("slp", slp), _float32("ofs", ofs)
        _shape("slp", s, (5,))
        _shape("ofs", o, (5,))
        rad = _output("out", out, n.shape)
        g = self._c.calibrate_pixels(n.reshape(-1), s, o, _gain(gain), rad.reshape(-1))
        return rad, g

    def calibrate_scene(self, counts, slp, ofs, gain=0, threads=1, out=None):
        """Radiances of a scene.

        counts: (lines, 1968, 5); slp, ofs: (lines, 5), per line; gain: the
        gain variable going in; threads: the lines are split over this many
        threads (0: all cores), with the same results for any number.
        Returns (rad, gains): float32 (lines, 1968, 5) and int32 (lines,),
        the gain used for each line.
        """
        n = _counts("counts", counts)
        if n.ndim != 3 or n.shape[1:] != (PIXELS_PER_LINE, 5):
            raise ValueError(f"counts: expected shape (lines, {PIXELS_PER_LINE}, 5), got {n.shape}")
        lines = n.shape[0]
        s, o = _float32("slp", slp), _float32("ofs", ofs)
        _shape("slp", s, (lines, 5))
        _shape("ofs", o, (lines, 5))
        rad = _output("out", out, n.shape)
        gains = np.empty(lines, dtype=np.int32)
        self._c.calibrate_scene(n.reshape(-1), s.reshape(-1), o.reshape(-1), _gain(gain),
                                rad.reshape(-1), gains, _threads(threads))
        return rad, gains


def _broadcast(**arrays):
    try:
        b = np.broadcast_arrays(*arrays.values())
    except ValueError:
        shapes = ", ".join(f"{k} {np.shape(v)}" for k, v in arrays.items())
        raise ValueError(f"arguments do not broadcast together: {shapes}") from None
    return [np.ascontiguousarray(x).reshape(-1) for x in b], b[0].shape if b else ()


def line_of_sight(xnu, tilt=0.0, roll=0.0, pitch=0.0, yaw=0.0, radeg=DEFAULT_RADEG,
                  radrat=RADIUS_RATIO):
    """Line of sight (rpsi, rths, rth), radians, for scan angles xnu (degrees).

    All arguments broadcast; xnu, radeg and radrat are double precision,
    tilt and the attitude float32 (as czsuba_ takes them).
    """
    v, shape = _broadcast(xnu=_float64("xnu", xnu), tilt=_float32("tilt", tilt),
                          roll=_float32("roll", roll), pitch=_float32("pitch", pitch),
                          yaw=_float32("yaw", yaw), radeg=_float64("radeg", radeg),
                          radrat=_float64("radrat", radrat))
    out = [np.empty(v[0].size, dtype=np.float64) for _ in range(3)]
    _czcs.line_of_sight(*v, *out)
    return tuple(o.reshape(shape) for o in out)


def subsatellite_latitude(xlat, tilt=0.0, xnu=REFERENCE_SCAN_ANGLE, roll=0.0, pitch=0.0,
                          yaw=0.0, radeg=DEFAULT_RADEG, xinclp=ORBIT_PLANE_ANGLE,
                          radrat=RADIUS_RATIO):
    """Sub-satellite latitude (degrees, float64) from a pixel's latitude xlat
    at scan angle xnu, as subsat_.  All arguments broadcast."""
    v, shape = _broadcast(xlat=_float32("xlat", xlat), xnu=_float64("xnu", xnu),
                          tilt=_float32("tilt", tilt), roll=_float32("roll", roll),
                          pitch=_float32("pitch", pitch), yaw=_float32("yaw", yaw),
                          radeg=_float64("radeg", radeg), xinclp=_float64("xinclp", xinclp),
                          radrat=_float64("radrat", radrat))
    out = np.empty(v[0].size, dtype=np.float64)
    _czcs.subsatellite_latitude(*v, out)
    return out.reshape(shape)


def scan_angles(xlat, tilt=0.0, roll=0.0, pitch=0.0, yaw=0.0, pi=DEFAULT_PI,
                radeg=DEFAULT_RADEG, threads=1, out=None):
    """Satellite zenith and azimuth (degrees, float32) of scan lines, as satang_.

    xlat: (1968,) or (lines, 1968) pixel latitudes.  tilt, roll, pitch,
    yaw: scalars or one value per line.  pi and radeg: scalars.  threads:
    the lines are split over this many threads (0: all cores), with the
    same results for any number.  out: optional (senz, sena) arrays.
    Returns (senz, sena) of xlat's shape.
    """
    x = _float32("xlat", xlat)
    if x.ndim not in (1, 2) or x.shape[-1] != PIXELS_PER_LINE:
        raise ValueError(f"xlat: expected shape ({PIXELS_PER_LINE},) or (lines, {PIXELS_PER_LINE}), "
                         f"got {x.shape}")
    lines = 1 if x.ndim == 1 else x.shape[0]
    per_line = {}
    for name, value in (("tilt", tilt), ("roll", roll), ("pitch", pitch), ("yaw", yaw)):
        a = _float32(name, value)
        if a.ndim == 0:
            a = np.full(lines, a, dtype=np.float32)
        elif a.shape != (lines,):
            raise ValueError(f"{name}: expected a scalar or shape ({lines},), got {a.shape}")
        per_line[name] = np.ascontiguousarray(a)
    p = _float64("pi", pi)
    r = _float64("radeg", radeg)
    if p.ndim or r.ndim:
        raise ValueError("pi and radeg: expected scalars")
    if out is None:
        senz, sena = _output("out[0]", None, x.shape), _output("out[1]", None, x.shape)
    else:
        if not isinstance(out, (tuple, list)) or len(out) != 2:
            raise TypeError("out: expected a pair (senz, sena) of float32 arrays")
        senz, sena = _output("out[0]", out[0], x.shape), _output("out[1]", out[1], x.shape)
    _czcs.scene_angles(x.reshape(-1), per_line["tilt"], per_line["roll"], per_line["pitch"],
                       per_line["yaw"], float(p), float(r), senz.reshape(-1), sena.reshape(-1),
                       _threads(threads))
    return senz, sena
