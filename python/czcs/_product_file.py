# SPDX-License-Identifier: BSD-3-Clause
"""The level-1B file: how a product of czcs.xarray.process goes to disk.

One writer for every caller (czcs.xarray.to_netcdf, the archive's scene
job): the attributes that need the data (coverage in time and space, the
swath's outline as WKT), the ACDD discovery and attribution attributes, the
CF encoding, and optional zlib compression.  A Dask-backed product is
computed and written a block of lines at a time, so that memory does not
grow with the length of a scene; the variables' bits are those of the
product whatever the block, and whatever the compression (zlib is lossless).
"""

import numpy as np

#: The ACDD attribution attributes, taken from the input when it has them.
ATTRIBUTION = ("creator_name", "creator_email", "creator_url", "creator_type",
               "creator_institution", "publisher_name", "publisher_email", "publisher_url",
               "publisher_type", "publisher_institution", "license")
#: ACDD keywords, from the GCMD Science Keywords.
KEYWORDS = ("EARTH SCIENCE > SPECTRAL/ENGINEERING > VISIBLE WAVELENGTHS > VISIBLE RADIANCE, "
            "EARTH SCIENCE > OCEANS > OCEAN OPTICS > OCEAN COLOR")
KEYWORDS_VOCABULARY = "GCMD:GCMD Science Keywords"
#: The outline's vertices along each edge of the swath (and its corners).
OUTLINE_POINTS = 32
LEVELS = range(0, 10)


def compression(compress):
    """The netCDF encoding of a compression, or ValueError with a one-line reason.

    compress: 0 or None (none), a zlib level 1 to 9 (with the shuffle
    filter), "zlib" or "zlib:LEVEL", or the name of another filter of the
    netCDF library ("zstd:LEVEL", "bzip2", ...), accepted only when the
    library applies it: netCDF4 accepts a filter whose plugin is missing and
    writes the data uncompressed without a word, so each one is tried on a
    file in memory first and refused unless it shows in the variable's
    filters."""
    if compress is None or compress is False:
        return {}
    name, level = "zlib", compress
    if isinstance(compress, str):
        name, _, level = compress.strip().lower().partition(":")
        if not level:
            level = 4 if name else 0
        elif not level.isdigit():
            raise ValueError(f"compression {compress!r}: the level after ':' must be 0 to 9")
    if isinstance(level, bool) or not isinstance(level, (int, np.integer, str)):
        raise ValueError(f"compression {compress!r}: expected a zlib level 0 to 9 or NAME:LEVEL")
    level = int(level)
    if level not in LEVELS:
        raise ValueError(f"compression level {level}: expected 0 (none) to 9")
    if level == 0:
        return {}
    if name == "zlib":
        return {"zlib": True, "complevel": level, "shuffle": True}
    why = _filter_missing(name, level)
    if why:
        raise ValueError(f"compression {name}: {why}; zlib (a level 1 to 9) is what this "
                         "netCDF library can apply")
    return {"compression": name, "complevel": level, "shuffle": True}


def _filter_missing(name, level):
    """None if the netCDF library applies the filter name, else why not."""
    import netCDF4

    known = {"zstd": "zstd", "bzip2": "bzip2", "szip": "szip"}
    known.update({k: "blosc" for k in ("blosc_lz", "blosc_lz4", "blosc_lz4hc", "blosc_zlib",
                                       "blosc_zstd")})
    if name not in known:
        return f"unknown to the netCDF library (it knows zlib, {', '.join(sorted(known))})"
    try:
        with netCDF4.Dataset("czcs-filter-probe.nc", "w", diskless=True, persist=False) as nc:
            nc.createDimension("x", 64)
            v = nc.createVariable("x", "f4", ("x",), compression=name, complevel=level,
                                  shuffle=True)
            applied = v.filters().get(known[name])
    except (RuntimeError, ValueError, TypeError, OSError) as e:
        return f"the netCDF library refuses it ({str(e).splitlines()[0]})"
    if not applied:
        return (f"the netCDF library {netCDF4.__netcdf4libversion__} here would write the data "
                "uncompressed (no HDF5 plugin for it)")
    return None


def encoding(out, compress=None):
    """The encoding of every variable of out (see czcs.xarray.netcdf_encoding),
    with the compression's on every variable of one or more dimensions."""
    import czcs.xarray as cx

    filters = compression(compress)
    enc = cx.netcdf_encoding(out)
    if filters:
        for k, v in out.variables.items():
            if v.ndim:
                enc[k].update(filters)
    return enc


def _edge_indices(n, points):
    """Indices 0 .. n-1 of about points + 1 vertices along an edge of n cells."""
    return np.unique(np.linspace(0, n - 1, max(2, min(n, points + 1))).round().astype(int))


def outline_parts(lat, lon):
    """The swath's edge, as (lat, lon) arrays of the walk first line west to
    east... : first line, last pixel, last line back, first pixel back, at
    about OUTLINE_POINTS vertices a side.  Lazy for Dask-backed input."""
    lines, pixels = lat.shape
    p, l = _edge_indices(pixels, OUTLINE_POINTS), _edge_indices(lines, OUTLINE_POINTS)

    def walk(a):
        xp = np if not hasattr(a, "dask") else __import__("dask.array", fromlist=["x"])
        return xp.concatenate([a[0, p], a[l, -1][1:], a[-1, p[::-1]][1:], a[l[::-1], 0][1:]])

    return walk(lat), walk(lon)


