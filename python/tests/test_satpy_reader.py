# SPDX-License-Identifier: BSD-3-Clause
"""The satpy reader czcs_l1b on level-1B files written by czcs.xarray:
found through the package's entry points alone, bands (counts, radiance,
reflectance) and angles bit for bit the file's, lazy in blocks of scan
lines, on a swath that resamples (nearest and EWA), the RGB composites
(raw, and sun-zenith corrected), files chosen and grouped by the times in
their names, the round trip through satpy's CF writer and reader, and
clear errors for files it cannot place.  Nothing here may reach the
network: satpy's and pyspectral's downloads would fail the test."""
import datetime
import json
import os
import re
import socket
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


@pytest.fixture(autouse=True)
def no_network(monkeypatch):
    """Any connection beyond this machine (a download) fails the test."""
    connect = socket.socket.connect

    def local_only(sock, address):
        if sock.family in (socket.AF_INET, socket.AF_INET6) and \
                not str(address[0]).startswith(("127.", "::1", "localhost")):
            raise AssertionError(f"a connection to {address} was attempted")
        return connect(sock, address)

    monkeypatch.setattr(socket.socket, "connect", local_only)

BANDS = [(1, 0.443), (2, 0.520), (3, 0.550), (4, 0.670), (5, 0.750)]


def write_product(path, scene, drop_attrs=()):
    """The product as the archive writes it; with drop_attrs, a file without
    those attributes (which the writer would add)."""
    out = cx.process(scene)
    if not drop_attrs:
        cx.to_netcdf(out, path)
        return str(path)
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
        "satellite_zenith_angle", "solar_azimuth_angle", "solar_zenith_angle"]
    assert {"true_color_raw", "true_color"} <= set(scn.available_composite_names())
    calibrations = {i["calibration"].name for i in scn.available_dataset_ids() if i["name"] == "1"}
    assert calibrations == {"counts", "radiance", "reflectance"}


@pytest.mark.parametrize("band, wavelength", BANDS)
def test_a_band_asked_by_wavelength_is_the_files_radiance_bit_for_bit(product, band, wavelength):
    path, f = product
    scn = scene(path)
    scn.load([wavelength], calibration="radiance")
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
    ("solar_zenith_angle", "solar_zenith_angle"),
    ("solar_azimuth_angle", "solar_azimuth_angle"),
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


def lat_lon_grid(lon, lat, step):
    """A longitude-latitude grid of step degrees over whole degrees that hold
    the swath."""
    west, east = np.floor(lon.min()), np.ceil(lon.max())
    south, north = np.floor(lat.min()), np.ceil(lat.max())
    return AreaDefinition("grid", "lat/lon grid", "grid", {"proj": "longlat", "datum": "WGS84"},
                          int(round((east - west) / step)), int(round((north - south) / step)),
                          (west, south, east, north))


def test_resampling_to_a_lat_lon_grid_keeps_the_swaths_values(product):
    path, f = product
    lon, lat = f.longitude.values, f.latitude.values
    area = lat_lon_grid(lon, lat, 0.05)
    scn = scene(path)
    scn.load([0.443], calibration="radiance")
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
    scn.load([0.443, "longitude"], calibration="radiance")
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


# --- calibrations ------------------------------------------------------------------

def e490_band_irradiance(lo, hi):
    """F0 of a band of limits lo, hi (um): the mean of pyspectral's ASTM
    E-490 spectrum (W m-2 um-1, linear between its samples) over them, in
    mW cm-2 um-1."""
    from pyspectral.solar import TOTAL_IRRADIANCE_SPECTRUM_2000ASTM
    w, e = np.genfromtxt(TOTAL_IRRADIANCE_SPECTRUM_2000ASTM, unpack=True)
    x = np.concatenate([[lo], w[(w > lo) & (w < hi)], [hi]])
    return np.trapz(np.interp(x, w, e), x) / (hi - lo) / 10.0


def sun_distance_au(t):
    """The Sun's distance in AU at datetime64 t, from the NOAA/Meeus
    formulas (the orbit's eccentricity and the equation of the centre)."""
    T = (np.datetime64(t, "ns") - np.datetime64("2000-01-01T12:00", "ns")) / np.timedelta64(
        1, "D") / 36525.0
    M = np.deg2rad(357.52911 + T * (35999.05029 - 0.0001537 * T))
    e = 0.016708634 - T * (0.000042037 + 0.0000001267 * T)
    C = np.deg2rad(np.sin(M) * (1.914602 - T * (0.004817 + 0.000014 * T))
                   + np.sin(2 * M) * (0.019993 - 0.000101 * T) + np.sin(3 * M) * 0.000289)
    return 1.000001018 * (1 - e * e) / (1 + e * np.cos(M + C))


