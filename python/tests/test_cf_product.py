# SPDX-License-Identifier: BSD-3-Clause
"""The level-1B files against CF-1.8 / ACDD-1.3 (cf_check): the product of
czcs.xarray.process and that of the archive command have no problems, and
the checker finds each fault of a table of small broken files."""
import copy
import shutil
import subprocess
import sys

import numpy as np
import pytest

netCDF4 = pytest.importorskip("netCDF4")
pytest.importorskip("xarray")
if shutil.which("udunits2") is None:
    pytest.skip("udunits2 (Debian's udunits-bin) is not installed", allow_module_level=True)

import cf_check
import czcs.archive  # noqa: F401 - run below as a command (and what reaches its faults)
import czcs.synthetic as syn
import czcs.xarray as cx

# A small file in the product's shape: dimensions, variables (dims, dtype,
# data, attributes, fill value) and global attributes.
GOOD = {
    "dims": {"scan_line": 3, "pixel": 4, "band": 2, "bnds": 2},
    "vars": {
        "radiance": (("scan_line", "pixel", "band"), "f4", 1.5,
                     {"standard_name": "toa_outgoing_radiance_per_unit_wavelength",
                      "units": "mW cm-2 sr-1 um-1",
                      "coordinates": "wavelength latitude longitude time"}, np.float32(np.nan)),
        "gain": (("scan_line",), "i4", 2, {"long_name": "gain", "units": "1",
                                          "coordinates": "time"}, None),
        "band": (("band",), "i4", [1, 2], {"long_name": "band", "units": "1"}, None),
        "wavelength": (("band",), "f8", [0.443, 0.52],
                       {"standard_name": "radiation_wavelength", "units": "um",
                        "bounds": "wavelength_bnds"}, None),
        "wavelength_bnds": (("band", "bnds"), "f8", [[0.433, 0.453], [0.51, 0.53]], {}, None),
        "latitude": (("scan_line", "pixel"), "f4", 30.0,
                     {"standard_name": "latitude", "units": "degrees_north",
                      "valid_range": np.array([-90, 90], np.float32)}, None),
        "longitude": (("scan_line", "pixel"), "f4", -60.0,
                      {"standard_name": "longitude", "units": "degrees_east",
                       "valid_range": np.array([-180, 180], np.float32)}, None),
        "time": (("scan_line",), "i8", [0, 125, 250],
                 {"standard_name": "time", "units": "milliseconds since 1979-03-01 12:00:00",
                  "calendar": "proleptic_gregorian"}, None),
    },
    "globals": {
        "Conventions": "CF-1.8, ACDD-1.3", "title": "t", "summary": "s", "processing_level": "1B",
        "platform": "Nimbus-7", "instrument": "CZCS", "source": "s", "history": "h",
        "date_created": "2024-01-01T00:00:00Z", "product_version": "1", "orbit": np.int32(1),
        "czcs_version": "1", "time_coverage_start": "1979-03-01T12:00:00Z",
        "time_coverage_end": "1979-03-01T12:00:00.250Z", "geospatial_lat_min": 30.0,
        "geospatial_lat_max": 30.0, "geospatial_lon_min": -60.0, "geospatial_lon_max": -60.0,
        "geospatial_lat_units": "degrees_north", "geospatial_lon_units": "degrees_east",
        "geospatial_bounds": "POLYGON ((30 -60, 30 -59.9, 30 -60.1, 30 -60))",
        "geospatial_bounds_crs": "EPSG:4326", "keywords": "k", "keywords_vocabulary": "v",
    },
}


def write(path, d):
    with netCDF4.Dataset(path, "w") as nc:
        for k, n in d["dims"].items():
            nc.createDimension(k, n)
        for name, (dims, dtype, data, attrs, fill) in d["vars"].items():
            v = nc.createVariable(name, dtype, dims, fill_value=fill if fill is not None else False)
            v.setncatts(attrs)
            v[...] = np.broadcast_to(np.asarray(data, dtype=dtype), v.shape)
        nc.setncatts(d["globals"])
    return path


