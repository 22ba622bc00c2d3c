# SPDX-License-Identifier: BSD-3-Clause
"""Synthetic CZCS scenes in the library's scene layout, for trying things out.

    python3 -m czcs.synthetic DIR --scenes N [--lines L] [--seed S] [--steady-attitude]

writes DIR/n7_czcs_<start: YYYYmmddTHHMMSS>_o<orbit: 5 digits>.nc (see
scene_name): swaths of ascending (northbound) passes,
the lines of sight of the instrument from a circular orbit at the height and
inclination of the satellite over a spherical Earth, one scan line every
0.125 s, with each pixel's latitude, longitude and each line's time; tilts
+20, 0 and -20 in turn across scenes, an attitude that wanders slowly and
changes a little from every scan line to the next, as attitude telemetry
does (see line_attitude(); --steady-attitude: the same small attitude on
every line), calibration slopes of gains that change within some scenes,
and orbits and places across the mission, each in daylight: the ascending
node is crossed at NODE_LOCAL_HOURS local mean solar time, as the
satellite's sun-synchronous orbit did (see ascending_node).  A pass ends
at the orbit's turning latitude: a scene that would run past it is refused, naming the
most lines it can have.  Each file is written whole or not at all (a
temporary name, then a rename).

The functions swath(), latitudes(), line_attitude() and counts() give the same
data as numpy arrays.
"""

import argparse
import os
import sys

import numpy as np

from .calibration import builtin_slope_table
from .durable import write_whole
from .geometry import ORBIT_PLANE_ANGLE, PIXELS_PER_LINE, RADIUS_RATIO, line_of_sight

from ._command import one_line_errors as _one_line_errors

__all__ = ["scan_angles_deg", "swath", "latitudes", "line_times", "max_lines", "line_attitude",
           "counts", "calibration_lines", "scene", "write_scene", "main", "ascending_node",
           "scene_name", "NODE_LOCAL_HOURS", "MEAN_ATTITUDE",
           "WANDER_DEGREES", "WANDER_PERIODS_S", "JITTER_DEGREES"]

# Band-1 slopes of the four gains (the built-in table), and slopes and
# offsets of the other bands as they come with the data.
_BAND1 = [0.04452, 0.03598, 0.02968, 0.02113]


def scan_angles_deg():
    """The scan angle of each pixel, degrees: float32(ip) * 0.04f - 39.36f."""
    ip = np.arange(1, PIXELS_PER_LINE + 1, dtype=np.float32)
    return (ip * np.float32(0.04) - np.float32(39.36)).astype(np.float64)


# The orbit: circular, at the radius the geometry assumes (RADIUS_RATIO Earth
# radii), its plane ORBIT_PLANE_ANGLE from the polar axis and retrograde
# (inclination 99.28 degrees), over a sphere that does not turn under it: the
# ground track is a great circle, whose angle to the meridian is the one the
# library's geometry uses.  One scan line every LINE_SECONDS.
EARTH_RADIUS_KM = 6371.0
GM_KM3_S2 = 398600.4418
INCLINATION = 90.0 + ORBIT_PLANE_ANGLE
LINE_SECONDS = 0.125
ORBIT_SECONDS = 2.0 * np.pi * np.sqrt((RADIUS_RATIO * EARTH_RADIUS_KM) ** 3 / GM_KM3_S2)
LINE_ANGLE = 2.0 * np.pi * LINE_SECONDS / ORBIT_SECONDS   # along the orbit, radians a line
TURNING_LATITUDE = 180.0 - INCLINATION                    # where an ascending pass turns south
# Orbits are counted from this time (a fixed reference, not a launch date).
EPOCH = np.datetime64("1978-11-01T00:00:00", "ns")
#: Local mean solar time at the ascending node, in hours (the orbit was
#: sun-synchronous, with its northbound daytime node near noon).
NODE_LOCAL_HOURS = 12.0


