# SPDX-License-Identifier: BSD-3-Clause
"""Quicklook images of processed scenes: a scene at a glance.

    python3 -m czcs.quicklook SCENE.nc PNG

plot_scene(ds, path) draws the output of czcs.xarray.process as one PNG: a
true-colour-like composite of bands 3, 2 and 1 with a robust stretch, each
band's radiance with a colour bar in radiance units, the sensor zenith and
azimuth with colour bars in degrees, and a title with the scene's name,
orbit, tilts and gains.  Scan lines run down, pixels across.  Pixels that
are not a number are drawn in one neutral grey and counted in the caption.
A scene of more than MAX_LINES lines is drawn from one line in k (the
panels are a few hundred pixels high), read a part at a time from a lazily
opened file, so that its quicklook needs no more memory than a short one's;
the NaN counts are of every line.  Rendering uses matplotlib's Agg backend:
no display is needed.
"""

import os
import sys

import numpy as np

from ._command import one_line_errors as _one_line_errors, reason as _reason

__all__ = ["plot_scene", "NAN_COLOUR", "STRETCH", "MAX_LINES", "main"]

NAN_COLOUR = (0.5, 0.5, 0.5)   #: neutral grey; none of the colour maps below contains it
STRETCH = (2, 98)               #: percentiles of the composite's stretch, per band
_SIZE, _DPI = (16, 9), 100      # 1600 x 900 pixels
#: A panel is under 400 pixels high; of a longer scene every k-th line is
#: drawn, so that no more than this many lines are in memory at once.
MAX_LINES = 1024


def _values(da):
    return np.asarray(da.values, dtype=np.float64)


def _nan_count(da, lines):
    """NaN values of da, MAX_LINES lines at a time."""
    return sum(int(np.isnan(da.isel(scan_line=slice(i, i + MAX_LINES)).values).sum())
               for i in range(0, lines, MAX_LINES))


def _stretch(a):
    """a scaled to 0..1 between its STRETCH percentiles (NaN stays NaN)."""
    ok = a[np.isfinite(a)]
    if ok.size == 0:
        return a
    lo, hi = np.percentile(ok, STRETCH)
    return np.clip((a - lo) / (hi - lo if hi > lo else 1.0), 0.0, 1.0)


def _list(values):
    u = np.unique(values[np.isfinite(values)]) if values.dtype.kind == "f" else np.unique(values)
    return ", ".join(f"{v:g}" for v in u[:6]) + (", ..." if u.size > 6 else "") or "none"


