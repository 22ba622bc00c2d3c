# SPDX-License-Identifier: BSD-3-Clause
"""A whole CZCS scene as an xarray Dataset: calibration and viewing
geometry, at once for numpy-backed data, lazily for Dask-backed data.

The scene layout (the library's own):

============  ============================  =========  =====================
variable      dimensions                    dtype      meaning
============  ============================  =========  =====================
counts        (scan_line, pixel, band)      integer    raw counts, bands 1-5
slope         (scan_line, band)             float      calibration slopes
intercept     (scan_line, band)             float      calibration offsets
tilt          (scan_line,)                  float      scan-plane tilt, deg
roll, pitch,  (scan_line,)                  float      attitude, degrees
yaw
latitude      (scan_line, pixel)            float      pixel latitude, deg
============  ============================  =========  =====================

with ``pixel`` of 1968 entries, ``band`` of 5 and a global attribute
``orbit``.  Missing values are NaN (what xarray makes of a NetCDF fill
value) or masked; integer counts that a reader has decoded to float because
of a fill value are taken back to int16, NaN marking the missing ones.

process(ds) returns ``radiance`` (scan_line, pixel, band) float32,
``sensor_zenith_angle`` and ``sensor_azimuth_angle`` (scan_line, pixel)
float32 in degrees, and ``gain`` (scan_line) int32, with CF attributes, and
the input's ``tilt`` as a coordinate along scan_line.  Its
results are bit for bit those of Calibrator.calibrate_scene and scan_angles
on the whole scene, for any chunking along scan_line.
"""

import copy

import numpy as np
import xarray as xr

from . import __version__
from .calibration import Calibrator
from .geometry import PIXELS_PER_LINE, scan_angles

__all__ = ["process", "LAYOUT", "check_layout"]

# The scene layout: variable -> dimensions.
LAYOUT = {
    "counts": ("scan_line", "pixel", "band"),
    "slope": ("scan_line", "band"),
    "intercept": ("scan_line", "band"),
    "tilt": ("scan_line",),
    "roll": ("scan_line",),
    "pitch": ("scan_line",),
    "yaw": ("scan_line",),
    "latitude": ("scan_line", "pixel"),
}
_SIZES = {"pixel": PIXELS_PER_LINE, "band": 5}


def check_layout(ds):
    """ValueError, naming the variable, its dimensions and what was expected,
    unless ds is in the scene layout.  Returns the orbit number."""
    if not isinstance(ds, xr.Dataset):
        raise TypeError(f"expected an xarray.Dataset, got {type(ds).__name__}")
    for name, dims in LAYOUT.items():
        if name not in ds.variables:
            raise ValueError(f"{name}: missing; the scene layout needs {name} {dims}")
        v = ds[name]
        want = ", ".join(f"{d}: {_SIZES[d]}" for d in dims if d in _SIZES)
        expected = f"dimensions {dims}" + (f" with {want}" if want else "")
        if v.dims != dims or any(v.sizes[d] != _SIZES[d] for d in dims if d in _SIZES):
            got = ", ".join(f"{d}: {n}" for d, n in v.sizes.items())
            raise ValueError(f"{name}: dimensions {v.dims} ({got}); expected {expected}")
        kinds = "iuf" if name == "counts" else "fiu"
        if v.dtype.kind not in kinds:
            raise ValueError(f"{name}: dtype {v.dtype}; expected numbers")
    if "orbit" not in ds.attrs:
        raise ValueError("orbit: missing; the scene layout needs a global attribute orbit")
    orbit = ds.attrs["orbit"]
    if isinstance(orbit, np.ndarray):
        orbit = orbit.item() if orbit.size == 1 else None
    if isinstance(orbit, bool) or not isinstance(orbit, (int, np.integer)):
        raise ValueError(f"orbit: global attribute {orbit!r}; expected an integer orbit number")
    return int(orbit)


def _masked_floats(a):
    """NaN (and a mask) -> a MaskedArray of float32; no NaN: the array."""
    a = np.asarray(np.ma.filled(a, np.nan) if np.ma.isMaskedArray(a) else a, dtype=np.float32)
    nan = np.isnan(a)
    return np.ma.MaskedArray(a, mask=nan) if nan.any() else a


