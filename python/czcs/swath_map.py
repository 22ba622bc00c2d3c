# SPDX-License-Identifier: BSD-3-Clause
"""A map of processed scenes: one band's radiance of every swath on one
latitude/longitude grid.

    python3 -m czcs.swath_map OUT.png L1B.nc [L1B.nc ...] [--band N]
                              [--resolution DEG] [--extent W E S N] [--radius KM]

plot_map(datasets, path) resamples the swaths (the output of
czcs.xarray.process, with latitude and longitude coordinates) to an
equirectangular grid in EPSG:4326 by nearest neighbour (pyresample's kd-tree,
all swaths in one tree, so that where swaths overlap the nearest pixel
wins): a grid cell takes the value of the nearest pixel within the radius
of influence, NaN when there is none.  The grid covers the swaths with a
margin, or a given extent.  Its longitudes are the shortest interval that
holds every swath: across the antimeridian they run on past 180, and a swath
over a pole takes every longitude (and the grid reaches the pole).  The radius is
at least a cell's half-diagonal on the ground, so every cell that holds a
pixel is drawn; pixels outside a given extent, and cells that hold a pixel
but stayed empty, are a DataNotDrawn warning with their numbers: no data
goes missing without a word.  Each swath's outline and name are drawn over
the image; coastlines too when cartopy is importable and its Natural Earth
coastline is already on disk (nothing is downloaded).  Rendering uses
matplotlib's Agg backend: no display is needed.
"""

import collections
import math
import os
import sys
import warnings

import numpy as np

__all__ = ["plot_map", "SwathMap", "DataNotDrawn", "RADIUS", "MARGIN", "main"]

#: Radius of influence, m, wider than a pixel at the scan's edge.
RADIUS = 5000.0
#: Degrees of grid around the swaths.
MARGIN = 0.5
_WIDTH, _DPI = 12, 100          # 1200 pixels wide
_MAP_WIDTH = 0.8                 # of the figure's width, the rest for labels and colour bar
_NAN_COLOUR = "#dfe6ec"          # the sea of no data: pale blue-grey, in no colour map below

_EARTH_KM = 6371.0

SwathMap = collections.namedtuple("SwathMap", "grid area extent coastlines held outside")
SwathMap.__doc__ = """What plot_map drew: grid (rows north to south, columns west to east)
the resampled radiance, NaN where no pixel is within the radius; area the
pyresample AreaDefinition of the grid; extent (west, east, south, north) in
degrees; coastlines whether coastlines were drawn; held (the grid's shape)
True for the cells that hold the centre of a pixel with a value; outside the
number of pixels with a value whose centre is outside the grid."""


class DataNotDrawn(UserWarning):
    """Pixels with a value that the map does not show: outside its extent,
    or in cells that stayed empty."""


def _swath(ds, band, k, name=None):
    """(name, lon, lat, values) of a scene, lon/lat as 2-D float64 arrays."""
    name = name or ds.attrs.get("input", f"scene {k + 1}")
    for c in ("latitude", "longitude"):
        if c not in ds.variables:
            raise ValueError(f"{name}: no {c}; a map needs the latitude and longitude of "
                             "every pixel (a product of input with longitude)")
    if "radiance" not in ds.variables:
        raise ValueError(f"{name}: no radiance")
    bands = ds["band"].values.tolist() if "band" in ds.variables else [1, 2, 3, 4, 5]
    if band not in bands:
        raise ValueError(f"band {band}: {name} has bands {bands}")
    values = ds["radiance"].isel(band=bands.index(band)).values.astype(np.float32)
    lat = np.asarray(ds["latitude"].values, np.float64)
    lon = np.asarray(ds["longitude"].values, np.float64)
    if lat.shape != values.shape or lon.shape != values.shape:
        raise ValueError(f"{name}: latitude {lat.shape}, longitude {lon.shape} and radiance "
                         f"{values.shape} do not match")
    return name, (lon + 180.0) % 360.0 - 180.0, lat, values


def _winds_round_a_pole(lon, lat):
    """Whether the swath's outline winds once round a pole: the sum of its
    steps in longitude, each taken the short way round, is a full turn.
    (Its pixels' longitudes need not show it: near the pole the few pixels
    round it leave gaps of tens of degrees between their longitudes.)"""
    ox, oy = _outline(lon, lat)
    ox = ox[np.isfinite(ox) & np.isfinite(oy)]
    if ox.size < 3:
        return False
    steps = np.diff(np.r_[ox, ox[0]])
    return bool(abs(((steps + 180.0) % 360.0 - 180.0).sum()) > 180.0)