def plot_scene(ds, path, name=None):
    """Writes a quicklook PNG of a processed scene to path.

    ds: the output of czcs.xarray.process (radiance, sensor_zenith_angle,
    sensor_azimuth_angle, gain; tilt as a coordinate when present).  name:
    the scene's name in the title (default: the input attribute).

    Returns a dict of the panels' boxes in the image, name -> (x0, y0, x1,
    y1) in pixels from the top left, for checking the image.
    """
    import matplotlib
    matplotlib.use("Agg", force=False)
    from matplotlib.figure import Figure
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    lines, npix = ds["sensor_zenith_angle"].shape
    step = -(-lines // MAX_LINES)
    shown = ds.isel(scan_line=slice(None, None, step)) if step > 1 else ds
    rad = _values(shown["radiance"])
    senz, sena = _values(shown["sensor_zenith_angle"]), _values(shown["sensor_azimuth_angle"])
    fig = Figure(figsize=_SIZE, dpi=_DPI)
    FigureCanvasAgg(fig)
    grid = fig.add_gridspec(2, 6, height_ratios=[1.25, 1], left=0.045, right=0.975,
                            top=0.89, bottom=0.1, wspace=0.75, hspace=0.38)
    name = name or ds.attrs.get("input", "scene")
    tilts = _list(_values(ds["tilt"])) if "tilt" in ds.coords else "unknown"
    gains = _list(np.asarray(ds["gain"].values))
    fig.suptitle(f"{name}   orbit {int(ds.attrs.get('orbit', 0))}   tilt {tilts} deg   "
                 f"gain {gains}", fontsize=15)
    extent = (0.5, npix + 0.5, lines + 0.5, 0.5)   # scan lines down, pixels across
    units = ds["radiance"].attrs.get("units", "")
    panels = {}

    def image(ax, key, title, ylabel=True):
        ax.set_title(title, fontsize=11)
        ax.set_xlabel("pixel", fontsize=9)
        if ylabel:
            ax.set_ylabel("scan line", fontsize=9)
        ax.tick_params(labelsize=8)
        panels[key] = ax

    def colour_map(cmap):
        import matplotlib as mpl
        m = mpl.colormaps[cmap].copy()
        m.set_bad(NAN_COLOUR)
        return m

    # The composite: bands 3, 2, 1 as red, green, blue.
    ax = fig.add_subplot(grid[0, 0:2])
    rgb = np.stack([_stretch(rad[..., b]) for b in (2, 1, 0)], axis=-1)
    rgb[np.isnan(rgb).any(axis=-1)] = NAN_COLOUR
    ax.imshow(rgb, extent=extent, aspect="auto", interpolation="nearest")
    image(ax, "composite", f"bands 3, 2, 1 (stretch {STRETCH[0]}-{STRETCH[1]} percentile)")

    for key, data, cmap, label, lim, col in (
            ("zenith", senz, "plasma", "sensor zenith angle (degree)", (0, 90), slice(2, 4)),
            ("azimuth", sena, "hsv", "sensor azimuth angle (degree, clockwise from north)",
             (0, 360), slice(4, 6))):
        ax = fig.add_subplot(grid[0, col])
        im = ax.imshow(data, extent=extent, aspect="auto", interpolation="nearest",
                       cmap=colour_map(cmap), vmin=lim[0], vmax=lim[1])
        fig.colorbar(im, ax=ax, fraction=0.08, pad=0.03).set_label("degree", fontsize=9)
        image(ax, key, label)

    for b in range(5):
        ax = fig.add_subplot(grid[1, b])
        data = rad[..., b]
        ok = data[np.isfinite(data)]
        lo, hi = (np.percentile(ok, (1, 99)) if ok.size else (0, 1))
        im = ax.imshow(data, extent=extent, aspect="auto", interpolation="nearest",
                       cmap=colour_map("viridis"), vmin=lo, vmax=hi)
        cb = fig.colorbar(im, ax=ax, fraction=0.08, pad=0.03)
        cb.set_label(units, fontsize=8)
        cb.ax.tick_params(labelsize=7)
        image(ax, f"band{b + 1}", f"band {b + 1} radiance", ylabel=b == 0)

    # The last cell: the caption.
    ax = fig.add_subplot(grid[1, 5])
    ax.axis("off")
    counts = {k: _nan_count(ds[v], lines) for k, v in (
        ("radiance", "radiance"), ("zenith", "sensor_zenith_angle"),
        ("azimuth", "sensor_azimuth_angle"))}
    ax.add_patch(matplotlib.patches.Rectangle((0.0, 0.78), 0.12, 0.1, color=NAN_COLOUR,
                                              transform=ax.transAxes))
    ax.text(0.16, 0.83, "not a number", va="center", fontsize=10, transform=ax.transAxes)
    ax.text(0.0, 0.7, "\n".join(f"{k}: {v:,} values" for k, v in counts.items()),
            va="top", fontsize=10, transform=ax.transAxes)
    every = f"\none line in {step} drawn" if step > 1 else ""
    ax.text(0.0, 0.15 if step == 1 else 0.22, f"{lines} lines x {npix} pixels{every}\n"
            f"libczcs {ds.attrs.get('czcs_version', '')}",
            va="top", fontsize=9, transform=ax.transAxes)

    fig.canvas.draw()
    height = fig.bbox.height
    boxes = {}
    for key, ax in panels.items():
        b = ax.get_window_extent()
        boxes[key] = (int(np.ceil(b.x0)), int(np.ceil(height - b.y1)), int(b.x1), int(height - b.y0))
    fig.savefig(path, format="png", dpi=_DPI)
    return boxes


@_one_line_errors("czcs-quicklook", "czcs.quicklook")
def main(argv=None):
    """The command ``python3 -m czcs.quicklook SCENE.nc PNG``: draws one
    processed file, written whole; returns the exit status, 0 (1, with the
    reason in one line, for a file it cannot draw)."""
    import argparse

    import xarray as xr

    from ._command import add_version, prog
    from .durable import write_whole

    p = argparse.ArgumentParser(prog=prog("czcs-quicklook", "czcs.quicklook"),
                                description="Quicklook PNG of a processed scene file.")
    p.add_argument("scene", help="a processed scene (NetCDF, the output of czcs.xarray.process)")
    p.add_argument("png", help="the image to write")
    add_version(p, "czcs-quicklook")
    a = p.parse_args(argv)
    try:
        ds = xr.open_dataset(a.scene, engine="netcdf4")
    except (OSError, ValueError) as e:
        raise ValueError(f"{a.scene}: {_reason(e)}") from None
    with ds:                                   # read as drawn: a long scene in part
        write_whole(a.png, lambda tmp: plot_scene(ds, tmp, name=os.path.basename(a.scene)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