def _masked_counts(c):
    """Integer counts; float counts (decoded from a fill value) back to int16,
    NaN masked; whole numbers required."""
    if np.ma.isMaskedArray(c):
        c = np.ma.filled(c.astype(np.float64), np.nan) if c.dtype.kind == "f" else c
    if isinstance(c, np.ndarray) and c.dtype.kind == "f":
        nan = np.isnan(c)
        whole = np.where(nan, 0, c)
        if (whole != np.rint(whole)).any() or (np.abs(whole) > 32767.5).any():
            raise ValueError("counts: float values that are not whole numbers within int16")
        out = whole.astype(np.int16)
        return np.ma.MaskedArray(out, mask=nan) if nan.any() else out
    return c


def _unmasked(r):
    return r.data if np.ma.isMaskedArray(r) else r


def _radiance_block(counts, slope, intercept, gains, start):
    """The radiances of a block of lines; a pure function of its arguments.

    slope, intercept (lines, 1, 5) and gains (lines, 1, 1) come aligned with
    the counts' block (lines, 1968, 5)."""
    rad = start.calibrate_lines(_masked_counts(counts), _masked_floats(slope[:, 0]),
                                _masked_floats(intercept[:, 0]), gains[:, 0, 0])
    return _unmasked(rad)


def _angles_block(lat, tilt, roll, pitch, yaw):
    """(2, lines, 1968): zenith and azimuth of a block of lines."""
    senz, sena = scan_angles(_masked_floats(lat), _masked_floats(tilt[:, 0]),
                             _masked_floats(roll[:, 0]), _masked_floats(pitch[:, 0]),
                             _masked_floats(yaw[:, 0]))
    return np.stack([_unmasked(senz), _unmasked(sena)])


def _settle(slope, start):
    """The gains of every line, from the slopes alone (a copy of start)."""
    return copy.copy(start).settle_gains(_masked_floats(slope))


def _attributes(orbit):
    return {
        "radiance": {
            "long_name": "calibrated radiance",
            "units": "mW cm-2 sr-1 um-1",
            "comment": "Bands 1 to 4 from the built-in calibration tables, in mW cm-2 sr-1 "
                       "um-1, corrected for the sensitivity decay at the orbit of the scene; "
                       "band 5 from the slope and intercept given with the data, in their "
                       "unit. NaN where an input was missing or a gain could not be found.",
        },
        "sensor_zenith_angle": {
            "standard_name": "sensor_zenith_angle",
            "long_name": "satellite zenith angle seen from the pixel",
            "units": "degree",
            "valid_range": np.array([0, 90], np.float32),
        },
        "sensor_azimuth_angle": {
            "standard_name": "sensor_azimuth_angle",
            "long_name": "azimuth of the satellite seen from the pixel",
            "units": "degree",
            "valid_range": np.array([0, 360], np.float32),
            "comment": "Azimuth of the direction from the pixel toward the satellite, "
                       "clockwise from north (0 north, 90 east), for a northbound pass, which "
                       "the geometry assumes; a pixel at the sub-satellite point gets 180 or 0.",
        },
        "gain": {
            "long_name": "gain setting in force for the scan line",
            "units": "1",
            "valid_range": np.array([1, 4], np.int32),
            "comment": "Identified from the band-1 calibration slope when it changes, carried "
                       "from line to line otherwise; 0 where the band-1 slope is missing.",
        },
        "band": {"long_name": "spectral band number", "units": "1"},
        "tilt": {"long_name": "tilt of the scan plane (positive: forward)", "units": "degree"},
    }


