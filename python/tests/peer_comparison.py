# SPDX-License-Identifier: BSD-3-Clause
"""The viewing angles against an ellipsoidal implementation nobody here
wrote: pyorbital.orbital.get_observer_look (WGS84).

    PYTHONPATH=build/default/python /usr/bin/python3 python/tests/peer_comparison.py

prints, by tilt, how far apart three answers are for the same ground points
and satellite positions: the library, the exact answer on a sphere, and the
peer on the WGS84 ellipsoid.

The lines: northbound, sub-satellite latitudes -60 to 60 degrees every 5,
no attitude.  The spacecraft flies a circular orbit of 1.149733458764503
Earth radii inclined 99.28 degrees (the orbit plane 9.28 degrees from the
polar axis); each pixel's ground point comes from an exact ray trace of a
45-degree scan mirror onto the unit sphere (as the C++ accuracy
simulation), and is given, as latitude and longitude, to all three.  The
satellite given to the peer is the sub-satellite point of the line at an
altitude of (1.149733458764503 - 1) x 6378.137 km (the WGS84 equatorial
radius) above the ellipsoid.  The peer returns the azimuth of the satellite
seen from the ground point, clockwise from north, which is the library's
convention, and its elevation, whose complement is the zenith angle.
"""

import datetime

import numpy as np

import czcs
import czcs.synthetic

DEG = np.pi / 180.0
RADRAT = 1.149733458764503
INCLINATION = 99.28 * DEG
EARTH_RADIUS_KM = 6378.137
TILTS = (-20.0, 0.0, 20.0)
LATITUDES = np.arange(-60.0, 60.1, 5.0)
TIME = datetime.datetime(1980, 6, 21, 12, 0, 0)


def _unit(v):
    return v / np.linalg.norm(v, axis=-1, keepdims=True)


def spacecraft(lat):
    """Position (Earth radii), flight, starboard and nadir unit vectors of a
    northbound spacecraft over latitude lat (radians)."""
    u = np.arcsin(np.sin(lat) / np.sin(INCLINATION))
    e1, e2 = np.array([1.0, 0, 0]), np.array([0, np.cos(INCLINATION), np.sin(INCLINATION)])
    pos = RADRAT * (np.cos(u) * e1 + np.sin(u) * e2)
    flight = -np.sin(u) * e1 + np.cos(u) * e2
    nadir = -pos / RADRAT
    return pos, flight, np.cross(nadir, flight), nadir


def mirror_line_of_sight(nu, h):
    """Body-frame lines of sight of scan angles nu (array) for a mirror axis tilted by h."""
    m0 = np.array([1.0, 0.0, 1.0]) / np.sqrt(2.0)
    # rot_x(-nu) then rot_y(h) of the mirror normal.
    c, s = np.cos(-nu), np.sin(-nu)
    m = np.stack([np.full_like(nu, m0[0]), m0[1] * c - m0[2] * s, m0[1] * s + m0[2] * c], -1)
    ch, sh = np.cos(h), np.sin(h)
    m = np.stack([m[:, 0] * ch + m[:, 2] * sh, m[:, 1], -m[:, 0] * sh + m[:, 2] * ch], -1)
    d = np.array([-1.0, 0.0, 0.0])
    return d - 2.0 * (m @ d)[:, None] * m


def line(lat_s, tilt):
    """Ground points and exact spherical angles of the 1968 pixels of a line.

    Returns lat, lon (degrees), zenith, azimuth (degrees), the sub-satellite
    longitude (degrees), and a mask of pixels that hit the Earth."""
    pos, fl, st, na = spacecraft(lat_s * DEG)
    nu = czcs.synthetic.scan_angles_deg() * DEG
    body = mirror_line_of_sight(nu, 0.5 * tilt * DEG)
    l = _unit(body[:, :1] * fl + body[:, 1:2] * st + body[:, 2:] * na)
    b = l @ pos
    disc = b * b - (pos @ pos - 1.0)
    hit = disc >= 0
    g = pos + (-b - np.sqrt(np.where(hit, disc, 0)))[:, None] * l
    up = _unit(g)
    to_sc = _unit(pos - g)
    lat = np.arcsin(up[:, 2])
    lon = np.arctan2(up[:, 1], up[:, 0])
    east = np.stack([-np.sin(lon), np.cos(lon), np.zeros_like(lon)], -1)
    north = np.stack([-np.sin(lat) * np.cos(lon), -np.sin(lat) * np.sin(lon), np.cos(lat)], -1)
    zen = np.arccos(np.clip((up * to_sc).sum(-1), -1, 1)) / DEG
    az = np.mod(np.arctan2((to_sc * east).sum(-1), (to_sc * north).sum(-1)) / DEG, 360.0)
    return lat / DEG, lon / DEG, zen, az, np.arctan2(pos[1], pos[0]) / DEG, hit


def azimuth_difference(a, b):
    return (a - b + 180.0) % 360.0 - 180.0


def measure(tilt):
    """Absolute differences over the lines of one tilt: a dict of
    (zenith, azimuth) arrays for 'library-sphere', 'sphere-peer',
    'library-peer'.  Azimuths are compared where the zenith exceeds 1
    degree (at nadir the azimuth has no meaning)."""
    from pyorbital.orbital import get_observer_look

    out = {k: ([], []) for k in ("library-sphere", "sphere-peer", "library-peer")}
    for lat_s in LATITUDES:
        lat, lon, zen, az, lon_s, hit = line(lat_s, tilt)
        assert hit.all()
        senz, sena = czcs.scan_angles(lat.astype(np.float32), tilt)
        p_az, p_el = get_observer_look(np.full_like(lon, lon_s), np.full_like(lat, lat_s),
                                       np.full_like(lat, (RADRAT - 1.0) * EARTH_RADIUS_KM),
                                       TIME, lon, lat, np.zeros_like(lat))
        p_zen = 90.0 - p_el
        off = zen > 1.0
        for key, (z1, a1), (z2, a2) in (("library-sphere", (senz, sena), (zen, az)),
                                        ("sphere-peer", (zen, az), (p_zen, p_az)),
                                        ("library-peer", (senz, sena), (p_zen, p_az))):
            out[key][0].append(np.abs(np.asarray(z1, float) - z2))
            out[key][1].append(np.abs(azimuth_difference(np.asarray(a1, float), a2))[off])
    return {k: (np.concatenate(z), np.concatenate(a)) for k, (z, a) in out.items()}


def table():
    rows = []
    for tilt in TILTS:
        m = measure(tilt)
        for key in ("library-sphere", "sphere-peer", "library-peer"):
            z, a = m[key]
            rows.append((tilt, key, np.median(z), z.max(), np.median(a), a.max()))
    return rows


def main():
    print("| tilt | comparison | zenith median | zenith max | azimuth median | azimuth max |")
    print("|---|---|---|---|---|---|")
    for tilt, key, zm, zx, am, ax in table():
        print(f"| {tilt:+.0f} | {key.replace('-', ' vs ')} | {zm:.2e} | {zx:.2e} | {am:.2e} | {ax:.2e} |")


if __name__ == "__main__":
    import czcs.synthetic  # noqa: F401  (scan angles)
    main()