def wkt_polygon(lat, lon):
    """geospatial_bounds of an outline: a WKT POLYGON in EPSG:4326's axis order
    (latitude, longitude), counter-clockwise, closed; the longitudes made
    continuous along the walk (a swath across the antimeridian runs on past
    180 or below -180).  None when fewer than three vertices are known."""
    lat, lon = np.asarray(lat, np.float64), np.asarray(lon, np.float64)
    known = np.isfinite(lat) & np.isfinite(lon)
    lat, lon = lat[known], lon[known]
    if lat.size < 3:
        return None
    lon = np.degrees(np.unwrap(np.radians(lon)))
    # A walk around the swath: keep its vertices distinct, close it once.
    keep = np.r_[True, (np.diff(lat) != 0) | (np.diff(lon) != 0)]
    lat, lon = lat[keep], lon[keep]
    if lat[0] == lat[-1] and lon[0] == lon[-1]:
        lat, lon = lat[:-1], lon[:-1]
    if lat.size < 3:
        return None
    # Shoelace area in (x = longitude, y = latitude): positive counter-clockwise.
    if np.sum(lon * np.roll(lat, -1) - np.roll(lon, -1) * lat) < 0:
        lat, lon = lat[::-1], lon[::-1]
    lat, lon = np.r_[lat, lat[0]], np.r_[lon, lon[0]]
    return "POLYGON ((" + ", ".join(f"{y:.4f} {x:.4f}" for y, x in zip(lat, lon)) + "))"


def product_attributes(out, attribution=None):
    """The global attributes the writer adds to out's: those that need the data
    (czcs.xarray.coverage_attributes, and geospatial_bounds with its CRS:
    the swath's outline), the ACDD keywords, and the attribution attributes
    (ATTRIBUTION) of attribution where out has none.  Lazy coordinates are
    computed in one pass, a block at a time."""
    import czcs.xarray as cx

    attrs = {"keywords": KEYWORDS, "keywords_vocabulary": KEYWORDS_VOCABULARY}
    for k, v in (attribution or {}).items():
        if k not in ATTRIBUTION:
            raise ValueError(f"attribution {k!r}: expected one of {', '.join(ATTRIBUTION)}")
        if v is not None and k not in out.attrs:
            attrs[k] = str(v)
    has_geo = all(c in out.variables and out[c].ndim == 2 and out[c].size
                  for c in ("latitude", "longitude"))
    outline = outline_parts(out["latitude"].data, out["longitude"].data) if has_geo else None
    coverage, outline = cx._coverage_and(out, outline)
    attrs.update(coverage)
    if outline is not None:
        wkt = wkt_polygon(*outline)
        if wkt is not None:
            attrs.update(geospatial_bounds=wkt, geospatial_bounds_crs="EPSG:4326")
    return attrs


def write(out, path, compress=None, attribution=None, block_lines=None):
    """out, with product_attributes, to the NetCDF-4 file path (not
    atomically: czcs.xarray.to_netcdf and the scene job write through a
    temporary).  A Dask-backed out is written block_lines lines at a time."""
    compression(compress)                    # a refused compression before any work
    out = out.copy(deep=False)
    _bounds_are_no_coordinates(out)
    enc = encoding(out, compress)
    out.attrs.update(product_attributes(out, attribution))
    lazy = any(hasattr(v.data, "dask") for v in out.variables.values())
    if not lazy or block_lines is None:
        out.to_netcdf(path, format="NETCDF4", encoding=enc)
    else:
        _to_netcdf_in_blocks(out, path, enc, block_lines)


def _bounds_are_no_coordinates(out):
    """A bounds variable belongs to its coordinate: named in its encoding,
    xarray leaves it out of every coordinates attribute, the global one too."""
    for v in out.variables.values():
        if isinstance(v.attrs.get("bounds"), str) and v.attrs["bounds"] in out.variables:
            v.encoding["bounds"] = v.attrs.pop("bounds")


def _to_netcdf_in_blocks(result, path, encoding, block_lines):
    """result.to_netcdf(path, encoding=encoding), the same file, written a
    block of lines at a time: every variable of a block computed together
    (they share their inputs and tasks), written, and let go.

    Dask's own store of a whole dataset orders its tasks variable by
    variable and keeps an input read for one variable (the latitudes, say)
    until every other variable that needs it is written: memory then grows
    with the scene's length."""
    import dask
    try:
        from xarray.backends.api import dump_to_store
        from xarray.backends.common import ArrayWriter
        from xarray.backends.netCDF4_ import NetCDF4DataStore
    except ImportError:              # another xarray: its own store, the same file
        result.to_netcdf(path, format="NETCDF4", encoding=encoding)
        return

    if block_lines < 1:
        raise ValueError(f"block_lines must be 1 or more, got {block_lines}")
    lines = result.sizes["scan_line"]
    store = NetCDF4DataStore.open(path, mode="w", format="NETCDF4")
    try:
        writer = ArrayWriter()
        # Defines every variable and attribute and writes the numpy-backed
        # ones; the Dask-backed ones come back as (source, target) pairs, the
        # sources already in their encoded form (CF time, fill values).
        dump_to_store(result, store, writer, encoding=encoding)
        pairs = list(zip(writer.sources, writer.targets, writer.regions))
        by_line = [r is None and s.ndim > 0 and s.shape[0] == lines for s, _, r in pairs]
        along = [(s, t) for (s, t, _), b in zip(pairs, by_line) if b]
        rest = [p for p, b in zip(pairs, by_line) if not b]
        for i in range(0, lines, block_lines):
            block = slice(i, min(i + block_lines, lines))
            values = dask.compute(*(s[block] for s, _ in along))
            for (_, t), v in zip(along, values):
                t[block] = v
        for s, t, r in rest:
            t[r if r is not None else ...] = s.compute()
    finally:
        store.close()