def with_attr(var, key, value):
    def change(d):
        d["vars"][var][3][key] = value
    return change


def with_fill(var, fill):
    def change(d):
        d["vars"][var] = d["vars"][var][:4] + (fill,)
    return change


def with_data(var, data):
    def change(d):
        d["vars"][var] = d["vars"][var][:2] + (data,) + d["vars"][var][3:]
    return change


def without_attr(var, key):
    return lambda d: d["vars"][var][3].pop(key)


def without_global(key):
    return lambda d: d["globals"].pop(key)


BROKEN = [
    ("bad unit", with_attr("radiance", "units", "mW cm-2 sr-1 furlong-7 blorp"),
     "radiance: units 'mW cm-2 sr-1 furlong-7 blorp' not accepted by udunits"),
    ("no name", without_attr("gain", "long_name"), "gain: neither standard_name nor long_name"),
    ("no units", without_attr("gain", "units"), "gain: no units"),
    ("missing coordinate", with_attr("gain", "coordinates", "time tilt"),
     "gain: coordinates names tilt, which is not in the file"),
    ("coordinate of other dims", with_attr("gain", "coordinates", "time latitude"),
     "gain: coordinate latitude has dimensions"),
    ("bounds of wrong dims", lambda d: d["vars"].update(wavelength_bnds=(
        ("bnds", "band"), "f8", 0.5, {}, None)),
     "wavelength: bounds wavelength_bnds has dimensions ('bnds', 'band')"),
    ("coordinate with fill", with_fill("latitude", np.float32(np.nan)),
     "latitude: a coordinate variable with _FillValue"),
    ("dimension variable with fill", with_fill("band", np.int32(-1)),
     "band: a coordinate variable with _FillValue"),
    ("missing ACDD attribute", without_global("summary"), "global attribute summary: missing"),
    ("old conventions", lambda d: d["globals"].update(Conventions="CF-1.6"),
     "global attribute Conventions: 'CF-1.6'"),
    ("no time coverage", without_global("time_coverage_end"),
     "global attribute time_coverage_end: missing, and the file has a time"),
    ("time coverage backwards", lambda d: d["globals"].update(
        time_coverage_start="1979-03-01T12:00:01Z"),
     "global attributes time_coverage_start/end: start after end"),
    ("no geospatial units", without_global("geospatial_lon_units"),
     "global attribute geospatial_lon_units: missing, and the file has longitude"),
    ("latitude out of range", lambda d: (
        with_data("latitude", [[30.0] * 4, [30.0] * 3 + [91.0], [30.0] * 4])(d),
        d["globals"].update(geospatial_lat_max=91.0)),
     "latitude: data from 30.0 to 91.0, not within"),
    ("latitude valid_range", with_attr("latitude", "valid_range", np.array([-90, 95], np.float32)),
     "latitude: valid_range [-90.0, 95.0] is not within"),
    ("geospatial bounds miss the data", lambda d: d["globals"].update(geospatial_lon_min=-59.0),
     "global attributes geospatial_lon_min/max: -59.0 to -60.0 do not enclose"),
    ("global coordinates", lambda d: d["globals"].update(coordinates="wavelength_bnds"),
     "global attribute coordinates: 'wavelength_bnds'; CF has no global coordinates"),
    ("no keywords vocabulary", without_global("keywords_vocabulary"),
     "global attribute keywords_vocabulary: missing"),
    ("no outline", without_global("geospatial_bounds"),
     "global attribute geospatial_bounds: missing"),
    ("outline not WKT", lambda d: d["globals"].update(geospatial_bounds="30 -60, 31 -60"),
     "global attribute geospatial_bounds: '30 -60, 31 -60' is not a WKT POLYGON"),
    ("outline open", lambda d: d["globals"].update(
        geospatial_bounds="POLYGON ((30 -60, 30 -59.9, 30 -60.1, 30 -59))"),
     "global attribute geospatial_bounds: the polygon is not closed"),
    ("outline as longitude latitude", lambda d: d["globals"].update(
        geospatial_bounds="POLYGON ((-60 30, -59.9 30, -60.1 30, -60 30))"),
     "global attribute geospatial_bounds: latitudes -60.1 to -59.9 outside"),
    ("outline without its CRS", without_global("geospatial_bounds_crs"),
     "global attribute geospatial_bounds_crs: None"),
    ("bad time unit", with_attr("time", "units", "metres since 1979-03-01"),
     "time: units 'metres since 1979-03-01' are not '<time unit> since <date>'"),
    ("bad time origin", with_attr("time", "units", "seconds since 1979-13-01"),
     "time: units 'seconds since 1979-13-01' are not"),
    ("no calendar", without_attr("time", "calendar"), "time: no calendar"),
    ("unknown calendar", with_attr("time", "calendar", "lunar"),
     "time: calendar 'lunar' is not a CF calendar"),
]


