# SPDX-License-Identifier: BSD-3-Clause
"""Scenes as xarray Datasets: bits for every chunking, laziness, a
distributed cluster, NetCDF in and out, missing data, the archive command."""
import os
import subprocess
import sys

import numpy as np
import pytest

xr = pytest.importorskip("xarray")
da = pytest.importorskip("dask.array")

import czcs
import czcs.synthetic as syn
import czcs.xarray as cx

from scene_reference import reference

N = czcs.PIXELS_PER_LINE
GAINS = [2] * 5 + [4] * 7      # a gain change between lines 4 and 5


def scene(lines=12):
    # A steady attitude that changes once: lines of sight kept, then recomputed.
    ds = syn.scene(lines=lines, tilt=-20.0, orbit=21000, gains=GAINS[:lines], seed=2,
                   attitude="steady")
    if lines > 9:
        ds["slope"][8, 0] = 1e6    # identifies no gain: line 8 carries gain 4
        ds["roll"][9:] = 0.3       # the attitude changes: the lines of sight are recomputed
    return ds


def assert_same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    assert a.dtype == b.dtype and a.shape == b.shape
    if a.dtype.kind == "f":
        np.testing.assert_array_equal(np.isnan(a), np.isnan(b))
        keep = ~np.isnan(a)
        a, b = a[keep], b[keep]
    assert (a.view(np.uint8) == b.view(np.uint8)).all()


@pytest.mark.parametrize("chunks", [None, 1, 4, (3, 4, 5), 12])
def test_process_has_the_bits_of_the_whole_scene_for_every_chunking(chunks):
    ds = scene()
    ref = reference(ds)
    assert ref["gain"].tolist() == [2] * 5 + [4] * 7
    src = ds if chunks is None else ds.chunk({"scan_line": chunks})
    out = cx.process(src)
    if chunks is not None:
        assert out.radiance.chunks[0] == src.counts.chunks[0]
        assert out.radiance.chunks[1:] == ((N,), (5,))
    out = out.compute()
    for k, v in ref.items():
        assert_same_bits(out[k].values, v)
    assert out.radiance.dtype == np.float32 and out.gain.dtype == np.int32


def test_dask_input_computes_nothing_until_asked():
    from dask.callbacks import Callback
    ran = []
    with Callback(pretask=lambda key, dsk, state: ran.append(key)):
        out = cx.process(scene().chunk({"scan_line": 4}))
        assert ran == []
        assert all(hasattr(out[k].data, "dask") for k in out.data_vars)
        out.compute()
    assert ran


def test_chunks_of_other_dimensions_are_brought_to_one():
    ds = scene().chunk({"scan_line": 5, "pixel": 100, "band": 2})
    out = cx.process(ds)
    assert out.sensor_zenith_angle.chunks == ((5, 5, 2), (N,))
    assert_same_bits(out.radiance.values, reference(scene())["radiance"])


def test_process_on_a_local_cluster_of_worker_processes():
    distributed = pytest.importorskip("distributed")
    ds = scene()
    ref = reference(ds)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        out = cx.process(ds.chunk({"scan_line": 3})).compute()
        assert len(client.scheduler_info()["workers"]) == 2
    for k, v in ref.items():
        assert_same_bits(out[k].values, v)


def test_netcdf_round_trip_keeps_bits_and_attributes(tmp_path):
    ds = scene()
    ds["latitude"][2, 100] = np.nan          # missing: a NaN azimuth there
    out = cx.process(ds)
    path = tmp_path / "out.nc"
    out.to_netcdf(path)
    with xr.open_dataset(path) as back:
        back = back.load()
    for k in out.variables:
        assert_same_bits(back[k].values, out[k].values)
        assert back[k].attrs.keys() >= out[k].attrs.keys()
        for a, v in out[k].attrs.items():
            np.testing.assert_array_equal(back[k].attrs[a], v)
    assert back.attrs == {k: back.attrs[k] for k in out.attrs} and \
        back.attrs["czcs_version"] == czcs.__version__ and back.attrs["orbit"] == 21000
    assert out.sensor_zenith_angle.attrs["standard_name"] == "sensor_zenith_angle"
    assert out.sensor_azimuth_angle.attrs["standard_name"] == "sensor_azimuth_angle"
    assert "clockwise from north" in out.sensor_azimuth_angle.attrs["comment"]
    for k in out.variables:
        # The bounds take the units of their coordinate; the time's are its encoding.
        if k not in ("wavelength_bnds", "time"):
            assert "units" in out[k].attrs and "long_name" in out[k].attrs, k
    assert np.isnan(out.sensor_azimuth_angle.values[2, 100])