def _auto_extent(lons, lats, resolution):
    """(west, east, south, north): the shortest interval of longitudes that
    holds every pixel, with a margin, snapped to the resolution; west in
    [-180, 180), east up to west + 360; every longitude when a swath winds
    round a pole (the grid then reaches that pole) or the swaths leave no
    gap of twice the margin."""
    lo = np.concatenate([x[np.isfinite(x)] for x in lons])
    la = np.concatenate([y[np.isfinite(y)] for y in lats])
    if lo.size == 0:
        raise ValueError("no finite longitude in any scene")
    if la.size == 0:
        raise ValueError("no finite latitude in any scene")
    south, north = la.min() - MARGIN, la.max() + MARGIN
    # The largest gap between longitudes round the circle: the grid starts
    # at its east side.
    east360 = np.unique(lo % 360.0)
    gaps = np.diff(np.r_[east360, east360[0] + 360.0])
    k = int(np.argmax(gaps))
    start = east360[(k + 1) % east360.size]
    span = 360.0 - gaps[k]
    full = span + 2 * MARGIN >= 360.0
    for x, y in zip(lons, lats):
        if _winds_round_a_pole(x, y):
            full = True
            if np.nanmean(y) > 0:
                north = 90.0
            else:
                south = -90.0
    snap = lambda x, f: round(f(x / resolution) * resolution, 9)
    if full:
        west, east = -180.0, 180.0
    else:
        west = (start + 180.0) % 360.0 - 180.0 - MARGIN
        west += 360.0 if west < -180.0 else 0.0
        east = snap(west + span + 2 * MARGIN, math.ceil)
        west = snap(west, math.floor)
    return west, east, max(snap(south, math.floor), -90.0), min(snap(north, math.ceil), 90.0)


def _area(resolution, extent):
    from pyresample.geometry import AreaDefinition

    west, east, south, north = (float(x) for x in extent)
    if not (east > west and north > south):
        raise ValueError(f"extent {extent}: expected west < east and south < north")
    width = max(1, int(round((east - west) / resolution)))
    height = max(1, int(round((north - south) / resolution)))
    area = AreaDefinition("swath_map", "equirectangular latitude/longitude grid", "latlon",
                          "EPSG:4326", width, height, (west, south, east, north))
    return area, (west, east, south, north)


def _cells_held(lon, lat, extent, shape):
    """(held, outside): the cells of the grid that hold a pixel's centre, and
    the number of pixels whose centre is off the grid."""
    west, east, south, north = extent
    height, width = shape
    col = np.floor((lon - west) / ((east - west) / width))
    row = np.floor((north - lat) / ((north - south) / height))
    row = np.where(lat == south, height - 1, row)          # the south edge is the grid's
    inside = (col >= 0) & (col < width) & (row >= 0) & (row < height)
    held = np.zeros(shape, bool)
    held[row[inside].astype(np.intp), col[inside].astype(np.intp)] = True
    return held, int(np.count_nonzero(~inside))


def _outline(lon, lat):
    """The edge of a swath: first line, last pixel, last line back, first pixel back."""
    edge = lambda a: np.concatenate([a[0, :], a[:, -1], a[-1, ::-1], a[::-1, 0]])
    return edge(lon), edge(lat)


def _coastline_file():
    """The Natural Earth coastline shapefile if cartopy has it on disk, else None."""
    try:
        from cartopy import config
        from cartopy.io import Downloader
    except ImportError:
        return None
    for resolution in ("50m", "110m"):
        fmt = {"config": config, "category": "physical", "name": "coastline",
               "resolution": resolution}
        try:
            d = Downloader.from_config(("shapefiles", "natural_earth", resolution, "physical",
                                        "coastline"))
            paths = (d.pre_downloaded_path(fmt), d.target_path(fmt))
        except Exception:   # a cartopy of another layout: no coastlines, never a failure
            return None
        for p in paths:
            if p and os.path.exists(p):
                return p
    return None


def _draw_coastlines(ax, extent):
    path = _coastline_file()
    if path is None:
        return False
    from cartopy.io.shapereader import Reader

    west, east, south, north = extent
    for shift in (0.0, 360.0) if east > 180.0 else (0.0,):
        for g in Reader(path).geometries():
            x0, y0, x1, y1 = g.bounds
            if x1 + shift < west or x0 + shift > east or y1 < south or y0 > north:
                continue
            for line in getattr(g, "geoms", [g]):
                x, y = line.xy
                ax.plot(np.asarray(x) + shift, y, color="0.15", linewidth=0.6)
    return True


