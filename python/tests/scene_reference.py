# SPDX-License-Identifier: BSD-3-Clause
"""A scene's results from the in-process functions, line by line state and
all, for the tests to hold czcs.xarray.process to."""
import czcs


def reference(ds):
    """Radiances and gains from Calibrator.calibrate_scene, zenith and
    azimuth from czcs.scan_angles, on the whole scene ds."""
    counts, slp, ofs = (ds[k].values for k in ("counts", "slope", "intercept"))
    rad, gains = czcs.Calibrator(int(ds.attrs["orbit"])).calibrate_scene(counts, slp, ofs)
    senz, sena = czcs.scan_angles(*(ds[k].values for k in ("latitude", "tilt", "roll", "pitch",
                                                           "yaw")))
    return {"radiance": rad, "gain": gains, "sensor_zenith_angle": senz,
            "sensor_azimuth_angle": sena}
