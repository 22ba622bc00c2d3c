# SPDX-License-Identifier: BSD-3-Clause
"""The coverage bounds of lazy (Dask-backed) coordinates are those of the
same coordinates in memory, to the bit: across the antimeridian too, where
the longitudes are taken to [0, 360) and back.  That is exact in float64
for float32 longitudes, not in float32 (-100.3 + 360 needs more bits than
float32 has near 260)."""
import numpy as np
import pytest

xr = pytest.importorskip("xarray")
pytest.importorskip("dask")

import czcs.xarray as cx

f32 = lambda x: float(np.float32(x))


def coordinates(lons):
    lon = np.array(lons, np.float32).reshape(2, -1)
    lat = np.linspace(-5.0, 5.0, lon.size, dtype=np.float32).reshape(lon.shape)
    return xr.Dataset(coords={"latitude": (("scan_line", "pixel"), lat),
                              "longitude": (("scan_line", "pixel"), lon)})


@pytest.mark.parametrize("lons, west, east", [
    ([-20.5, 3.0, 10.25, -7.0], -20.5, 10.25),
    # Across the antimeridian, reaching far west of it: west > east.
    ([170.2, 179.9, -179.5, -100.3], f32(170.2), f32(-100.3)),
    ([170.2, np.nan, -179.5, -100.3, -150.7, 175.1], f32(170.2), f32(-100.3)),
    ([-3.7, -100.3, 100.9, 30.1], f32(-100.3), f32(100.9)),
])
def test_lazy_bounds_are_the_eager_ones(lons, west, east):
    ds = coordinates(lons)
    eager = cx.coverage_attributes(ds)
    lazy = cx.coverage_attributes(ds.chunk({"scan_line": 1}))
    assert (eager["geospatial_lon_min"], eager["geospatial_lon_max"]) == (west, east)
    assert lazy == eager
