# SPDX-License-Identifier: BSD-3-Clause
"""The writer of the level-1B file (czcs.xarray.to_netcdf): the lazy path
writes the bytes and attributes of the numpy path, compressed or not; a
compression the netCDF library cannot apply is refused, never written
uncompressed; attribution comes from the input before the options; the
swath's outline is a closed, counter-clockwise (latitude longitude) WKT
polygon, continuous across the antimeridian."""
import re

import numpy as np
import pytest

netCDF4 = pytest.importorskip("netCDF4")
pytest.importorskip("dask")

import czcs._product_file as pf
import czcs.synthetic as syn
import czcs.xarray as cx

LINES = 10


def raw(path):
    """{variable: raw bytes}, {global attribute: value}, {variable: filters}."""
    with netCDF4.Dataset(path) as nc:
        nc.set_auto_maskandscale(False)
        data = {k: np.asarray(v[...]).tobytes() for k, v in nc.variables.items()}
        filters = {k: v.filters() for k, v in nc.variables.items()}
        attrs = {k: nc.getncattr(k) for k in nc.ncattrs()}
        bounds = nc["wavelength"].getncattr("bounds")
    return data, attrs, filters, bounds


@pytest.mark.parametrize("compress", [None, 1, 9, "zlib:4"])
def test_the_lazy_path_writes_the_numpy_paths_file(tmp_path, compress):
    ds = syn.scene(lines=LINES, lat0=60.0, lon0=175.0)      # across the antimeridian
    eager, lazy = cx.process(ds), cx.process(ds.chunk({"scan_line": 4}))
    cx.to_netcdf(eager, tmp_path / "eager.nc", compress=compress)
    cx.to_netcdf(lazy, tmp_path / "lazy.nc", compress=compress, block_lines=3)
    (d1, a1, f1, b1), (d2, a2, f2, b2) = raw(tmp_path / "eager.nc"), raw(tmp_path / "lazy.nc")
    assert d1 == d2 and b1 == b2 == "wavelength_bnds"
    assert d1["radiance"] == eager.radiance.values.tobytes()   # what process gave, bit for bit
    for a in (a1, a2):
        a.pop("date_created"), a.pop("history")
    assert a1 == a2 and "coordinates" not in a1
    assert a1["geospatial_lon_min"] > a1["geospatial_lon_max"]    # across 180
    level = int(str(compress or 0).split(":")[-1])
    for f in (f1, f2):
        assert f["radiance"]["zlib"] == f["latitude"]["zlib"] == (level > 0)
        assert f["radiance"]["complevel"] == level and f["radiance"]["shuffle"] == (level > 0)
    # A plain to_netcdf of the product has no global coordinates either.
    eager.to_netcdf(tmp_path / "plain.nc")
    assert "coordinates" not in raw(tmp_path / "plain.nc")[1]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["eager.nc", "lazy.nc", "plain.nc"]


@pytest.mark.parametrize("compress", ["zstd", "bzip2:5", "blosc_lz4:3", "lzma", 10, -1,
                                      "zlib:x", True, 2.5])
def test_a_compression_is_applied_or_refused_in_one_line(tmp_path, compress):
    out = cx.process(syn.scene(lines=2))
    path = tmp_path / "out.nc"
    try:
        cx.to_netcdf(out, path, compress=compress)
    except ValueError as e:
        assert "\n" not in str(e) and re.search(r"compression|level", str(e)), e
        assert list(tmp_path.iterdir()) == []
        return
    # Accepted only where the library has the filter: then it is in the file.
    name = compress.split(":")[0]
    assert name in ("zstd", "bzip2", "blosc_lz4"), compress
    with netCDF4.Dataset(path) as nc:
        assert nc["radiance"].filters()[name.split("_")[0]], nc["radiance"].filters()


def test_attribution_comes_from_the_input_then_the_options(tmp_path):
    ds = syn.scene(lines=2)
    ds.attrs.update(creator_name="the input's creator", license="the input's license")
    path = tmp_path / "out.nc"
    cx.to_netcdf(cx.process(ds), path, attribution={
        "creator_name": "an option's creator", "publisher_name": "an option's publisher",
        "publisher_url": None})
    with netCDF4.Dataset(path) as nc:
        got = {k: nc.getncattr(k) for k in nc.ncattrs() if k.startswith(("creator", "publ", "lic"))}
    assert got == {"creator_name": "the input's creator", "license": "the input's license",
                   "publisher_name": "an option's publisher"}
    with pytest.raises(ValueError, match="attribution 'author'"):
        cx.to_netcdf(cx.process(ds), tmp_path / "other.nc", attribution={"author": "x"})
    assert [p.name for p in tmp_path.iterdir()] == ["out.nc"]


def vertices(wkt):
    pairs = re.fullmatch(r"POLYGON \(\((.*)\)\)", wkt).group(1).split(", ")
    return np.array([[float(x) for x in p.split()] for p in pairs])


# Outlines as (lat, lon) walks; (what the polygon's longitudes span, vertices kept).
SQUARE_CW = ([0.0, 1.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 1.0, 0.0])
OUTLINES = [
    ("clockwise walk", SQUARE_CW, 1.0, 4),
    ("counter-clockwise walk", ([0.0, 0.0, 1.0, 1.0], [0.0, 1.0, 1.0, 0.0]), 1.0, 4),
    ("across 180", ([0.0, 0.0, 1.0, 1.0], [179.5, -179.5, -179.5, 179.5]), 1.0, 4),
    ("across -180 the other way", ([0.0, 1.0, 1.0, 0.0], [-179.5, -179.5, 179.5, 179.5]),
     1.0, 4),
    ("NaN vertices", ([0.0, np.nan, 0.0, 1.0, 1.0], [0.0, 0.5, 1.0, 1.0, np.nan]), 1.0, 3),
]


@pytest.mark.parametrize("walk, span, kept", [o[1:] for o in OUTLINES],
                         ids=[o[0] for o in OUTLINES])
def test_the_outline_is_a_closed_counter_clockwise_polygon(walk, span, kept):
    v = vertices(pf.wkt_polygon(*walk))
    lat, lon = v[:, 0], v[:, 1]
    assert (v[0] == v[-1]).all() and len(v) == kept + 1
    assert lon.max() - lon.min() == span
    # Shoelace area with longitude as x, latitude as y: counter-clockwise > 0.
    assert np.sum(lon[:-1] * lat[1:] - lon[1:] * lat[:-1]) > 0


def test_an_outline_without_three_known_vertices_is_none():
    assert pf.wkt_polygon([0.0, np.nan, 1.0], [0.0, 1.0, np.nan]) is None