def test_a_good_small_file_has_no_problems(tmp_path):
    assert cf_check.check(write(tmp_path / "good.nc", GOOD)) == []


@pytest.mark.parametrize("change, expected", [b[1:] for b in BROKEN], ids=[b[0] for b in BROKEN])
def test_the_checker_finds_each_fault(tmp_path, change, expected):
    d = copy.deepcopy(GOOD)
    change(d)
    problems = cf_check.check(write(tmp_path / "broken.nc", d))
    assert len(problems) == 1 and problems[0].startswith(expected), problems


def small_scene(lines=8):
    # Where the first synthetic scene lies: its longitudes taken in [0, 360)
    # as float32 span a hair less than as they are.
    return syn.scene(lines=lines, tilt=20.0, orbit=15000, gains=[2] * 4 + [4] * (lines - 4),
                     lat0=-40.0, lon0=-60.0)


@pytest.mark.parametrize("chunks, block_lines, compress", [
    (None, None, None),
    (4, 3, None),
    (4, 8, 4),
], ids=["numpy", "dask-in-blocks", "dask-compressed"])
def test_the_processed_scene_has_no_problems(tmp_path, chunks, block_lines, compress):
    ds = small_scene()
    out = cx.process(ds if chunks is None else ds.chunk({"scan_line": chunks}))
    assert {"longitude", "time"} <= set(out.coords)   # the checks below need both
    path = tmp_path / "scene_l1b.nc"
    cx.to_netcdf(out, path, block_lines=block_lines, compress=compress)
    assert cf_check.check(path) == []
    import xarray as xr
    with xr.open_dataset(path) as back:        # the values are the product's, bit for bit
        assert back.radiance.values.tobytes() == out.radiance.values.tobytes()
        assert "coordinates" not in back.attrs and back.attrs["geospatial_bounds_crs"]
    if shutil.which("ncdump"):          # Debian's netcdf-bin, when there
        r = subprocess.run(["ncdump", "-h", str(path)], capture_output=True, text=True)
        assert r.returncode == 0, r.stderr
        assert ":geospatial_bounds_crs = \"EPSG:4326\" ;" in r.stdout


def run(*args):
    r = subprocess.run([sys.executable, "-m", *map(str, args)], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr


@pytest.mark.parametrize("options, level", [(("--workers", 0), 0),
                                            (("--workers", 1, "--compress", 2), 2)],
                         ids=["in-process", "cluster-compressed"])
def test_the_archive_output_has_no_problems(tmp_path, options, level):
    src, dst = tmp_path / "in", tmp_path / "out"
    run("czcs.synthetic", src, "--scenes", 2, "--lines", 16)
    run("czcs.archive", *sorted(src.glob("*.nc")), "--output", dst, *options)
    outputs = sorted(dst.glob("*_l1b.nc"))
    assert len(outputs) == 2
    for path in outputs:
        assert cf_check.check(path) == [], path.name
        with netCDF4.Dataset(path) as nc:
            assert nc["radiance"].filters()["complevel"] == level
