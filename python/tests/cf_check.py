# SPDX-License-Identifier: BSD-3-Clause
"""A small CF-1.8 / ACDD-1.3 checker for the level-1B files, for the tests.

check(path) returns a list of problems (strings, each naming the variable or
attribute at fault), empty for a good file.  The file is read with netCDF4
as it is on disk (raw attributes, no decoding); units are judged by
udunits2 (Debian's udunits-bin), called once per distinct unit string.

What is checked is what a reader of the product relies on:
* every data variable has units that udunits accepts and a standard_name
  or long_name; any other variable's units are accepted by udunits too;
* the names in a ``coordinates`` attribute exist, with dimensions among the
  variable's; a ``bounds`` attribute names a variable with the variable's
  dimensions and one more;
* latitude and longitude: valid_range and the data within the globe;
* a _FillValue has the variable's type; coordinate variables (named in a
  ``coordinates`` attribute, or named for a dimension) have none;
* the global attributes of CF and ACDD that the product carries, the
  coverage in time and space when it has time, latitude and longitude
  (geospatial_bounds: a closed WKT polygon, latitude before longitude as
  EPSG:4326 has them, within the latitude bounds), and no global
  ``coordinates`` (CF has none; xarray writes one for a coordinate that no
  variable names);
* a time coordinate's units are "<time unit> since <date>", with a CF
  calendar.
"""

import datetime
import functools
import re
import shutil
import subprocess

import numpy as np

__all__ = ["check", "GLOBAL_ATTRIBUTES", "CONVENTIONS", "CALENDARS", "udunits_problem"]

CONVENTIONS = "CF-1.8, ACDD-1.3"
GLOBAL_ATTRIBUTES = ("Conventions", "title", "summary", "processing_level", "platform",
                     "instrument", "source", "history", "date_created", "product_version",
                     "orbit", "czcs_version", "keywords", "keywords_vocabulary")
CALENDARS = ("standard", "gregorian", "proleptic_gregorian", "noleap", "365_day", "all_leap",
             "366_day", "360_day", "julian", "none")
# The globe: role -> (units, ranges allowed); longitude either way round.
_GLOBE = {"latitude": ("degrees_north", [(-90.0, 90.0)]),
          "longitude": ("degrees_east", [(-180.0, 180.0), (0.0, 360.0)])}
_POLYGON = re.compile(r"^POLYGON \(\((.*)\)\)$")
_DATE = re.compile(r"^(\d{1,4})-(\d{1,2})-(\d{1,2})"
                   r"(?:[ T](\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.\d+)?)?)?"
                   r"\s*(?:Z|UTC|[+-]\d{1,2}(?::?\d{2})?)?$")


def _udunits(have, want):
    exe = shutil.which("udunits2")
    if exe is None:
        raise RuntimeError("udunits2 not found: install Debian's udunits-bin")
    r = subprocess.run([exe, "-A", "-H", have, "-W", want], capture_output=True, text=True,
                       stdin=subprocess.DEVNULL, timeout=60)
    return r.returncode, (r.stdout + r.stderr).strip()


@functools.lru_cache(maxsize=None)
def udunits_problem(unit):
    """None if udunits accepts the unit string, else its complaint."""
    rc, said = _udunits(unit, "")
    if rc != 0 or "Don't recognize" in said or not said:
        return said or f"udunits2 exited with status {rc}"
    return None


@functools.lru_cache(maxsize=None)
def _is_time_unit(unit):
    """True when udunits converts the unit to seconds."""
    rc, said = _udunits(unit, "s")
    return rc == 0 and "x/s =" in said


def _text(v):
    return v.decode() if isinstance(v, bytes) else v


def _attrs(var):
    return {k: var.getncattr(k) for k in var.ncattrs()}


def _names(attr):
    return _text(attr).split() if isinstance(_text(attr), str) else []


def _roles(nc):
    """(coordinates, bounds): the names of coordinate variables (named in a
    coordinates attribute or named for a dimension) and of bounds variables."""
    coords = {n for n in nc.variables if n in nc.dimensions}
    bounds = set()
    for v in nc.variables.values():
        a = _attrs(v)
        coords.update(_names(a.get("coordinates", "")))
        if "bounds" in a:
            bounds.add(_text(a["bounds"]))
    return coords & set(nc.variables), bounds


def _is_time(name, attrs):
    return " since " in str(_text(attrs.get("units", ""))) or attrs.get("standard_name") == "time"


def _globe_role(name, attrs):
    """'latitude', 'longitude' or None."""
    sn = _text(attrs.get("standard_name", ""))
    return sn if sn in _GLOBE else (name if name in _GLOBE else None)


