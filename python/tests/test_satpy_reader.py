# SPDX-License-Identifier: BSD-3-Clause
"""The satpy reader czcs_l1b on level-1B files written by czcs.xarray:
found through the package's entry points alone, bands and angles bit for
bit the file's, lazy in blocks of scan lines, on a swath that resamples,
the RGB composite, and clear errors for files it cannot place."""
import datetime
import json
import os
import re
import subprocess
import sys

import numpy as np
import pytest

satpy = pytest.importorskip("satpy")
xr = pytest.importorskip("xarray")
da = pytest.importorskip("dask.array")
pytest.importorskip("netCDF4")

import dask  # noqa: E402
from pyresample.geometry import AreaDefinition  # noqa: E402

import czcs  # noqa: E402
import czcs.satpy  # noqa: E402
import czcs.synthetic as syn  # noqa: E402
import czcs.xarray as cx  # noqa: E402
from czcs.satpy.l1b import MissingVariableError  # noqa: E402

LINES = 48

BANDS = [(1, 0.443), (2, 0.520), (3, 0.550), (4, 0.670), (5, 0.750)]


def write_product(path, scene, drop_attrs=()):
    out = cx.process(scene)
    for k in drop_attrs:
        del out.attrs[k]
    out.to_netcdf(path, encoding=cx.netcdf_encoding(out))
    return str(path)


@pytest.fixture(scope="module")
def product(tmp_path_factory):
    """A product of LINES scan lines and the file's variables, read back."""
    path = write_product(tmp_path_factory.mktemp("l1b") / "pass_l1b.nc", syn.scene(lines=LINES))
    with xr.open_dataset(path) as f:
        return path, f.load()


def bits(a):
    a = np.asarray(a)
    assert a.dtype == np.float32
    return a.view(np.uint32)


def as_datetime(t):
    return np.datetime64(t, "us").astype(datetime.datetime)


def scene(path, **reader_kwargs):
    return satpy.Scene(reader="czcs_l1b", filenames=[path], reader_kwargs=reader_kwargs)


def test_importing_czcs_and_its_reader_package_leaves_satpy_unimported():
    code = ("import sys, czcs, czcs.xarray, czcs.satpy; czcs.satpy.config_path(); "
            "print(sorted(m for m in sys.modules if m.split('.')[0] == 'satpy'))")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert run.stdout.strip() == "[]"


def test_satpy_finds_the_reader_and_composite_by_entry_point_alone():
    """A clean environment: only the directory holding czcs on the path,
    no SATPY_CONFIG_PATH; the configurations found are those of the czcs
    package imported there."""
    code = ("import json, importlib.metadata as m, satpy.readers, satpy._config as c; "
            "print(json.dumps([m.version('czcs'), "
            "[f for fs in satpy.readers.configs_for_reader('czcs_l1b') for f in fs], "
            "c.get_entry_points_config_dirs('satpy.composites', False)]))")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/tmp"),
           "PYTHONPATH": os.path.dirname(os.path.dirname(czcs.__file__))}
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                         cwd="/")
    assert run.returncode == 0, run.stderr
    version, readers, composites = json.loads(run.stdout)
    assert version == czcs.__version__
    etc = czcs.satpy.config_path()
    assert readers == [os.path.join(etc, "readers", "czcs_l1b.yaml")]
    assert etc in composites


def test_the_datasets_and_composite_the_file_offers(product):
    scn = scene(product[0])
    assert sorted(scn.available_dataset_names()) == [
        "1", "2", "3", "4", "5", "latitude", "longitude", "satellite_azimuth_angle",
        "satellite_zenith_angle"]
    assert "true_color_raw" in scn.available_composite_names()


@pytest.mark.parametrize("band, wavelength", BANDS)
def test_a_band_asked_by_wavelength_is_the_files_radiance_bit_for_bit(product, band, wavelength):
    path, f = product
    scn = scene(path)
    scn.load([wavelength])
    b = scn[wavelength]
    assert b.attrs["name"] == str(band)
    assert b.dims == ("y", "x")
    np.testing.assert_array_equal(bits(b.values), bits(f.radiance.values[:, :, band - 1]))
    wl = b.attrs["wavelength"]
    lo, hi = f.wavelength_bnds.values[band - 1]
    assert (wl.min, wl.central, wl.max) == pytest.approx((lo, f.wavelength.values[band - 1], hi),
                                                        abs=1e-12)
    assert (b.attrs["calibration"], b.attrs["units"], b.attrs["standard_name"]) == (
        "radiance", f.radiance.attrs["units"], f.radiance.attrs["standard_name"])


@pytest.mark.parametrize("name, variable", [
    ("satellite_zenith_angle", "sensor_zenith_angle"),
    ("satellite_azimuth_angle", "sensor_azimuth_angle"),
    ("longitude", "longitude"),
    ("latitude", "latitude"),
])
def test_angles_and_coordinates_are_the_files_bit_for_bit(product, name, variable):
    path, f = product
    scn = scene(path)
    scn.load([name])
    assert scn[name].dims == ("y", "x")
    np.testing.assert_array_equal(bits(scn[name].values), bits(f[variable].values))
    assert scn[name].attrs["standard_name"] == f[variable].attrs["standard_name"]