def _argument_of_latitude(lat0):
    """Angle along the orbit from the ascending node, radians, of an
    ascending pass at latitude lat0 (degrees)."""
    s = np.sin(np.deg2rad(lat0)) / np.sin(np.deg2rad(INCLINATION))
    if not -1.0 <= s <= 1.0:
        raise ValueError(f"lat0: {lat0} is beyond the orbit's turning latitude "
                         f"{TURNING_LATITUDE:.2f}")
    return float(np.arcsin(s))


def max_lines(lat0=30.0):
    """The number of scan lines of an ascending pass from lat0 up to the
    orbit's turning latitude (TURNING_LATITUDE), where it turns south."""
    u0 = _argument_of_latitude(lat0)
    return int(np.floor((np.pi / 2 - u0) / LINE_ANGLE + 1e-9)) + 1


def swath(lines, tilt=20.0, lat0=30.0, lon0=0.0, roll=0.0, pitch=0.0, yaw=0.0):
    """(latitude, longitude): (lines, 1968) float32 degrees of an ascending pass.

    The sub-satellite point of line l moves along the orbit's ground track
    from (lat0, lon0), one line every LINE_SECONDS; each pixel lies at the
    earth-central angle rth of its line of sight, in the direction rpsi from
    the track, which runs at the track angle delta west of north:
    sin(lat) = sin(lat_s) cos(rth) + cos(lat_s) sin(rth) cos(rpsi - delta)
    and the longitude follows by the same spherical triangle.  roll, pitch,
    yaw: degrees, scalars or one value per line.  ValueError when the pass
    would run past the turning latitude (see max_lines).
    """
    most = max_lines(lat0)
    if lines > most:
        raise ValueError(f"lines: {lines} scan lines from latitude {lat0} run past the orbit's "
                         f"turning latitude {TURNING_LATITUDE:.2f}; at most {most}")
    rad = np.pi / 180.0
    inc = INCLINATION * rad
    u0 = _argument_of_latitude(lat0)
    u = u0 + LINE_ANGLE * np.arange(lines)
    node = lon0 * rad - np.arctan2(np.cos(inc) * np.sin(u0), np.cos(u0))
    lat_s = np.arcsin(np.clip(np.sin(inc) * np.sin(u), -1.0, 1.0))[:, None]
    lon_s = (node + np.arctan2(np.cos(inc) * np.sin(u), np.cos(u)))[:, None]
    column = lambda v: np.asarray(v)[:, None] if np.ndim(v) else v    # one value a line
    rpsi, _, rth = line_of_sight(scan_angles_deg(), tilt=tilt, roll=column(roll),
                                 pitch=column(pitch), yaw=column(yaw))
    delta = np.arcsin(np.clip(np.sin(ORBIT_PLANE_ANGLE * rad) / np.cos(lat_s), -1.0, 1.0))
    bearing = rpsi - delta
    s = np.sin(lat_s) * np.cos(rth) + np.cos(lat_s) * np.sin(rth) * np.cos(bearing)
    lat = np.arcsin(np.clip(s, -1.0, 1.0))
    lon = lon_s + np.arctan2(np.sin(bearing) * np.sin(rth) * np.cos(lat_s),
                             np.cos(rth) - np.sin(lat_s) * s)
    lon = (lon / rad + 180.0) % 360.0 - 180.0
    return (lat / rad).astype(np.float32), lon.astype(np.float32)


def latitudes(lines, tilt=20.0, lat0=30.0, roll=0.0, pitch=0.0, yaw=0.0):
    """(lines, 1968) float32 pixel latitudes, degrees, of an ascending pass
    from lat0 (see swath)."""
    return swath(lines, tilt, lat0, 0.0, roll, pitch, yaw)[0]