def _units(nc, coords, bounds):
    problems, wanted = [], {}
    for name, v in nc.variables.items():
        a = _attrs(v)
        data = name not in coords and name not in bounds
        if data and "units" not in a:
            problems.append(f"{name}: no units")
        if data and "standard_name" not in a and "long_name" not in a:
            problems.append(f"{name}: neither standard_name nor long_name")
        if "units" in a and not _is_time(name, a):
            wanted.setdefault(str(_text(a["units"])), []).append(name)
    for unit, names in wanted.items():
        said = udunits_problem(unit)
        if said is not None:
            problems += [f"{n}: units {unit!r} not accepted by udunits ({said})" for n in names]
    return problems


def _references(nc):
    problems = []
    for name, v in nc.variables.items():
        a = _attrs(v)
        for c in _names(a.get("coordinates", "")):
            if c not in nc.variables:
                problems.append(f"{name}: coordinates names {c}, which is not in the file")
            elif not set(nc.variables[c].dimensions) <= set(v.dimensions):
                problems.append(f"{name}: coordinate {c} has dimensions "
                                f"{nc.variables[c].dimensions}, not among {v.dimensions}")
        if "bounds" in a:
            b = _text(a["bounds"])
            if b not in nc.variables:
                problems.append(f"{name}: bounds names {b}, which is not in the file")
            else:
                bd = nc.variables[b].dimensions
                if len(bd) != len(v.dimensions) + 1 or bd[:-1] != v.dimensions:
                    problems.append(f"{name}: bounds {b} has dimensions {bd}; expected "
                                    f"{v.dimensions} and one more")
    return problems


def _values(v):
    """The finite values of a variable as stored, float64, its _FillValue left
    out: no masking by valid_range, which would hide values outside it."""
    v.set_auto_maskandscale(False)
    x = np.asarray(v[...], dtype=np.float64).ravel()
    if "_FillValue" in v.ncattrs():
        x = x[x != np.float64(v.getncattr("_FillValue"))]
    return x[np.isfinite(x)]


def _globe(nc):
    problems = []
    for name, v in nc.variables.items():
        a = _attrs(v)
        role = _globe_role(name, a)
        if role is None:
            continue
        units, ranges = _GLOBE[role]
        if _text(a.get("units")) != units:
            problems.append(f"{name}: units {a.get('units')!r}; expected {units!r}")
        inside = lambda lo, hi: any(r0 <= lo and hi <= r1 for r0, r1 in ranges)
        if "valid_range" in a:
            vr = np.asarray(a["valid_range"], np.float64).ravel()
            if vr.size != 2 or not inside(vr[0], vr[1]) or vr[0] >= vr[1]:
                problems.append(f"{name}: valid_range {vr.tolist()} is not within {ranges}")
        x = _values(v)
        if x.size:
            lo, hi = float(x.min()), float(x.max())
            if not inside(lo, hi):
                problems.append(f"{name}: data from {lo} to {hi}, not within {ranges}")
            elif "valid_range" in a and vr.size == 2 and (lo < vr[0] or hi > vr[1]):
                problems.append(f"{name}: data from {lo} to {hi}, outside valid_range "
                                f"{vr.tolist()}")
    return problems


def _fill_values(nc, coords):
    problems = []
    for name, v in nc.variables.items():
        a = _attrs(v)
        if "_FillValue" not in a:
            continue
        if name in coords:
            problems.append(f"{name}: a coordinate variable with _FillValue")
        # netCDF-C casts a fill value to the variable's type when it writes
        # one; files written through HDF5 directly need not.
        fill = np.asarray(a["_FillValue"])
        if v.dtype != str and fill.dtype != v.dtype:
            problems.append(f"{name}: _FillValue of type {fill.dtype}, variable of {v.dtype}")
    return problems


def _date(text):
    """A datetime from an ISO 8601 / udunits date string, or None."""
    m = _DATE.match(str(text).strip())
    if m is None:
        return None
    try:
        return datetime.datetime(*(int(g or 0) for g in m.groups()[:6]))
    except ValueError:
        return None


def _time(nc):
    problems = []
    for name, v in nc.variables.items():
        a = _attrs(v)
        if not _is_time(name, a):
            continue
        units = str(_text(a.get("units", "")))
        unit, sep, origin = units.partition(" since ")
        if not sep or not _is_time_unit(unit.strip()) or _date(origin) is None:
            problems.append(f"{name}: units {units!r} are not '<time unit> since <date>'")
        cal = _text(a.get("calendar"))
        if cal is None:
            problems.append(f"{name}: no calendar")
        elif str(cal).lower() not in CALENDARS:
            problems.append(f"{name}: calendar {cal!r} is not a CF calendar")
    return problems


