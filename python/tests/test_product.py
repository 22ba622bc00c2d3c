# SPDX-License-Identifier: BSD-3-Clause
"""The level-1B product as a georeferenced swath: the synthetic passes'
geometry, the optional longitude and time, the coordinates and the
attributes that need the data."""
import numpy as np
import pytest

xr = pytest.importorskip("xarray")
pytest.importorskip("dask.array")

import czcs
import czcs.synthetic as syn
import czcs.xarray as cx

R_KM = syn.EARTH_RADIUS_KM


def distance_km(lat1, lon1, lat2, lon2):
    """Great-circle distance on the synthetic sphere (haversine, float64)."""
    lat1, lon1, lat2, lon2 = (np.deg2rad(np.asarray(x, np.float64)) for x in (lat1, lon1, lat2, lon2))
    h = np.sin((lat2 - lat1) / 2) ** 2 + np.cos(lat1) * np.cos(lat2) * np.sin((lon2 - lon1) / 2) ** 2
    return 2 * R_KM * np.arcsin(np.sqrt(h))


def bearing_deg(lat1, lon1, lat2, lon2):
    """Initial bearing from point 1 toward point 2, clockwise from north."""
    lat1, lon1, lat2, lon2 = (np.deg2rad(np.asarray(x, np.float64)) for x in (lat1, lon1, lat2, lon2))
    y = np.sin(lon2 - lon1) * np.cos(lat2)
    x = np.cos(lat1) * np.sin(lat2) - np.sin(lat1) * np.cos(lat2) * np.cos(lon2 - lon1)
    return np.rad2deg(np.arctan2(y, x)) % 360.0


def test_an_untilted_pass_has_the_swath_width_and_line_spacing_of_the_orbit():
    lat, lon = syn.swath(400, tilt=0.0, lat0=-5.0, lon0=40.0)
    mid = 200
    width = distance_km(lat[mid, 0], lon[mid, 0], lat[mid, -1], lon[mid, -1])
    # Edge scan angle 39.32 deg at 1.1497 Earth radii: 7.44 deg of arc a side.
    assert 1550.0 < width < 1700.0
    spacing = distance_km(lat[mid, 983], lon[mid, 983], lat[mid + 1, 983], lon[mid + 1, 983])
    assert 0.78 < spacing < 0.82         # 6.4 km/s of ground speed, 0.125 s a line
    # Northbound, heading west of north as a retrograde orbit ascends.
    heading = bearing_deg(lat[mid, 983], lon[mid, 983], lat[mid + 1, 983], lon[mid + 1, 983])
    assert 340.0 < heading < 360.0


@pytest.mark.parametrize("tilt", [0.0, 20.0, -20.0])
def test_the_library_sees_the_satellite_where_the_synthetic_orbit_puts_it(tilt):
    """Longitudes agree with the latitudes: from every pixel the library's
    azimuth points at the line's sub-satellite point (the nadir pixel of an
    untilted line), which the pass's own geometry placed."""
    lines = 40
    lat, lon = syn.swath(lines, tilt=tilt, lat0=20.0, lon0=-30.0)
    flat, flon = syn.swath(lines, tilt=0.0, lat0=20.0, lon0=-30.0)   # same orbit, untilted
    lat_s, lon_s = flat[:, 983:984], flon[:, 983:984]                # scan angle 0: nadir
    _, sena = czcs.scan_angles(lat, np.float32(tilt))
    want = bearing_deg(lat, lon, lat_s, lon_s)
    off = np.abs((want - sena + 180.0) % 360.0 - 180.0)
    far = distance_km(lat, lon, lat_s, lon_s) > 20.0    # the azimuth is undefined at nadir
    assert far.sum() > 0.9 * far.size
    assert off[far].max() < 0.1


def test_a_pass_that_would_run_past_the_turning_latitude_is_refused():
    most = syn.max_lines(75.0)
    lat, _ = syn.swath(most, tilt=0.0, lat0=75.0)
    assert np.isfinite(lat).all() and lat[-1, 983] <= 180.0 - syn.INCLINATION + 1e-4
    with pytest.raises(ValueError, match=rf"at most {most}\b"):
        syn.swath(most + 1, tilt=0.0, lat0=75.0)


def test_the_synthetic_command_names_the_most_lines_it_can_write(tmp_path, capsys):
    with pytest.raises(SystemExit) as e:
        syn.main([str(tmp_path), "--scenes", "2", "--lines", "20000"])
    assert e.value.code == 2
    # Scene 1 starts farther north (-23 degrees) than scene 0: its pass is the shorter.
    assert f"at most {syn.max_lines(-23.0)}" in capsys.readouterr().err
    assert not any(tmp_path.iterdir())


