# SPDX-License-Identifier: BSD-3-Clause
"""The viewing angles against pyorbital's ellipsoidal get_observer_look.

The bounds are about twice what was measured (the table of docs/accuracy.md,
from peer_comparison.py): the spherical model's own limit, set by the
Earth's flattening.  A change of convention (azimuth sense, tilt sign,
degrees against radians) moves the angles by degrees and fails them."""
import pytest

pytest.importorskip("pyorbital", reason="pyorbital missing: install Debian's python3-pyorbital")

import peer_comparison as pc

# tilt -> (zenith median, zenith max, azimuth median, azimuth max), degrees
BOUNDS = {-20.0: (0.08, 0.25, 0.17, 0.34), 0.0: (0.02, 0.13, 0.09, 0.12),
          20.0: (0.08, 0.25, 0.17, 0.34)}


@pytest.mark.parametrize("tilt", pc.TILTS)
def test_library_against_the_ellipsoidal_peer(tilt):
    m = pc.measure(tilt)
    zm, zx, am, ax = BOUNDS[tilt]
    z, a = m["library-peer"]
    assert z.size == len(pc.LATITUDES) * 1968
    assert pc.np.median(z) < zm and z.max() < zx
    assert pc.np.median(a) < am and a.max() < ax
    # Essentially all of it is the flattening: the exact sphere is as far.
    zs, as_ = m["sphere-peer"]
    assert abs(pc.np.median(z) - pc.np.median(zs)) < 1e-4
    assert abs(pc.np.median(a) - pc.np.median(as_)) < 1e-3
    # And the library is at its own accuracy on the sphere.
    z0, a0 = m["library-sphere"]
    assert z0.max() < 2e-5 and pc.np.median(a0) < 5e-5
