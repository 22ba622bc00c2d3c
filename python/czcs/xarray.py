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
longitude     (scan_line, pixel)            float      optional: degrees east
time          (scan_line,)                  datetime   optional: line time
============  ============================  =========  =====================

with ``pixel`` of 1968 entries, ``band`` of 5 and a global attribute
``orbit``.  The band-5 slope and intercept convert counts to the unit of
the built-in tables of bands 1 to 4, mW cm-2 sr-1 um-1 (as the data's
band-5 coefficients do), so all five radiances share that unit.  Missing
values are NaN (what xarray makes of a NetCDF fill value) or masked;
integer counts that a reader has decoded to float because of a fill value
are taken back to int16, NaN marking the missing ones.  Longitude and time
travel to the output and give the solar angles: no radiance or viewing
angle depends on them.

process(ds) returns a CF-1.8 / ACDD-1.3 swath: ``radiance`` (scan_line,
pixel, band) float32, ``sensor_zenith_angle`` and ``sensor_azimuth_angle``
(scan_line, pixel) float32 in degrees, and ``gain`` (scan_line) int32, with
CF attributes; when the scene has longitude and time, also
``solar_zenith_angle`` and ``solar_azimuth_angle`` (scan_line, pixel)
float32 in degrees, of the Sun seen from each pixel at its line's time
(see solar_angles); ``counts`` (scan_line, pixel, band) int16, the
input's raw counts (COUNT_FILL where one was missing), so that a reader of
the product can offer them (satpy's calibration "counts"); as
coordinates the band numbers and their ``wavelength`` (with
``wavelength_bnds``), the input's ``tilt``, and the input's ``latitude``,
``longitude`` and ``time``, bit for bit.  Its results are bit
for bit those of Calibrator.calibrate_scene and scan_angles on the whole
scene, for any chunking along scan_line.
"""

import copy
import datetime

import numpy as np
import xarray as xr

from . import __version__, geometry
from . import _checks as chk
from .calibration import Calibrator, _no_gain
from .geometry import DEFAULT_PI, DEFAULT_RADEG, PIXELS_PER_LINE

__all__ = ["process", "to_netcdf", "LAYOUT", "OPTIONAL", "WAVELENGTHS", "check_layout",
           "netcdf_encoding", "coverage_attributes", "solar_angles", "COUNT_FILL", "BLOCK_LINES"]

#: The scene layout, variable -> dimensions.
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
#: Variables a scene may have, carried to the output as coordinates.
OPTIONAL = {
    "longitude": ("scan_line", "pixel"),
    "time": ("scan_line",),
}
#: Centre and width of each band's wavelength interval, micrometres.
WAVELENGTHS = ((0.443, 0.020), (0.520, 0.020), (0.550, 0.020), (0.670, 0.020), (0.750, 0.100))
_SIZES = {"pixel": PIXELS_PER_LINE, "band": 5}
#: The least int16, the value of a missing count in the product (its
#: flag_values; the instrument's counts are 8-bit).  Not a _FillValue:
#: readers would decode the counts to floats.
COUNT_FILL = -32768


def check_layout(ds):
    """ValueError, naming the variable, its dimensions and what was expected,
    unless ds is in the scene layout.  Returns the orbit number."""
    if not isinstance(ds, xr.Dataset):
        raise TypeError(f"expected an xarray.Dataset, got {type(ds).__name__}")
    for name, dims in {**LAYOUT, **OPTIONAL}.items():
        if name not in ds.variables:
            if name in OPTIONAL:
                continue
            raise ValueError(f"{name}: missing; the scene layout needs {name} {dims}")
        v = ds[name]
        want = ", ".join(f"{d}: {_SIZES[d]}" for d in dims if d in _SIZES)
        expected = f"dimensions {dims}" + (f" with {want}" if want else "")
        if v.dims != dims or any(v.sizes[d] != _SIZES[d] for d in dims if d in _SIZES):
            got = ", ".join(f"{d}: {n}" for d, n in v.sizes.items())
            raise ValueError(f"{name}: dimensions {v.dims} ({got}); expected {expected}")
        kinds = {"counts": "iuf", "time": "Mfiu"}.get(name, "fiu")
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


def _scene_values(name, a):
    """The one conversion of a scene variable's values (numpy, masked, or a
    Dask block of either) into what the core takes: (values, mask), with
    NaN in float values where missing (see czcs._checks)."""
    return chk.scene_counts(name, a) if name == "counts" else chk.scene_floats(name, a)


def _calibration(counts, slope, intercept):
    """The checked (values, mask) of a scene's counts, slopes and offsets,
    and the lines without a band-1 slope (NaN, or masked: missing)."""
    (n, nmask), (s, smask), (o, _) = (_scene_values(k, x) for k, x in
                                      (("counts", counts), ("slope", slope),
                                       ("intercept", intercept)))
    return n, nmask, s, _no_gain(s, smask), o


def _angles(lat, tilt, roll, pitch, yaw, threads=1):
    """(senz, sena) of the lines: float32, NaN wherever a missing value is read."""
    x = _scene_values("latitude", lat)[0]
    per_line = [_scene_values(k, a)[0] for k, a in
                (("tilt", tilt), ("roll", roll), ("pitch", pitch), ("yaw", yaw))]
    senz, sena = chk.output("senz", None, x.shape), chk.output("sena", None, x.shape)
    geometry._angles_checked(x, *per_line, DEFAULT_PI, DEFAULT_RADEG, threads, senz, sena)
    return senz, sena


def _radiance_block(counts, slope, intercept, gains, start):
    """The radiances of a block of lines; a pure function of its arguments.

    slope, intercept (lines, 1, 5) and gains (lines, 1, 1) come aligned with
    the counts' block (lines, 1968, 5)."""
    n, nmask, s, _, o = _calibration(counts, slope[:, 0], intercept[:, 0])
    return start._lines_checked(n, nmask, s, o, np.ascontiguousarray(gains[:, 0, 0], np.int32))