def test_line_times_step_by_an_eighth_of_a_second_and_survive_netcdf(tmp_path):
    ds = syn.scene(lines=5, start="1979-06-01T10:00:00")
    t = ds.time.values
    assert t[0] == np.datetime64("1979-06-01T10:00:00")
    assert (np.diff(t) == np.timedelta64(125, "ms")).all()
    out = cx.process(ds)
    out.to_netcdf(tmp_path / "o.nc")
    with xr.open_dataset(tmp_path / "o.nc") as back:
        assert (back.time.values == t).all()
        assert back.time.encoding["units"].startswith("seconds since 1979-06-01")
        assert back.attrs["time_coverage_start"] == "1979-06-01T10:00:00.000Z"
        assert back.attrs["time_coverage_end"] == "1979-06-01T10:00:00.500Z"


def test_longitude_and_time_are_optional_and_change_no_result():
    ds = syn.scene(lines=6, tilt=-20.0)
    full = cx.process(ds)
    bare = cx.process(ds.drop_vars(["longitude", "time"]))
    # Only the solar angles need them.
    assert set(full.data_vars) - set(bare.data_vars) == {"solar_zenith_angle",
                                                         "solar_azimuth_angle"}
    for k in bare.data_vars:
        assert full[k].values.tobytes() == bare[k].values.tobytes(), k
    assert {"latitude", "longitude", "time"} <= set(full.coords)
    assert "longitude" not in bare.variables and "time" not in bare.variables
    assert "time_coverage_start" not in bare.attrs and "geospatial_lon_min" not in bare.attrs
    assert bare.attrs["geospatial_lat_min"] == float(ds.latitude.min())
    # The coordinates are the input's, bit for bit.
    for k in ("latitude", "longitude"):
        assert full[k].values.tobytes() == ds[k].values.tobytes()


@pytest.mark.parametrize("change, message", [
    (lambda ds: ds.assign(longitude=ds.longitude.transpose()),
     r"longitude: dimensions \('pixel', 'scan_line'\)"),
    (lambda ds: ds.assign(longitude=(("scan_line", "x"), np.zeros((4, 10), np.float32))),
     r"longitude: dimensions \('scan_line', 'x'\) .*expected dimensions \('scan_line', 'pixel'\)"),
    (lambda ds: ds.assign(time=(("scan_line", "band"), np.zeros((4, 5)))),
     r"time: dimensions \('scan_line', 'band'\)"),
    (lambda ds: ds.assign(longitude=ds.longitude.astype(str)), r"longitude: dtype"),
])
def test_optional_variables_out_of_layout_are_refused_by_name(change, message):
    with pytest.raises(ValueError, match=message):
        cx.process(change(syn.scene(lines=4)))


def test_dask_input_keeps_the_coordinates_lazy_and_leaves_the_bounds_to_the_writer():
    ds = syn.scene(lines=12, lon0=179.0)
    lazy = cx.process(ds.chunk({"scan_line": 4}))
    for k in ("latitude", "longitude"):
        assert hasattr(lazy[k].data, "dask"), k
    assert not any(k.startswith(("geospatial", "time_coverage")) for k in lazy.attrs)
    got = cx.coverage_attributes(lazy)
    want = cx.process(ds).attrs
    for k, v in got.items():
        assert want[k] == v, k
    # The swath crosses the antimeridian: west bound east of the east bound.
    assert got["geospatial_lon_min"] > 160.0 > -160.0 > got["geospatial_lon_max"]
    lon = ds.longitude.values
    assert got["geospatial_lon_min"] == float(lon[lon > 0].min())
    assert got["geospatial_lon_max"] == float(lon[lon < 0].max())


def test_band_wavelengths_and_history(tmp_path):
    ds = syn.scene(lines=2).assign_attrs(history="2026-01-01 made by hand", license="CC0-1.0")
    out = cx.process(ds)
    np.testing.assert_array_equal(out.wavelength.values, [0.443, 0.520, 0.550, 0.670, 0.750])
    np.testing.assert_allclose(out.wavelength_bnds.values[:, 1] - out.wavelength_bnds.values[:, 0],
                               [0.02, 0.02, 0.02, 0.02, 0.1], rtol=1e-12)
    lines = out.attrs["history"].splitlines()
    assert lines[0] == "2026-01-01 made by hand" and "czcs.xarray.process" in lines[1]
    assert out.attrs["license"] == "CC0-1.0"
    out.to_netcdf(tmp_path / "o.nc")
    import netCDF4
    with netCDF4.Dataset(tmp_path / "o.nc") as f:
        for k in ("latitude", "longitude", "time", "wavelength", "wavelength_bnds", "tilt"):
            assert "_FillValue" not in f[k].ncattrs(), k
        assert np.isnan(f["radiance"].getncattr("_FillValue"))
        # One order in every process, so that two runs write the same bytes.
        assert f["radiance"].coordinates == "time latitude longitude tilt wavelength"
        assert f["gain"].coordinates == "time tilt"