def ascending_node(orbit, lat0=30.0, lon0=0.0):
    """(time, longitude) of the ascending node of the pass of the given
    orbit through (lat0, lon0): datetime64[ns] and degrees east.

    The node's longitude is the swath's (see swath); its time is on the day
    the orbit number falls on (EPOCH plus orbit orbital periods), when the
    local mean solar time there is NODE_LOCAL_HOURS: UT = NODE_LOCAL_HOURS
    - longitude / 15 hours, taken modulo a day."""
    rad = np.pi / 180.0
    u0 = _argument_of_latitude(lat0)
    inc = INCLINATION * rad
    node = lon0 - np.arctan2(np.cos(inc) * np.sin(u0), np.cos(u0)) / rad
    node = (node + 180.0) % 360.0 - 180.0
    day = (EPOCH + np.timedelta64(int(round(orbit * ORBIT_SECONDS)), "s")).astype("datetime64[D]")
    hours = (NODE_LOCAL_HOURS - node / 15.0) % 24.0
    return day.astype("datetime64[ns]") + np.timedelta64(int(round(hours * 3.6e12)), "ns"), node


def _pass_start(orbit, lat0, lon0):
    """The time of the first line of the pass through (lat0, lon0): the
    ascending node's time plus the way from the node to lat0 along the
    orbit, to the millisecond."""
    node_time, _ = ascending_node(orbit, lat0, lon0)
    ahead = _argument_of_latitude(lat0) / (2.0 * np.pi) * ORBIT_SECONDS
    return (node_time + np.timedelta64(int(round(ahead * 1e9)), "ns")).astype("datetime64[ms]")


def scene_name(ds):
    """The file name of a scene: n7_czcs_<first line's time, to the second
    down: YYYYmmddTHHMMSS>_o<orbit, 5 digits>.nc."""
    t = np.datetime64(ds["time"].values[0], "s").astype(object)
    return f"n7_czcs_{t:%Y%m%dT%H%M%S}_o{int(ds.attrs['orbit']):05d}.nc"


def line_times(lines, start):
    """datetime64[ns] of each scan line: start, then one every LINE_SECONDS."""
    step = np.timedelta64(int(LINE_SECONDS * 1e9), "ns")
    return np.datetime64(start, "ns") + step * np.arange(lines)


# The attitude of a three-axis-stabilised spacecraft held on the local
# vertical by momentum wheels and horizon sensors: a small mean offset (the
# sensors' alignment), a slow wander of the control loop about it, and a
# jitter of the telemetry from one scan line to the next.
#: Mean roll, pitch and yaw of the synthetic passes, degrees (the steady attitude).
MEAN_ATTITUDE = (0.12, -0.08, 0.03)
#: The most the slow wander takes each axis from its mean, degrees.
WANDER_DEGREES = 0.25
#: The shortest and longest period of the wander, seconds (three to ten minutes).
WANDER_PERIODS_S = (180.0, 600.0)
#: The jitter from one scan line to the next, uniform within plus or minus this, degrees.
JITTER_DEGREES = 0.004


def line_attitude(lines, seed=0, kind="wandering", mean=MEAN_ATTITUDE):
    """(roll, pitch, yaw): (lines,) float32 degrees, the attitude of each scan line.

    kind "wandering": each axis is mean plus a slow wander, the sum of two
    sinusoids of amplitudes 0.6 and 0.4 WANDER_DEGREES with periods drawn
    within WANDER_PERIODS_S (seconds) and random phases, taken at each
    line's time (one every LINE_SECONDS), plus a jitter uniform within
    +-JITTER_DEGREES drawn for each line: within WANDER_DEGREES +
    JITTER_DEGREES of the mean, moving by up to about 0.01 degree from line
    to line and by tenths of a degree over minutes.  Every line's value of
    every axis differs from the previous line's (where rounding to float32
    would make two equal, the later one is the next float32 up).  The same
    seed gives the same attitude; the stream is not the counts' (see
    counts), so the counts do not depend on the attitude.
    kind "steady": mean on every line.
    """
    mean = np.asarray(mean, np.float64)
    if kind == "steady":
        return tuple(np.full(lines, m, np.float32) for m in mean)
    if kind != "wandering":
        raise ValueError(f"kind: {kind!r}; expected 'wandering' or 'steady'")
    rng = np.random.default_rng([seed, 0x477])
    t = LINE_SECONDS * np.arange(lines)
    axes = []
    for m in mean:
        periods = rng.uniform(*WANDER_PERIODS_S, size=2)
        phases = rng.uniform(0.0, 2.0 * np.pi, size=2)
        wander = sum(a * WANDER_DEGREES * np.sin(2.0 * np.pi * t / p + f)
                     for a, p, f in zip((0.6, 0.4), periods, phases))
        jitter = rng.uniform(-JITTER_DEGREES, JITTER_DEGREES, size=lines)
        a = (m + wander + jitter).astype(np.float32)
        for l in range(1, lines):
            if a[l] == a[l - 1]:
                a[l] = np.nextafter(a[l - 1], np.float32(np.inf))
        axes.append(a)
    return tuple(axes)