@pytest.mark.parametrize("band, wavelength", BANDS)
def test_reflectance_is_pi_l_d2_over_the_e490_band_irradiance_and_counts_are_the_inputs(
        product, band, wavelength):
    path, f = product
    scn = scene(path)
    scn.load([wavelength])                          # satpy's default: reflectance
    scn.load([str(band)], calibration="counts")
    refl = scn[satpy.DataQuery(name=str(band), calibration="reflectance")]
    counts = scn[satpy.DataQuery(name=str(band), calibration="counts")]
    a = refl.attrs
    assert (a["calibration"], a["units"], a["standard_name"]) == (
        "reflectance", "%", "toa_bidirectional_reflectance")
    assert (counts.attrs["calibration"], counts.attrs["units"]) == ("counts", "1")
    np.testing.assert_array_equal(counts.values, f.counts.values[:, :, band - 1])
    assert isinstance(refl.data, da.Array)
    lo, hi = f.wavelength_bnds.values[band - 1]
    f0 = e490_band_irradiance(lo, hi)
    assert a["solar_irradiance"] == pytest.approx(f0, rel=5e-6)     # the YAML's F0
    d = sun_distance_au(f.time.values[0])
    want = 100.0 * np.pi * f.radiance.values[:, :, band - 1].astype(np.float64) * d * d / f0
    got = refl.values
    assert got.dtype == np.float32
    # pyorbital's distance (the first-order formula satpy's readers take)
    # is within 5e-4 AU of Meeus's: d^2 within 1e-3.
    np.testing.assert_allclose(got, want, rtol=1e-3)
    assert a["sun_earth_distance_correction_factor"] == pytest.approx(d, abs=5e-4)
    assert 0 < np.nanmean(got) < 100


def test_the_true_color_composite_divides_by_the_files_solar_zenith_cosine(tmp_path):
    """A file whose solar zenith is 60 degrees everywhere: the composite is
    twice the reflectances (the modifier took the file's angle and did not
    compute its own)."""
    out = cx.process(syn.scene(lines=16))
    out["solar_zenith_angle"][:] = np.float32(60.0)
    path = str(tmp_path / "sixty_l1b.nc")
    out.to_netcdf(path, encoding=cx.netcdf_encoding(out))
    scn = scene(path)
    scn.load(["true_color", "4", "3", "1"])
    rgb = scn["true_color"]
    assert rgb.dims == ("bands", "y", "x") and list(rgb.bands.values) == ["R", "G", "B"]
    assert "sunz_corrected" in rgb.attrs["prerequisites"][0]["modifiers"]
    for channel, band in zip("RGB", ("4", "3", "1")):
        np.testing.assert_allclose(rgb.sel(bands=channel).values, 2.0 * scn[band].values,
                                   rtol=1e-6)


# --- times in file names ----------------------------------------------------------

@pytest.fixture(scope="module")
def named(tmp_path_factory):
    """Products of the synthetic scenes' names: three passes, one of them
    cut in two files 3 s apart, and a file named otherwise."""
    d = tmp_path_factory.mktemp("named")
    paths, starts = [], []
    for k in range(3):
        tilt, orbit, lat0, lon0 = syn._scene_parameters(k)
        ds = syn.scene(lines=48, tilt=tilt, orbit=orbit, lat0=lat0, lon0=lon0, seed=k)
        parts = [ds] if k else [ds.isel(scan_line=slice(0, 24)), ds.isel(scan_line=slice(24, 48))]
        for part in parts:
            paths.append(write_product(d / (syn.scene_name(part)[:-3] + "_l1b.nc"), part))
            starts.append(as_datetime(part.time.values[0]))
    other = write_product(d / "other_l1b.nc", syn.scene(lines=8))
    return d, paths, other, starts


def test_find_files_keeps_exactly_the_files_whose_start_is_in_the_window(named):
    d, paths, other, starts = named
    starts = [t.replace(microsecond=0) for t in starts]      # the names' times
    names = [os.path.basename(p) for p in paths]
    assert names[0].startswith("n7_czcs_") and names[0][8:23] == starts[0].strftime(
        "%Y%m%dT%H%M%S")
    for lo, hi, keep in [(starts[0], starts[1], [0, 1]),         # the cut pass, ends inclusive
                         (starts[2], starts[3], [2, 3]),
                         (starts[1] + datetime.timedelta(seconds=1), starts[2], [2]),
                         (starts[3] + datetime.timedelta(seconds=1), None, [])]:
        found = satpy.find_files_and_readers(base_dir=str(d), reader="czcs_l1b",
                                             start_time=lo, end_time=hi or lo)
        want = sorted([paths[i] for i in keep] + [other])   # no time in its name: kept
        assert sorted(found["czcs_l1b"]) == want, (lo, hi)
    reader = satpy.readers.load_reader(next(satpy.readers.configs_for_reader("czcs_l1b")))
    info = dict(reader.filename_items_for_filetype([paths[2]],
                                                   reader.config["file_types"]["czcs_l1b_nc"]))
    assert info[paths[2]]["orbit"] == syn._scene_parameters(1)[1]