def test_fill_values_from_a_netcdf_file_give_nan_not_numbers(tmp_path):
    ds = scene(6)
    path = tmp_path / "scene.nc"
    counts = ds.counts.values.copy()
    counts[1, 50, 3] = -999                   # the file's fill value
    ds["counts"] = (ds.counts.dims, counts)
    ds["slope"][3, 0] = np.nan                 # no band-1 slope: bands 1-4 of line 3
    ds.to_netcdf(path, encoding={"counts": {"_FillValue": np.int16(-999)}})
    with xr.open_dataset(path) as f:
        back = f.load()
    assert back.counts.dtype.kind == "f"      # the reader decoded the fill value to NaN
    for src in (back, back.chunk({"scan_line": 2})):
        out = cx.process(src).compute()
        rad = out.radiance.values
        assert np.isnan(rad[1, 50, 3]) and not np.isnan(rad[1, 50, [0, 1, 2, 4]]).any()
        assert np.isnan(rad[3, :, :4]).all() and not np.isnan(rad[3, :, 4]).any()
        assert out.gain.values.tolist() == [2, 2, 2, 0, 2, 4]
        # What the masks do not touch keeps the bits of unmasked input.
        clean = reference(ds)["radiance"]
        keep = ~np.isnan(rad)
        assert_same_bits(rad[keep], clean[keep])


@pytest.mark.parametrize("change, message", [
    (lambda ds: ds.drop_vars("latitude"), r"latitude: missing"),
    (lambda ds: ds.isel(pixel=slice(0, 100)),
     r"counts: dimensions \('scan_line', 'pixel', 'band'\) \(scan_line: 12, pixel: 100, "
     r"band: 5\); expected dimensions .* pixel: 1968, band: 5"),
    (lambda ds: ds.isel(band=slice(0, 4)), r"counts: .*band: 4\); expected"),
    (lambda ds: ds.assign(latitude=ds.latitude.transpose()),
     r"latitude: dimensions \('pixel', 'scan_line'\)"),
    (lambda ds: ds.assign_attrs(orbit="12000"), r"orbit: global attribute '12000'"),
    (lambda ds: xr.Dataset(ds.data_vars, ds.coords), r"orbit: missing"),
])
def test_a_scene_out_of_layout_is_refused_by_name(change, message):
    with pytest.raises(ValueError, match=message):
        cx.process(change(scene()))


def run(*args, **kw):
    return subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True,
                          env=os.environ, **kw)


def test_archive_command_survives_bad_scenes_and_resumes(tmp_path):
    src, dst = tmp_path / "in", tmp_path / "out"
    r = run("czcs.synthetic", str(src), "--scenes", "3", "--lines", "7")
    assert r.returncode == 0, r.stderr
    (src / "corrupt.nc").write_bytes(b"\x89HDF\r\n not really")
    syn.scene(lines=3).drop_vars("tilt").to_netcdf(src / "nolayout.nc")
    inputs = sorted(str(p) for p in src.glob("*.nc"))
    # A killed run left a partial file: it is removed, never taken as done.
    dst.mkdir()
    (dst / ".scene_000_l1b.nc.partial-12345").write_bytes(b"half")
    r = run("czcs.archive", *inputs, "--output", str(dst), "--workers", "2")
    assert r.returncode == 1
    assert "failed: " + str(src / "corrupt.nc") in r.stderr
    assert "failed: " + str(src / "nolayout.nc") + ": ValueError: tilt: missing" in r.stderr
    assert r.stdout.strip().splitlines()[-1].startswith("5 scenes: 3 done, 0 skipped, 2 failed in ")
    scenes = sorted(p.name[:-3] for p in src.glob("n7_czcs_*.nc"))
    assert len(scenes) == 3
    assert sorted(os.listdir(dst)) == [f"{s}_l1b.nc" for s in scenes]
    for s in scenes:
        with xr.open_dataset(src / f"{s}.nc") as f:
            ref = cx.process(f.load())
        with xr.open_dataset(dst / f"{s}_l1b.nc") as f:
            got = f.load()
        for v in ref.data_vars:
            assert_same_bits(got[v].values, ref[v].values)
        assert got.attrs["input"] == f"{s}.nc"
    # The second run skips what is done; the bad scenes fail again.
    r = run("czcs.archive", *inputs, "--output", str(dst), "--workers", "0")
    assert r.returncode == 1
    assert r.stdout.strip().startswith("5 scenes: 0 done, 3 skipped, 2 failed")
    good = [i for i in inputs if "n7_czcs_" in i]
    r = run("czcs.archive", *good, "--output", str(dst), "--workers", "0")
    assert r.returncode == 0 and r.stdout.startswith("3 scenes: 0 done, 3 skipped, 0 failed")
