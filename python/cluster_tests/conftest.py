# SPDX-License-Identifier: BSD-3-Clause
"""The multi-host tests: skipped, with the reason, where network namespaces
cannot be made (not root, no ip netns, no nftables)."""
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from netns import Cluster, why_not_available  # noqa: E402

_why = why_not_available()


def pytest_collection_modifyitems(config, items):
    if _why:
        for item in items:
            item.add_marker(pytest.mark.skip(reason=_why))


@pytest.fixture(scope="session")
def scenes(tmp_path_factory):
    """Six small scenes in a folder every host sees under the same path."""
    root = tmp_path_factory.mktemp("scenes")
    r = subprocess.run([sys.executable, "-m", "czcs.synthetic", str(root), "--scenes", "6",
                        "--lines", "40"], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return sorted(str(p) for p in root.glob("*.nc"))


@pytest.fixture
def cluster_of(tmp_path):
    """cluster_of(**options) builds a cluster for this test, taken down at
    its end whatever happened."""
    made = []

    def make(**kw):
        made.append(Cluster(tmp_path, **kw))
        return made[-1]

    yield make
    for c in made:
        c.close()