def test_multiscene_groups_the_files_by_start_time(named):
    from satpy import MultiScene
    d, paths, other, starts = named
    groups = satpy.readers.group_files(paths, reader="czcs_l1b", group_keys=("start_time",),
                                       time_threshold=30)
    assert sorted(sorted(g["czcs_l1b"]) for g in groups) == sorted(
        [sorted(paths[:2]), [paths[2]], [paths[3]]])
    mscn = MultiScene.from_files(paths, reader="czcs_l1b", group_keys=("start_time",),
                                 time_threshold=30)
    scenes = sorted(mscn.scenes, key=lambda s: s.start_time)
    assert [s.start_time for s in scenes] == [starts[0], starts[2], starts[3]]


# --- resampling and writing -------------------------------------------------------

def test_ewa_needs_no_arguments_and_agrees_with_nearest_on_a_smooth_field(product):
    path, f = product
    area = lat_lon_grid(f.longitude.values, f.latitude.values, 0.01)
    scn = scene(path)
    scn.load(["solar_zenith_angle"])
    assert scn["solar_zenith_angle"].attrs["rows_per_scan"] == czcs.satpy.l1b.ROWS_PER_SCAN
    ewa = scn.resample(area, resampler="ewa")["solar_zenith_angle"].values
    near = scn.resample(area, resampler="nearest",
                        radius_of_influence=2000)["solar_zenith_angle"].values
    both = np.isfinite(ewa) & np.isfinite(near)
    # The swath's pixels are 0.8 to 2 km apart, 0.01 degree cells hold about
    # one: EWA fills about the cells nearest does, and on a field that
    # changes by 0.003 degree a pixel the two agree to a few pixels' change.
    assert both.sum() > 0.9 * np.isfinite(near).sum() > 0
    assert np.abs(ewa - near)[both].max() < 0.02
    assert np.isfinite(ewa).sum() < 1.1 * np.isfinite(near).sum()


def test_the_cf_writer_round_trip_is_bit_for_bit(product, tmp_path):
    import cf_check
    path, f = product
    scn = scene(path)
    names = ["1", "5", "solar_zenith_angle", "satellite_azimuth_angle"]
    scn.load(names)
    scn.load(["3"], calibration="counts")
    # satpy's CF writer draws longitude and latitude anew from the swath (so
    # their encoding is not the reader's) and writes the header it is given.
    pattern = "{platform_name}-{sensor}-{start_time:%Y%m%d%H%M%S}-{end_time:%Y%m%d%H%M%S}.nc"
    scn.save_datasets(writer="cf", filename=str(tmp_path / pattern), header_attrs=dict(f.attrs),
                      encoding={"longitude": {"_FillValue": None},
                                "latitude": {"_FillValue": None}})
    (written,) = tmp_path.glob("Nimbus-7-czcs-*.nc")
    assert cf_check.check(written) == []
    with xr.open_dataset(written) as cf:
        assert {"latitude", "longitude"} <= set(cf.coords)
        for v in cf.data_vars.values():
            assert set(v.attrs.get("coordinates", "").split()) <= set(cf.variables)
    back = satpy.Scene(reader="satpy_cf_nc", filenames=[str(written)])
    back.load(names + ["3", "longitude", "latitude"])
    for k in names + ["3"]:
        assert back[k].dtype == scn[k].dtype == np.float32, k
        np.testing.assert_array_equal(bits(back[k].values), bits(scn[k].values))
        assert back[k].attrs["units"] == scn[k].attrs["units"], k
    for k in ("longitude", "latitude"):
        np.testing.assert_array_equal(bits(back[k].values), bits(f[k].values))


@pytest.mark.parametrize("lazy", [False, True])
def test_missing_counts_are_filled_in_the_product_and_nan_through_satpy(tmp_path, lazy):
    ds = syn.scene(lines=8)
    counts = ds.counts.values.astype(np.float32)
    counts[2, 5, 1] = np.nan            # as a reader decodes a fill value
    ds["counts"] = (ds.counts.dims, counts)
    out = cx.process(ds.chunk({"scan_line": 3}) if lazy else ds)
    assert out.counts.dtype == np.int16
    raw = out.counts.values
    assert raw[2, 5, 1] == cx.COUNT_FILL
    keep = np.isfinite(counts)
    assert (raw[keep] == counts[keep]).all()
    path = str(tmp_path / "gap_l1b.nc")
    out.to_netcdf(path, encoding=cx.netcdf_encoding(out))
    scn = scene(path)
    scn.load(["2"], calibration="counts")
    got = scn["2"].values
    assert np.isnan(got[2, 5]) and np.isfinite(np.delete(got.ravel(), 2 * 1968 + 5)).all()