@pytest.fixture(scope="module", params=["attributes", "time coordinate"])
def timed(request, tmp_path_factory, product):
    """The product, and the same without time_coverage_* (the times come
    from the time coordinate then)."""
    if request.param == "attributes":
        return product
    path = write_product(tmp_path_factory.mktemp("untimed") / "pass_l1b.nc",
                         syn.scene(lines=LINES),
                         drop_attrs=("time_coverage_start", "time_coverage_end"))
    with xr.open_dataset(path) as f:
        assert "time_coverage_start" not in f.attrs
        return path, f.load()


def test_the_attributes_satpy_needs(timed):
    path, f = timed
    scn = scene(path)
    scn.load([0.443, "satellite_zenith_angle"])
    start, end = as_datetime(f.time.values[0]), as_datetime(f.time.values[-1])
    assert start < end
    for name in ("1", "satellite_zenith_angle"):
        a = scn[name].attrs
        assert (a["platform_name"], a["sensor"], a["orbit"]) == ("Nimbus-7", "czcs", 12000)
        assert (a["start_time"], a["end_time"]) == (start, end)
    assert (scn.start_time, scn.end_time) == (start, end)


def test_loading_is_lazy_in_blocks_of_scan_lines(product):
    computed = []

    class Watch(dask.callbacks.Callback):
        def _start(self, dsk):
            computed.append(len(dsk))

    with Watch():
        scn = scene(product[0], chunk_lines=16)
        scn.load([0.443, "satellite_azimuth_angle", "true_color_raw"])
    assert computed == []
    for name in ("1", "satellite_azimuth_angle", "longitude"):
        data = scn[name].data if name != "longitude" else scn["1"].attrs["area"].lons.data
        assert isinstance(data, da.Array)
        assert data.chunks == ((16,) * (LINES // 16), (czcs.PIXELS_PER_LINE,))


def test_resampling_to_a_lat_lon_grid_keeps_the_swaths_values(product):
    path, f = product
    lon, lat = f.longitude.values, f.latitude.values
    step = 0.05
    west, east = np.floor(lon.min()), np.ceil(lon.max())
    south, north = np.floor(lat.min()), np.ceil(lat.max())
    area = AreaDefinition("grid", "lat/lon grid", "grid", {"proj": "longlat", "datum": "WGS84"},
                          int(round((east - west) / step)), int(round((north - south) / step)),
                          (west, south, east, north))
    scn = scene(path)
    scn.load([0.443])
    grid = scn.resample(area, resampler="nearest", radius_of_influence=5000)[0.443]
    assert grid.attrs["area"] is area and grid.shape == area.shape
    values = grid.values
    # The cell holding the swath's middle pixel has a value, and every value
    # is a radiance of the swath (nearest neighbour makes none up).
    col, row = area.get_array_indices_from_lonlat(lon[LINES // 2, 984], lat[LINES // 2, 984])
    assert np.isfinite(values[row, col])
    got = values[np.isfinite(values)]
    assert np.isin(got, f.radiance.values[:, :, 0]).all()
    assert 0 < got.size < values.size


def test_the_rgb_composite_is_bands_4_3_1(product):
    path, f = product
    scn = scene(path)
    scn.load(["true_color_raw"])
    rgb = scn["true_color_raw"]
    assert rgb.dims == ("bands", "y", "x") and list(rgb.bands.values) == ["R", "G", "B"]
    for channel, band in zip("RGB", (4, 3, 1)):
        np.testing.assert_array_equal(bits(rgb.sel(bands=channel).values),
                                      bits(f.radiance.values[:, :, band - 1]))



def test_two_files_of_a_pass_load_as_one_swath_in_time_order(tmp_path):
    whole = syn.scene(lines=2 * 16)
    paths = [write_product(tmp_path / f"{k}_l1b.nc", whole.isel(scan_line=rows))
             for k, rows in (("early", slice(0, 16)), ("late", slice(16, 32)))]
    files = [xr.open_dataset(p).load() for p in paths]
    scn = satpy.Scene(reader="czcs_l1b", filenames=paths[::-1])
    scn.load([0.443, "longitude"])
    for name, want in (("1", [f.radiance.values[:, :, 0] for f in files]),
                       ("longitude", [f.longitude.values for f in files])):
        assert scn[name].shape == (32, czcs.PIXELS_PER_LINE)
        np.testing.assert_array_equal(bits(scn[name].values), bits(np.concatenate(want)))
    assert scn["1"].attrs["area"].shape == (32, czcs.PIXELS_PER_LINE)
    assert (scn["1"].attrs["start_time"], scn["1"].attrs["end_time"]) == (
        as_datetime(files[0].time.values[0]), as_datetime(files[1].time.values[-1]))

@pytest.mark.parametrize("dropped, fails_at, missing", [
    ("longitude", "load", "longitude"),
    ("time", "scene", "time"),
])
def test_a_file_the_reader_cannot_place_is_a_clear_error(tmp_path, dropped, fails_at, missing):
    path = write_product(tmp_path / "cut_l1b.nc", syn.scene(lines=8).drop_vars(dropped))
    with xr.open_dataset(path) as f:
        assert dropped not in f.variables
    message = re.escape(path) + rf": no .*'{missing}'"
    if fails_at == "scene":
        with pytest.raises(MissingVariableError, match=message):
            scene(path)
        return
    scn = scene(path)
    assert missing not in scn.available_dataset_names()
    with pytest.raises(MissingVariableError, match=message):
        scn.load([0.443])
