# SPDX-License-Identifier: BSD-3-Clause
"""What czcs.xarray.process promises beyond the bits: the orbit after its
clamp, the dtypes of lazy output before it is computed, laziness when only
some variables are Dask-backed, and the attributes the README lists."""
import numpy as np
import pytest

xr = pytest.importorskip("xarray")
da = pytest.importorskip("dask.array")

import czcs
import czcs.synthetic as syn
import czcs.xarray as cx

N = czcs.PIXELS_PER_LINE
DTYPES = {"radiance": np.float32, "sensor_zenith_angle": np.float32,
          "sensor_azimuth_angle": np.float32, "gain": np.int32}


def scene(lines=4, orbit=21000):
    return syn.scene(lines=lines, tilt=20.0, orbit=orbit, gains=[2, 2, 4, 4][:lines], seed=3)


def test_an_orbit_past_the_tables_is_clamped_and_the_clamped_one_recorded():
    past, last = scene(orbit=45000), scene(orbit=39000)
    got, want = cx.process(past), cx.process(last)
    assert got.attrs["orbit"] == 39000 and got.attrs["orbit"].dtype == np.int32
    assert (got.radiance.values.view(np.uint32) == want.radiance.values.view(np.uint32)).all()
    lazy = cx.process(past.chunk({"scan_line": 2}))
    assert lazy.attrs["orbit"] == 39000


@pytest.mark.parametrize("dask_backed", [
    ("counts",), ("latitude",), ("slope",), ("tilt", "yaw"), tuple(cx.LAYOUT)])
def test_any_dask_backed_variable_makes_the_output_lazy_with_its_dtypes(dask_backed):
    from dask.callbacks import Callback
    ds = scene()
    for k in dask_backed:
        ds[k] = ds[k].chunk({"scan_line": 2})
    ran = []
    with Callback(pretask=lambda key, dsk, state: ran.append(key)):
        out = cx.process(ds)
        assert ran == []
        for k, dtype in DTYPES.items():
            assert hasattr(out[k].data, "dask"), k
            assert out[k].dtype == dtype, k     # before anything is computed
        got = out.compute()
    ref = cx.process(scene())
    for k, dtype in DTYPES.items():
        assert got[k].dtype == dtype
        a, b = got[k].values, ref[k].values
        np.testing.assert_array_equal(a.view(np.uint8), b.view(np.uint8))


def test_every_attribute_the_readme_lists():
    ds = scene()
    ds.attrs.update(history="2020-01-01 read from level 0", license="CC0")
    ds = ds.assign_coords(pixel=np.arange(1, N + 1, dtype=np.int16))   # numbered from 1
    out = cx.process(ds)
    a = {k: out[k].attrs for k in out.variables}
    assert a["radiance"]["standard_name"] == "toa_outgoing_radiance_per_unit_wavelength"
    assert a["radiance"]["units"] == "mW cm-2 sr-1 um-1"
    for k, top in (("sensor_zenith_angle", 90), ("sensor_azimuth_angle", 360)):
        assert a[k]["standard_name"] == k and a[k]["units"] == "degree"
        assert a[k]["valid_range"].tolist() == [0, top] and a[k]["valid_range"].dtype == np.float32
    assert a["gain"]["flag_values"].tolist() == [0, 1, 2, 3, 4]
    assert a["gain"]["flag_meanings"].split() == ["no_band_1_slope", "gain_1", "gain_2",
                                                  "gain_3", "gain_4"]
    assert out.band.values.tolist() == [1, 2, 3, 4, 5] and out.band.dtype == np.int32
    centre = [0.443, 0.520, 0.550, 0.670, 0.750]
    width = [0.020, 0.020, 0.020, 0.020, 0.100]
    assert out.wavelength.values.tolist() == centre
    assert a["wavelength"]["standard_name"] == "radiation_wavelength"
    np.testing.assert_allclose(out.wavelength_bnds.values,
                               [[c - w / 2, c + w / 2] for c, w in zip(centre, width)], rtol=1e-12)
    for k in ("latitude", "longitude"):
        assert (out[k].values.view(np.uint32) == ds[k].values.view(np.uint32)).all()
        assert out[k].encoding["_FillValue"] is None
    assert a["latitude"]["valid_range"].tolist() == [-90, 90]
    assert a["longitude"]["valid_range"].tolist() == [-180, 180]
    assert out.pixel.values.tolist() == list(range(1, N + 1)) and out.pixel.dtype == np.int16
    for k in DTYPES:
        if out[k].dtype.kind == "f":
            assert np.isnan(out[k].encoding["_FillValue"])
    g = out.attrs
    assert g["Conventions"] == "CF-1.8, ACDD-1.3" and g["processing_level"] == "1B"
    assert (g["platform"], g["instrument"]) == ("Nimbus-7", "CZCS")
    assert g["title"] == "synthetic CZCS scene" and g["license"] == "CC0"
    assert g["czcs_version"] == g["product_version"] == czcs.__version__
    first, second = g["history"].split("\n")
    assert first == "2020-01-01 read from level 0" and "czcs.xarray.process" in second
    for k in ("summary", "source", "date_created", "time_coverage_start", "time_coverage_end"):
        assert g[k], k
    lat, lon = ds.latitude.values, ds.longitude.values
    assert (g["geospatial_lat_min"], g["geospatial_lat_max"]) == (float(lat.min()), float(lat.max()))
    assert (g["geospatial_lon_min"], g["geospatial_lon_max"]) == (float(lon.min()), float(lon.max()))


def test_coverage_leaves_missing_times_and_coordinates_out():
    ds = scene()
    t = ds.time.values.copy()
    t[0] = np.datetime64("NaT")
    lat = ds.latitude.values.copy()
    lat[lat == lat.min()] = np.nan
    ds = ds.assign(time=("scan_line", t), latitude=(ds.latitude.dims, lat))
    for src in (ds, ds.chunk({"scan_line": 2})):
        out = cx.process(src)
        g = cx.coverage_attributes(out)
        assert g["time_coverage_start"] == str(np.datetime64(t[1], "ms")) + "Z"
        assert g["time_coverage_end"] == str(np.datetime64(t[-1], "ms")) + "Z"
        assert g["geospatial_lat_min"] == float(np.nanmin(lat))
        assert g["geospatial_lat_max"] == float(np.nanmax(lat))


def test_an_orbit_of_true_is_refused():
    with pytest.raises(ValueError, match="orbit: global attribute True"):
        cx.process(scene().assign_attrs(orbit=True))