def counts(lines, seed=0, gains=2):
    """(lines, 1968, 5) int16 raw counts: brighter toward the edges, with texture.

    gains: the gain of the scene or of each line; bands 1 to 4 are scaled so
    that the same scene gives the same radiances whatever the gain."""
    rng = np.random.default_rng(seed)
    x = (np.arange(PIXELS_PER_LINE) + 1 - 984) / 984.0
    limb = 1.0 + 0.35 * x * x
    base = np.array([95, 80, 70, 40, 120])
    i = np.arange(PIXELS_PER_LINE)[None, :, None]
    l = np.arange(lines)[:, None, None]
    v = base * limb[None, :, None] + 6.0 * np.sin(0.013 * i + np.arange(5) + l)
    v = v + rng.normal(0.0, 1.5, size=v.shape)
    table = builtin_slope_table()            # [band, gain]
    g = np.broadcast_to(np.asarray(gains), (lines,)) - 1
    scale = np.ones((lines, 1, 5))
    scale[:, 0, :4] = (table[:, 1][None, :] / table[:, g].T)
    return np.rint(v * scale).astype(np.int16)


def calibration_lines(lines, gains):
    """(lines, 5) slopes and offsets for the given gain of each line."""
    slp = np.tile(np.array([0.0, 0.02493, 0.02015, 0.00897, 0.0148], np.float32), (lines, 1))
    slp[:, 0] = np.asarray(_BAND1, np.float32)[np.asarray(gains) - 1]
    ofs = np.tile(np.array([0, 0, 0, 0, 1.2], np.float32), (lines, 1))
    return slp, ofs


def scene(lines=970, tilt=20.0, orbit=12000, gains=2, lat0=30.0, attitude="wandering",
          seed=0, lon0=0.0, start=None):
    """An xarray.Dataset in the scene layout (see czcs.xarray), with the
    optional longitude and time.

    gains: one gain for the scene or one per line.  lat0, lon0: the
    sub-satellite point of the first line, degrees.  attitude: "wandering"
    (the attitude of real passes, changing from line to line: see
    line_attitude()), "steady" (MEAN_ATTITUDE on every line), or a (roll,
    pitch, yaw) triple of degrees held on every line.  seed: of the counts'
    noise and the attitude's wander.  start: the time of the first line
    (default: on the orbit's day, the pass's ascending node at
    NODE_LOCAL_HOURS local time: see ascending_node)."""
    import xarray as xr

    if isinstance(attitude, str):
        roll, pitch, yaw = line_attitude(lines, seed, attitude)
    else:
        roll, pitch, yaw = (np.full(lines, v, np.float32) for v in attitude)
    att = (roll, pitch, yaw)
    if all((a == a[:1]).all() for a in att):
        att = tuple(a[:1] for a in att)     # steady: one line's lines of sight serve all
    g = np.broadcast_to(np.asarray(gains), (lines,))
    slp, ofs = calibration_lines(lines, g)
    lat, lon = swath(lines, tilt, lat0, lon0, *att)
    if start is None:
        start = _pass_start(orbit, lat0, lon0)
    start = np.datetime64(start, "ns")
    per_line = lambda v: ("scan_line", np.full(lines, v, np.float32))
    ds = xr.Dataset(
        {
            "counts": (("scan_line", "pixel", "band"), counts(lines, seed, g)),
            "slope": (("scan_line", "band"), slp),
            "intercept": (("scan_line", "band"), ofs),
            "tilt": per_line(tilt), "roll": ("scan_line", roll), "pitch": ("scan_line", pitch),
            "yaw": ("scan_line", yaw),
            "latitude": (("scan_line", "pixel"), lat,
                         {"standard_name": "latitude", "units": "degrees_north"}),
            "longitude": (("scan_line", "pixel"), lon,
                          {"standard_name": "longitude", "units": "degrees_east"}),
            "time": ("scan_line", line_times(lines, start), {"standard_name": "time"}),
        },
        coords={"band": np.arange(1, 6, dtype=np.int32)},
        attrs={"orbit": np.int32(orbit), "title": "synthetic CZCS scene"},
    )
    # Seconds from the first line: multiples of 0.125 s are exact in float64,
    # and so is their decoding to nanoseconds.
    t0 = str(start.astype("datetime64[ms]")).replace("T", " ")
    ds["time"].encoding.update(units=f"seconds since {t0}", calendar="standard",
                               dtype="float64")
    return ds