def _global(nc):
    problems = []
    g = {k: nc.getncattr(k) for k in nc.ncattrs()}
    for k in GLOBAL_ATTRIBUTES:
        if k not in g or (isinstance(g[k], str) and not g[k].strip()):
            problems.append(f"global attribute {k}: missing")
    if "Conventions" in g and g["Conventions"] != CONVENTIONS:
        problems.append(f"global attribute Conventions: {g['Conventions']!r}; "
                        f"expected {CONVENTIONS!r}")
    if "coordinates" in g:
        problems.append(f"global attribute coordinates: {g['coordinates']!r}; CF has no "
                        "global coordinates")
    roles = {}
    for name, v in nc.variables.items():
        a = _attrs(v)
        roles.setdefault("time" if _is_time(name, a) else _globe_role(name, a), v)
    if "time" in roles:
        dates = {}
        for k in ("time_coverage_start", "time_coverage_end"):
            if k not in g:
                problems.append(f"global attribute {k}: missing, and the file has a time")
            elif _date(g[k]) is None:
                problems.append(f"global attribute {k}: {g[k]!r} is not an ISO 8601 time")
            else:
                dates[k] = _date(g[k])
        if len(dates) == 2 and dates["time_coverage_start"] > dates["time_coverage_end"]:
            problems.append("global attributes time_coverage_start/end: start after end")
    for role, short in (("latitude", "lat"), ("longitude", "lon")):
        if role not in roles:
            continue
        keys = [f"geospatial_{short}_min", f"geospatial_{short}_max",
                f"geospatial_{short}_units"]
        missing = [k for k in keys if k not in g]
        problems += [f"global attribute {k}: missing, and the file has {role}" for k in missing]
        if missing:
            continue
        if _text(g[keys[2]]) != _GLOBE[role][0]:
            problems.append(f"global attribute {keys[2]}: {g[keys[2]]!r}; expected "
                            f"{_GLOBE[role][0]!r}")
        x = _values(roles[role])
        lo, hi = float(np.asarray(g[keys[0]])), float(np.asarray(g[keys[1]]))
        if x.size and (lo > x.min() or hi < x.max()):
            problems.append(f"global attributes {keys[0]}/max: {lo} to {hi} do not enclose "
                            f"the data, {x.min()} to {x.max()}")
    if "latitude" in roles and "longitude" in roles:
        problems += _bounds_polygon(g)
    return problems


def _bounds_polygon(g):
    """geospatial_bounds: a closed WKT polygon of (latitude longitude) vertices
    within geospatial_lat_min/max (to the 4 decimals written), in EPSG:4326."""
    if "geospatial_bounds" not in g:
        return ["global attribute geospatial_bounds: missing, and the file has latitude "
                "and longitude"]
    problems = []
    if _text(g.get("geospatial_bounds_crs", "")) != "EPSG:4326":
        problems.append(f"global attribute geospatial_bounds_crs: "
                        f"{g.get('geospatial_bounds_crs')!r}; expected 'EPSG:4326'")
    m = _POLYGON.match(str(_text(g["geospatial_bounds"])))
    try:
        points = np.array([[float(x) for x in p.split()] for p in m.group(1).split(",")])
    except (AttributeError, ValueError):
        return problems + [f"global attribute geospatial_bounds: {g['geospatial_bounds']!r} "
                           "is not a WKT POLYGON"]
    if points.ndim != 2 or points.shape[1] != 2 or len(points) < 4:
        return problems + ["global attribute geospatial_bounds: not a polygon of 3 or more "
                           "(latitude longitude) vertices"]
    if not (points[0] == points[-1]).all():
        problems.append("global attribute geospatial_bounds: the polygon is not closed")
    lat = points[:, 0]
    lo, hi = (float(np.asarray(g.get(k, np.nan))) for k in ("geospatial_lat_min",
                                                             "geospatial_lat_max"))
    if not (lo - 1e-4 <= lat.min() and lat.max() <= hi + 1e-4):
        problems.append(f"global attribute geospatial_bounds: latitudes {lat.min()} to "
                        f"{lat.max()} outside geospatial_lat_min/max {lo} to {hi}")
    return problems


def check(path):
    """The problems of a NetCDF file against CF-1.8 / ACDD-1.3 as the product
    uses them: a list of strings, empty when there are none."""
    import netCDF4

    with netCDF4.Dataset(path) as nc:
        coords, bounds = _roles(nc)
        problems = (_units(nc, coords, bounds) + _references(nc) + _globe(nc)
                    + _fill_values(nc, coords) + _time(nc) + _global(nc))
    return problems