def process(ds, threads=1):
    """Calibrate and geolocate a scene in the scene layout (see the module).

    ds: an xarray.Dataset in the scene layout.  threads: for numpy-backed
    input, the lines are split over this many threads (0: all cores); Dask
    input is computed by Dask's scheduler, one task per block of lines.

    Numpy-backed input computes at once.  Dask-backed input (any of counts,
    latitude) gives Dask-backed output that computes nothing until asked:
    chunks run along scan_line (the other dimensions are brought to one
    chunk), the gains are settled by one cheap task over the slopes, and
    every block is a pure function of its inputs, so it can run in any
    process of a cluster.  The bits do not depend on the chunking.

    Returns an xarray.Dataset with radiance, sensor_zenith_angle,
    sensor_azimuth_angle and gain, CF attributes on every variable, and
    global attributes czcs_version and orbit (the orbit used, after the
    clamp to 39000).

    >>> import czcs.synthetic, czcs.xarray
    >>> out = czcs.xarray.process(czcs.synthetic.scene(lines=2))
    >>> out.radiance.dims, out.gain.values.tolist()
    (('scan_line', 'pixel', 'band'), [2, 2])
    """
    orbit = check_layout(ds)
    start = Calibrator(orbit)
    v = {name: ds[name] for name in LAYOUT}
    lazy = any(getattr(x.data, "dask", None) is not None for x in v.values())
    if not lazy:
        cal = Calibrator(orbit)
        rad, gains = cal.calibrate_scene(_masked_counts(v["counts"].values),
                                         _masked_floats(v["slope"].values),
                                         _masked_floats(v["intercept"].values), threads=threads)
        senz, sena = scan_angles(_masked_floats(v["latitude"].values),
                                 *(_masked_floats(v[k].values) for k in ("tilt", "roll",
                                                                          "pitch", "yaw")),
                                 threads=threads)
        rad, gains, senz, sena = (np.asarray(_unmasked(x)) for x in (rad, gains, senz, sena))
    else:
        rad, gains, senz, sena = _lazy(v, start)
    return _dataset(ds, start.orbit, rad, gains, senz, sena)


def _lazy(v, start):
    import dask
    import dask.array as da

    ref = next((v[k].data for k in ("counts", "latitude") if hasattr(v[k].data, "dask")), None)
    if ref is None:
        ref = next(x.data for x in v.values() if hasattr(x.data, "dask"))
    lines = da.asarray(ref).chunks[0]

    def on_lines(x, ndim):
        a = da.asarray(x.data)
        return a.rechunk((lines,) + (-1,) * (ndim - 1))

    counts = on_lines(v["counts"], 3)
    slope, intercept = on_lines(v["slope"], 2), on_lines(v["intercept"], 2)
    n = counts.shape[0]
    settled = dask.delayed(_settle, pure=True)(slope, start)
    gains = da.from_delayed(settled, shape=(n,), dtype=np.int32).rechunk((lines,))
    rad = da.map_blocks(_radiance_block, counts, slope[:, None, :], intercept[:, None, :],
                        gains[:, None, None], start=start, dtype=np.float32,
                        chunks=counts.chunks, name="czcs-radiance")
    lat = on_lines(v["latitude"], 2)
    per_line = [on_lines(v[k], 1)[:, None] for k in ("tilt", "roll", "pitch", "yaw")]
    angles = da.map_blocks(_angles_block, lat, *per_line, dtype=np.float32, new_axis=0,
                           chunks=((2,),) + lat.chunks, name="czcs-angles")
    return rad, gains, angles[0], angles[1]


def _dataset(ds, orbit, rad, gains, senz, sena):
    a = _attributes(orbit)
    coords = {"band": ("band", np.arange(1, 6, dtype=np.int32), a["band"]),
              "tilt": ("scan_line", ds["tilt"].data, a["tilt"])}
    for c in ("scan_line", "pixel"):
        if c in ds.coords:
            coords[c] = ds.coords[c]
    out = xr.Dataset(
        {
            "radiance": (("scan_line", "pixel", "band"), rad, a["radiance"]),
            "sensor_zenith_angle": (("scan_line", "pixel"), senz, a["sensor_zenith_angle"]),
            "sensor_azimuth_angle": (("scan_line", "pixel"), sena, a["sensor_azimuth_angle"]),
            "gain": (("scan_line",), gains, a["gain"]),
        },
        coords=coords,
        attrs={
            "Conventions": "CF-1.8",
            "title": ds.attrs.get("title", "CZCS scene"),
            "source": f"libczcs {__version__}: calibration and viewing geometry",
            "czcs_version": __version__,
            "orbit": np.int32(orbit),
        },
    )
    return out