def _angles_block(lat, tilt, roll, pitch, yaw):
    """(2, lines, 1968): zenith and azimuth of a block of lines."""
    return np.stack(_angles(lat, tilt[:, 0], roll[:, 0], pitch[:, 0], yaw[:, 0]))


def solar_angles(longitude, latitude, time):
    """(zenith, azimuth) of the Sun seen from each pixel, float32 degrees.

    longitude, latitude: (lines, pixels) degrees; time: (lines,)
    datetime64, each line's time.  pyorbital.astronomy's position of the Sun
    (low-precision almanac formulas, float64), the zenith geometric (no
    refraction), the azimuth clockwise from north in [0, 360).  NaN where a
    longitude, latitude or time (NaT) is missing.  Element by element: any
    block of lines gives the bits the whole scene gives.  Against the
    NOAA/Meeus solar position the zenith agrees within 0.02 degree over
    1978-1987, and so does the Sun's direction the azimuth gives
    (python/tests/test_solar_angles.py)."""
    from pyorbital.astronomy import get_alt_az

    t = np.asarray(time).astype("datetime64[ns]")[:, None]
    lon = np.asarray(longitude, np.float64)
    lat = np.asarray(latitude, np.float64)
    with np.errstate(invalid="ignore"):
        alt, azi = get_alt_az(t, lon, lat)
        zenith = 90.0 - np.rad2deg(alt)
        azimuth = np.rad2deg(azi) % 360.0
    return zenith.astype(np.float32), azimuth.astype(np.float32)


def _solar_block(lon, lat, time):
    """(2, lines, 1968): solar zenith and azimuth of a block of lines."""
    return np.stack(solar_angles(lon, lat, time[:, 0]))


