# SPDX-License-Identifier: BSD-3-Clause
"""Size and write time of the level-1B file at each compression level.

    PYTHONPATH=build/default/python /usr/bin/python3 python/bench/compression.py \
        [--levels 0 1 4 9] [--lines 970] [--repeat 3] [--dir DIR]

The default synthetic scene (czcs.synthetic.scene: 970 lines, the attitude
of real passes) is written as a scene file and processed once; its product
is then written with czcs.xarray.to_netcdf at each zlib level (with the
shuffle filter), the best of R runs timed, and read back.  Printed: the
input's size, and per level the file's size, its ratio to level 0 and to
the input, the write time and the time to read every variable back.  The
values read back are checked to be the product's, bit for bit.
"""

import argparse
import os
import shutil
import tempfile
import time

import numpy as np

import czcs
import czcs.synthetic as syn
import czcs.xarray as cx


def best(f, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return min(times)


def read_all(path):
    import netCDF4
    with netCDF4.Dataset(path) as nc:
        nc.set_auto_maskandscale(False)
        return {k: np.asarray(v[...]) for k, v in nc.variables.items()}


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--levels", type=int, nargs="+", default=[0, 1, 4, 9])
    p.add_argument("--lines", type=int, default=970)
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--dir", help="folder of the files (default: a temporary one, removed)")
    a = p.parse_args(argv)
    work = a.dir or tempfile.mkdtemp(prefix="czcs-compression-")
    os.makedirs(work, exist_ok=True)
    try:
        scene = os.path.join(work, "scene.nc")
        syn.write_scene(syn.scene(lines=a.lines), scene)
        out = cx.process(syn.scene(lines=a.lines))
        size_in = os.path.getsize(scene)
        print(f"libczcs {czcs.__version__}: a synthetic scene of {a.lines} lines, "
              f"input {size_in / 1e6:.1f} MB; best of {a.repeat}")
        print("| level | size (MB) | of level 0 | of the input | write (s) | read (s) |")
        print("|---|---|---|---|---|---|")
        first = None
        for level in a.levels:
            path = os.path.join(work, f"scene_{level}_l1b.nc")
            write = best(lambda: cx.to_netcdf(out, path, compress=level), a.repeat)
            size = os.path.getsize(path)
            first = first or size
            read = best(lambda: read_all(path), a.repeat)
            got = read_all(path)
            assert got["radiance"].tobytes() == out.radiance.values.tobytes()
            assert got["sensor_zenith_angle"].tobytes() == out.sensor_zenith_angle.values.tobytes()
            print(f"| {level} | {size / 1e6:.1f} | {size / first:.2f} | {size / size_in:.2f} | "
                  f"{write:.2f} | {read:.2f} |")
            os.remove(path)
    finally:
        if a.dir is None:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