def write_scene(ds, path):
    """Writes ds to path as NetCDF, whole or not at all (see czcs.durable)."""
    write_whole(path, ds.to_netcdf)


def _scene_parameters(k):
    """Tilt, orbit, starting latitude and longitude of the k-th synthetic scene."""
    tilt = (20.0, 0.0, -20.0)[k % 3]
    orbit = 1000 + (k * 7919) % 38000
    lat0 = -40.0 + (k * 17) % 80
    lon0 = -60.0 + (k * 37) % 120
    return tilt, orbit, lat0, lon0


@_one_line_errors("czcs-synthetic", "czcs.synthetic")
def main(argv=None):
    """The command ``python3 -m czcs.synthetic DIR``: writes the scenes and
    prints their paths; returns the exit status, 0."""
    from ._command import add_version, prog

    p = argparse.ArgumentParser(prog=prog("czcs-synthetic", "czcs.synthetic"),
                                description="Write synthetic CZCS scene files (NetCDF).")
    p.add_argument("dir", help="folder to write the scenes into (made if missing), named "
                               "n7_czcs_YYYYmmddTHHMMSS_oNNNNN.nc by first line's time and orbit")
    p.add_argument("--scenes", type=int, default=3, help="number of scenes (default 3)")
    p.add_argument("--lines", type=int, default=970, help="scan lines a scene (default 970)")
    p.add_argument("--seed", type=int, default=0,
                   help="seed of the counts' noise and the attitude's wander (scene k: seed + k)")
    p.add_argument("--steady-attitude", action="store_true",
                   help="the same small attitude on every line (default: an attitude that "
                        "wanders and changes from line to line, as on real passes)")
    add_version(p, "czcs-synthetic")
    a = p.parse_args(argv)
    if a.scenes < 0 or a.lines < 1:
        p.error("--scenes must be 0 or more and --lines 1 or more")
    if a.scenes:
        most = min(max_lines(_scene_parameters(k)[2]) for k in range(a.scenes))
        if a.lines > most:
            p.error(f"--lines {a.lines}: a pass of that many lines runs past the orbit's turning "
                    f"latitude ({TURNING_LATITUDE:.2f} degrees) in some of the {a.scenes} "
                    f"scenes; at most {most}")
    os.makedirs(a.dir, exist_ok=True)
    for k in range(a.scenes):
        tilt, orbit, lat0, lon0 = _scene_parameters(k)
        # Every other scene changes gain two thirds of the way through.
        gains = np.full(a.lines, 2)
        if k % 2:
            gains[2 * a.lines // 3:] = 4
        ds = scene(a.lines, tilt, orbit, gains, lat0, seed=a.seed + k, lon0=lon0,
                   attitude="steady" if a.steady_attitude else "wandering")
        path = os.path.join(a.dir, scene_name(ds))
        write_scene(ds, path)
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