def _solar(ds, lines=None):
    """The solar angles' variables of the product: {} unless the scene has
    longitude and time (as datetimes); Dask blocks of the given lines, else numpy."""
    if "longitude" not in ds.variables or "time" not in ds.variables or \
            ds["time"].dtype.kind != "M":
        return {}
    a = _attributes()
    if lines is None:
        zen, azi = solar_angles(ds["longitude"].values, ds["latitude"].values, ds["time"].values)
    else:
        import dask.array as da
        lon, lat = (da.asarray(ds[k].data).rechunk((lines, -1)) for k in ("longitude", "latitude"))
        t = da.asarray(ds["time"].data).rechunk((lines,))[:, None]
        both = da.map_blocks(_solar_block, lon, lat, t, dtype=np.float32, new_axis=0,
                             chunks=((2,),) + lon.chunks, name="czcs-solar-angles")
        zen, azi = both[0], both[1]
    return {k: (("scan_line", "pixel"), v, a[k])
            for k, v in (("solar_zenith_angle", zen), ("solar_azimuth_angle", azi))}


def _raw_counts(counts):
    """The product's counts of the input's (a block of lines or all):
    int16, COUNT_FILL where missing."""
    n, nmask = _scene_values("counts", counts)
    return n if nmask is None else np.where(nmask, np.int16(COUNT_FILL), n)


def _settle(slope, start):
    """The gains of every line, from the slopes alone (a copy of start)."""
    s, smask = _scene_values("slope", slope)
    return copy.copy(start)._settle(s, _no_gain(s, smask), start.gain)


_UNITS = "mW cm-2 sr-1 um-1"