def plot_map(datasets, path, band=1, resolution=0.05, extent=None, radius=RADIUS,
             title=None, names=None):
    """Writes a PNG map of one band of the scenes to path.

    datasets: xarray Datasets, products of czcs.xarray.process with latitude
    and longitude coordinates.  band: 1 to 5.  resolution: grid spacing in
    degrees.  extent: (west, east, south, north) in degrees, default the
    swaths' with a margin of MARGIN degrees.  radius: radius of influence of
    the nearest-neighbour resampling, m (at least a cell's half-diagonal).
    names: the swaths' labels, default each dataset's input attribute.

    Returns a SwathMap (the grid, its area and extent, whether coastlines
    were drawn, the cells that hold a pixel, the pixels outside the grid).
    ValueError for a scene without latitude or longitude, an unknown band
    or an empty extent; a DataNotDrawn warning for pixels with a value that
    the map does not show.
    """
    import matplotlib
    matplotlib.use("Agg", force=False)
    from matplotlib import patheffects
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure
    from pyresample.geometry import SwathDefinition
    from pyresample.kd_tree import resample_nearest

    datasets = list(datasets)
    if not datasets:
        raise ValueError("no scenes to map")
    if not resolution > 0:
        raise ValueError(f"resolution {resolution}: expected a positive number of degrees")
    names = list(names) if names is not None else [None] * len(datasets)
    if len(names) != len(datasets):
        raise ValueError(f"{len(names)} names for {len(datasets)} scenes")
    swaths = [_swath(ds, band, k, n) for k, (ds, n) in enumerate(zip(datasets, names))]
    names = [s[0] for s in swaths]
    lons, lats = [s[1] for s in swaths], [s[2] for s in swaths]
    area, extent = _area(resolution, _auto_extent(lons, lats, resolution) if extent is None
                         else extent)
    # The longitudes as the grid runs: from its west edge on.
    lons = [extent[0] + (x - extent[0]) % 360.0 for x in lons]

    # One kd-tree over the pixels of every swath whose position is known.
    lon, lat, val = (np.concatenate([a.ravel() for a in arrays])
                     for arrays in (lons, lats, [s[3] for s in swaths]))
    known = np.isfinite(lon) & np.isfinite(lat)
    # pyresample wants the pixels' longitudes within [-180, 180]; the grid's
    # may run on past 180, as the kd-tree matches points on the sphere.
    source = SwathDefinition(lons=(lon[known] + 180.0) % 360.0 - 180.0, lats=lat[known])
    # A cell's centre is within its half-diagonal of any point of it, the
    # most on the ground at the equator.
    half_diagonal = 1000.0 * _EARTH_KM * math.radians(resolution) * math.sqrt(2.0) / 2.0
    grid = resample_nearest(source, val[known], area,
                            radius_of_influence=max(float(radius), half_diagonal * 1.001),
                            fill_value=np.nan)
    grid = np.asarray(grid, dtype=np.float32)
    valued = known & np.isfinite(val)
    held, outside = _cells_held(lon[valued], lat[valued], extent, grid.shape)
    _warn_undrawn(held, grid, outside, int(np.count_nonzero(valued)))

    # 1200 pixels wide, as tall as the map's degrees ask within bounds, room
    # for the title above and the axis label below.
    west, east, south, north = extent
    map_w = _WIDTH * _MAP_WIDTH
    height = min(max(map_w * (north - south) / (east - west), 3.0) + 1.5, 9.0)
    fig = Figure(figsize=(_WIDTH, height), dpi=_DPI)
    FigureCanvasAgg(fig)
    ax = fig.add_axes([0.07, 0.9 / height, _MAP_WIDTH, 1.0 - 1.5 / height])
    ax.set_facecolor(_NAN_COLOUR)
    ok = grid[np.isfinite(grid)]
    lo, hi = np.percentile(ok, (1, 99)) if ok.size else (0.0, 1.0)
    im = ax.imshow(grid, extent=(west, east, south, north), origin="upper", cmap="viridis",
                   vmin=lo, vmax=hi if hi > lo else lo + 1, interpolation="nearest",
                   aspect="equal")
    halo = [patheffects.withStroke(linewidth=2.5, foreground="black")]
    for ds, name, x, y in zip(datasets, names, lons, lats):
        ox, oy = _outline(x, y)
        ax.plot(ox, oy, color="white", linewidth=0.8)
        mid = (x.shape[0] // 2, x.shape[1] // 2)
        if np.isfinite(x[mid]) and np.isfinite(y[mid]):
            orbit = f"\norbit {int(ds.attrs['orbit'])}" if "orbit" in ds.attrs else ""
            ax.text(x[mid], y[mid], name + orbit, fontsize=9, ha="center", va="center",
                    color="white", path_effects=halo)
    coastlines = _draw_coastlines(ax, extent)
    ax.set_xlim(west, east)
    ax.set_ylim(south, north)
    ax.set_xlabel("longitude (degrees east)", fontsize=11)
    ax.set_ylabel("latitude (degrees north)", fontsize=11)
    ax.tick_params(labelsize=10)
    ax.grid(color="white", linewidth=0.4, alpha=0.6)
    # The colour bar beside the axes as the grid's aspect has shaped them.
    ax.apply_aspect()
    box = ax.get_position()
    cax = fig.add_axes([box.x1 + 0.015, box.y0, 0.018, box.height])
    fig.colorbar(im, cax=cax).set_label(
        f"radiance ({datasets[0]['radiance'].attrs.get('units', 'unknown unit')})", fontsize=11)
    cax.tick_params(labelsize=10)
    if title is None:
        wl = ""
        if "wavelength" in datasets[0].variables:
            w = datasets[0]["wavelength"].sel(band=band).values
            wl = f" ({float(w) * 1000:.0f} nm)"
        title = (f"CZCS band {band}{wl} radiance, {len(datasets)} "
                 f"scene{'s' if len(datasets) != 1 else ''}: nearest neighbour on a "
                 f"{resolution:g} degree grid")
    ax.set_title(title, fontsize=13)
    fig.savefig(path, format="png", dpi=_DPI)
    return SwathMap(grid, area, extent, coastlines, held, outside)


def _warn_undrawn(held, grid, outside, pixels):
    empty = int(np.count_nonzero(held & ~np.isfinite(grid)))
    if outside:
        warnings.warn(f"{outside} of {pixels} pixels with a value lie outside the map's extent "
                      "and are not drawn", DataNotDrawn, stacklevel=3)
    if empty:
        warnings.warn(f"{empty} of {int(held.sum())} cells that hold a pixel with a value "
                      "stayed empty", DataNotDrawn, stacklevel=3)


def main(argv=None):
    """The command ``python3 -m czcs.swath_map``: argv (default: sys.argv[1:]) as
    above; returns the exit status, 0 (1, with the reason in one line, for a
    file it cannot map).  Data it cannot draw is a warning line on stderr."""
    import argparse

    import xarray as xr

    from ._command import add_version, prog, reason as _reason
    from .durable import write_whole

    p = argparse.ArgumentParser(prog=prog("czcs-swath-map", "czcs.swath_map"),
                                description="PNG map of processed scenes on a lat/lon grid.")
    p.add_argument("png", help="the image to write")
    p.add_argument("scenes", nargs="+", metavar="L1B.nc",
                   help="processed scenes (the output of czcs.xarray.process or czcs.archive)")
    p.add_argument("--band", type=int, default=1, choices=range(1, 6), metavar="N",
                   help="band to draw, 1 to 5 (default 1)")
    p.add_argument("--resolution", type=float, default=0.05, metavar="DEG",
                   help="grid spacing in degrees (default 0.05)")
    p.add_argument("--extent", type=float, nargs=4, metavar=("W", "E", "S", "N"),
                   help="the grid's extent in degrees (default: the swaths' and a margin)")
    p.add_argument("--radius", type=float, default=RADIUS / 1000.0, metavar="KM",
                   help=f"radius of influence in km (default {RADIUS / 1000.0:g})")
    add_version(p, "czcs-swath-map")
    a = p.parse_args(argv)
    opened = []
    try:
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always", DataNotDrawn)
            for path in a.scenes:
                try:
                    opened.append(xr.open_dataset(path, engine="netcdf4"))
                except (OSError, ValueError) as e:
                    raise ValueError(f"{path}: {_reason(e)}") from None
            # The swaths are named for the files given, not their inputs.
            write_whole(a.png, lambda tmp: plot_map(
                opened, tmp, band=a.band, resolution=a.resolution, extent=a.extent,
                radius=a.radius * 1000.0, names=[os.path.basename(x) for x in a.scenes]))
        for w in said:
            if issubclass(w.category, DataNotDrawn):
                print(f"{p.prog}: warning: {w.message}", file=sys.stderr)
    except (OSError, ValueError) as e:
        print(f"{p.prog}: {_reason(e)}", file=sys.stderr)
        return 1
    finally:
        for ds in opened:
            ds.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