def _attributes():
    return {
        "radiance": {
            "standard_name": "toa_outgoing_radiance_per_unit_wavelength",
            "long_name": "calibrated radiance",
            "units": _UNITS,
            "comment": "Bands 1 to 4 from the built-in calibration tables, corrected for the "
                       "sensitivity decay at the orbit of the scene; band 5 from the slope and "
                       "intercept given with the data, which are in the same unit. NaN where "
                       "an input was missing or a gain could not be found.",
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
        "solar_zenith_angle": {
            "standard_name": "solar_zenith_angle",
            "long_name": "solar zenith angle at the pixel",
            "units": "degree",
            "valid_range": np.array([0, 180], np.float32),
            "comment": "Geometric (no refraction), from the pixel's longitude and latitude and "
                       "its scan line's time, with pyorbital.astronomy's position of the Sun.",
        },
        "solar_azimuth_angle": {
            "standard_name": "solar_azimuth_angle",
            "long_name": "azimuth of the Sun seen from the pixel",
            "units": "degree",
            "valid_range": np.array([0, 360], np.float32),
            "comment": "Clockwise from north (0 north, 90 east).",
        },
        "counts": {
            "long_name": "raw counts of the input",
            "units": "1",
            "flag_values": np.array([COUNT_FILL], np.int16),
            "flag_meanings": "missing",
            "comment": "The scene's counts as they came, from which radiance was calibrated.",
        },
        "gain": {
            "long_name": "gain setting in force for the scan line",
            "units": "1",
            "valid_range": np.array([0, 4], np.int32),
            "flag_values": np.array([0, 1, 2, 3, 4], np.int32),
            "flag_meanings": "no_band_1_slope gain_1 gain_2 gain_3 gain_4",
            "comment": "Identified from the band-1 calibration slope when it changes, carried "
                       "from line to line otherwise; 0 where the band-1 slope is missing.",
        },
        "band": {"long_name": "spectral band number", "units": "1"},
        "wavelength": {"standard_name": "radiation_wavelength",
                       "long_name": "centre wavelength of the band", "units": "um"},
        # A bounds variable takes its units from its coordinate.
        "wavelength_bnds": {"long_name": "wavelength interval of the band"},
        "tilt": {"long_name": "tilt of the scan plane (positive: forward)", "units": "degree"},
        "latitude": {"standard_name": "latitude", "long_name": "latitude of the pixel",
                     "units": "degrees_north"},
        "longitude": {"standard_name": "longitude", "long_name": "longitude of the pixel",
                      "units": "degrees_east"},
        "time": {"standard_name": "time", "long_name": "time of the scan line"},
    }


_RANGES = {"latitude": (-90, 90), "longitude": (-180, 180)}
_COORDINATE_ORDER = ("time", "latitude", "longitude", "tilt", "wavelength")


def process(ds, threads=1):
    """Calibrate and geolocate a scene in the scene layout (see the module).

    ds: an xarray.Dataset in the scene layout.  threads: for numpy-backed
    input, the lines are split over this many threads (0, or more than the
    CPUs this process may run on: that many), and a thread that cannot be
    started is a RuntimeError with the system's reason; Dask input is
    computed by Dask's scheduler, one task per block of lines.

    Numpy-backed input computes at once.  Dask-backed input (any of counts,
    latitude) gives Dask-backed output that computes nothing until asked:
    chunks run along scan_line (the other dimensions are brought to one
    chunk), the gains are settled by one cheap task over the slopes, and
    every block is a pure function of its inputs, so it can run in any
    process of a cluster.  The bits do not depend on the chunking.

    Returns an xarray.Dataset with radiance, sensor_zenith_angle,
    sensor_azimuth_angle and gain, CF attributes on every variable, the
    coordinates of the module's description, and the global attributes of
    CF-1.8 and ACDD-1.3, with orbit (the orbit used, after the clamp to
    39000) and czcs_version.  The attributes that need the data
    (time_coverage_*, geospatial_*) are filled for numpy-backed input only;
    for Dask-backed input, to_netcdf computes them (coverage_attributes)
    when it writes the file, as it adds the outline and the ACDD keywords.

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
        threads = chk.threads(threads)
        n, nmask, s, nogain, o = _calibration(*(v[k].values for k in ("counts", "slope",
                                                                        "intercept")))
        rad = chk.output("rad", None, n.shape)
        gains = Calibrator(orbit)._calibrate_checked(n, nmask, s, nogain, o, 0, threads, rad)
        senz, sena = _angles(*(v[k].values for k in ("latitude", "tilt", "roll", "pitch", "yaw")),
                             threads=threads)
        extra = _solar(ds)
        raw = n if nmask is None else np.where(nmask, np.int16(COUNT_FILL), n)
    else:
        rad, gains, senz, sena = _lazy(v, start)
        extra = _solar(ds, rad.chunks[0])
        import dask.array as da
        raw = da.map_blocks(_raw_counts, da.asarray(v["counts"].data).rechunk(rad.chunks),
                            dtype=np.int16, name="czcs-counts")
    extra["counts"] = (("scan_line", "pixel", "band"), raw, _attributes()["counts"])
    return _dataset(ds, start.orbit, rad, gains, senz, sena, extra)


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


def _utc(t):
    """ISO 8601 in UTC of a datetime64 (to the millisecond)."""
    return str(np.datetime64(t, "ms")) + "Z"


def _history(ds, now):
    line = f"{now} libczcs {__version__}: czcs.xarray.process (calibration, viewing geometry)"
    before = str(ds.attrs.get("history", "")).rstrip("\n")
    return f"{before}\n{line}" if before else line


def _dataset(ds, orbit, rad, gains, senz, sena, extra=None):
    a = _attributes()
    wl = np.array([c for c, _ in WAVELENGTHS])
    half = np.array([w / 2 for _, w in WAVELENGTHS])
    coords = {"band": ("band", np.arange(1, 6, dtype=np.int32), a["band"]),
              "wavelength": ("band", wl, a["wavelength"]),
              "wavelength_bnds": (("band", "bnds"), np.stack([wl - half, wl + half], axis=1),
                                  a["wavelength_bnds"]),
              "tilt": ("scan_line", ds["tilt"].data, a["tilt"])}
    for c in ("scan_line", "pixel"):
        if c in ds.coords:
            coords[c] = ds.coords[c]
    for c in ("latitude", "longitude"):
        if c in ds.variables:
            v = ds[c]
            coords[c] = (v.dims, v.data,
                         {**a[c], "valid_range": np.array(_RANGES[c], v.dtype)
                          if v.dtype.kind == "f" else np.array(_RANGES[c], np.float32)})
    if "time" in ds.variables:
        t = ds["time"].variable
        coords["time"] = xr.Variable(t.dims, t.data, {**a["time"], **{
            k: t.attrs[k] for k in t.attrs if k not in ("standard_name", "long_name")}},
            encoding={k: t.encoding[k] for k in ("units", "calendar", "dtype") if k in t.encoding})
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    attrs = {
        "Conventions": "CF-1.8, ACDD-1.3",
        "title": ds.attrs.get("title", "CZCS scene"),
        "summary": "Level-1B swath of the Coastal Zone Color Scanner: calibrated radiances of "
                   "the five bands and the satellite zenith and azimuth of every pixel, from "
                   "the raw counts, calibration slopes and offsets, scan-plane tilt, attitude "
                   "and pixel latitudes of the scene.",
        "processing_level": "1B",
        "platform": "Nimbus-7",
        "instrument": "CZCS",
        "source": f"libczcs {__version__}: calibration and viewing geometry",
        "history": _history(ds, now),
        "date_created": now,
        "product_version": __version__,
        "czcs_version": __version__,
        "orbit": np.int32(orbit),
    }
    from ._product_file import ATTRIBUTION
    attrs.update({k: ds.attrs[k] for k in ATTRIBUTION if k in ds.attrs})
    out = xr.Dataset(
        {
            "radiance": (("scan_line", "pixel", "band"), rad, a["radiance"]),
            "sensor_zenith_angle": (("scan_line", "pixel"), senz, a["sensor_zenith_angle"]),
            "sensor_azimuth_angle": (("scan_line", "pixel"), sena, a["sensor_azimuth_angle"]),
            "gain": (("scan_line",), gains, a["gain"]),
            **(extra or {}),
        },
        coords=coords,
        attrs=attrs,
    )
    for k, e in netcdf_encoding(out).items():
        out[k].encoding.update(e)
    # A bounds variable is its coordinate's: named in the encoding (xarray
    # writes it as the attribute bounds), it is in no coordinates attribute,
    # nor in a global one.
    out["wavelength"].encoding["bounds"] = "wavelength_bnds"
    # Each data variable's auxiliary coordinates, in one order (xarray would
    # take them from a set: the order, and the file's bytes, would change
    # from one process to the next).
    for k, v in out.data_vars.items():
        names = [c for c in _COORDINATE_ORDER
                 if c in out.coords and set(out[c].dims) <= set(v.dims)]
        v.encoding["coordinates"] = " ".join(names)
    if not any(hasattr(out[k].data, "dask") for k in ("latitude", "longitude", "time")
               if k in out.coords):
        out.attrs.update(coverage_attributes(out))
    return out


#: Scan lines a block when to_netcdf writes a Dask-backed product (a block
#: of 1024 lines takes about 200 MB in flight with counts, radiances, angles).
BLOCK_LINES = 1024


def to_netcdf(out, path, *, compress=None, attribution=None, block_lines=BLOCK_LINES):
    """Writes a product of process to the NetCDF-4 file path, whole or not at
    all (a temporary, flushed and renamed: see czcs.durable); the one writer
    of the level-1B file, the archive's too.

    Adds the global attributes that need the data (coverage_attributes, and
    ``geospatial_bounds``: the swath's outline as a WKT polygon, latitude
    before longitude as EPSG:4326 orders them, with
    ``geospatial_bounds_crs``), the ACDD ``keywords`` (GCMD Science
    Keywords, named in ``keywords_vocabulary``), and the attribution
    attributes (creator_*, publisher_*, license) of the dict attribution
    where the product has none from its input.  A Dask-backed product is
    computed and written block_lines scan lines at a time.

    compress: None or 0 (none), a zlib level 1 to 9 (with the shuffle
    filter), or "NAME:LEVEL" of another filter of the netCDF library, which
    is refused (ValueError, before anything is computed) unless the library
    applies it: netCDF4 would write the data uncompressed without a word.
    The values read back are the product's, bit for bit, either way."""
    from . import _product_file, durable

    _product_file.compression(compress)
    durable.write_whole(path, lambda tmp: _product_file.write(
        out, tmp, compress=compress, attribution=attribution, block_lines=block_lines))


def netcdf_encoding(out):
    """The encoding that writes a product of process as a CF file:
    ``out.to_netcdf(path, encoding=netcdf_encoding(out))``.

    Float data with a NaN _FillValue (NaN marks what is missing),
    coordinates with none (xarray would give every float coordinate one),
    the time in the units it came with.  process puts the same on the variables, so a
    plain to_netcdf writes the same file; this is for a product whose
    variables have been rebuilt on the way (which drops encodings)."""
    enc = {}
    for k, v in out.variables.items():
        e = {x: v.encoding[x] for x in ("units", "calendar", "dtype", "bounds")
             if x in v.encoding}
        if k in out.coords:
            e["_FillValue"] = None
        elif v.dtype.kind == "f":
            e["_FillValue"] = v.dtype.type(np.nan)
        enc[k] = e
    return enc


def coverage_attributes(out):
    """The ACDD attributes that need the data: time_coverage_start/end from
    ``time``, geospatial_lat/lon_min/max (and units) from ``latitude`` and
    ``longitude``, as present.  Lazy coordinates are computed (one pass).

    NaN coordinates are left out of the bounds; a swath across the
    antimeridian gets geospatial_lon_min > geospatial_lon_max."""
    return _coverage_and(out, None)[0]


def _coverage_and(out, extra):
    """(coverage_attributes(out), extra computed): extra, any Dask-backed
    arrays, in the same pass over the coordinates."""
    want = {"extra": extra}
    if "time" in out.variables and out["time"].size and out["time"].dtype.kind == "M":
        # As integers: Dask reduces no datetime64; NaT (the least int64) left out.
        t = out["time"].data.astype("datetime64[ns]").astype(np.int64)
        nat = np.iinfo(np.int64).min
        xp = _array_module(t)
        want["time"] = (xp.where(t == nat, np.iinfo(np.int64).max, t).min(), t.max())
    if "latitude" in out.variables and out["latitude"].size:
        want["lat"] = _nan_bounds(out["latitude"].data)
    if "longitude" in out.variables and out["longitude"].size:
        lon = out["longitude"].data
        want["lon"] = _nan_bounds(lon)
        if hasattr(lon, "dask"):       # in the same pass: the bounds in [0, 360)
            want["lon"] += _nan_bounds(lon.astype(np.float64) % 360.0)
    if any(hasattr(x, "dask") for v in want.values() if v is not None for x in v):
        import dask
        (got,) = dask.compute(want)
    else:
        got = want
    extra = got.pop("extra")
    attrs = {}
    if "time" in got and got["time"][1] != np.iinfo(np.int64).min:
        attrs["time_coverage_start"], attrs["time_coverage_end"] = (
            _utc(np.datetime64(int(t), "ns")) for t in got["time"])
    if "lat" in got and np.isfinite(got["lat"][0]):
        attrs.update(geospatial_lat_min=float(got["lat"][0]), geospatial_lat_max=float(got["lat"][1]),
                     geospatial_lat_units="degrees_north")
    if "lon" in got and np.isfinite(got["lon"][0]):
        west, east, *wrapped = (float(b) for b in got["lon"])
        if east - west > 180.0:
            # Perhaps across the antimeridian: the bounds in [0, 360), in
            # float64 (x % 360 is then exact, and so is its way back).
            lo360, hi360 = wrapped or _nan_bounds(out["longitude"].values.astype(np.float64)
                                                  % 360.0)
            if hi360 - lo360 < east - west:
                west, east = ((float(b) + 180.0) % 360.0 - 180.0 for b in (lo360, hi360))
        attrs.update(geospatial_lon_min=float(west), geospatial_lon_max=float(east),
                     geospatial_lon_units="degrees_east")
    return attrs, extra


def _array_module(a):
    if hasattr(a, "dask"):
        import dask.array as da
        return da
    return np


def _nan_bounds(a):
    """(least, greatest) of a, NaN left out (NaN, NaN when all are): lazy
    for Dask-backed a, one pass each for numpy."""
    if hasattr(a, "dask"):
        return _array_module(a).nanmin(a), _array_module(a).nanmax(a)
    return np.fmin.reduce(a, axis=None), np.fmax.reduce(a, axis=None)
