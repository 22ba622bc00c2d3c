# SPDX-License-Identifier: BSD-3-Clause
"""What the suite writes is let go as soon as it is no longer needed.

* A test's tmp_path is removed as soon as the test has passed (or was
  skipped); a failed test keeps it, for a look.
* A module's or the session's folders (tmp_path_factory.mktemp) live until
  the end of the session; a fixture that makes big files there removes them
  itself after its last use (yield, then remove).
* When the whole session has passed, its base folder (pytest's --basetemp,
  which the build's test command puts in the build tree) goes too: a passing
  run leaves nothing behind.

Scenes of a few tens of lines are a few MB; a test that needs big files
makes them in tmp_path, or in a fixture that removes them.
"""
import shutil

import pytest


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    item.stash.setdefault(_REPORTS, {})[report.when] = report


_REPORTS = pytest.StashKey()


def _passed(item):
    reports = item.stash.get(_REPORTS, {})
    return all(r.passed or r.skipped for r in reports.values()) and "setup" in reports


@pytest.fixture(autouse=True)
def _tmp_path_let_go(request):
    """Removes the test's tmp_path once the test has passed."""
    path = request.getfixturevalue("tmp_path") if "tmp_path" in request.fixturenames else None
    yield
    if path is not None and _passed(request.node):
        shutil.rmtree(path, ignore_errors=True)


@pytest.fixture(scope="session", autouse=True)
def _base_temp_let_go(request, tmp_path_factory):
    """Removes the session's base folder once every test has passed."""
    yield
    session = request.session
    if session.testsfailed == 0 and not session.shouldfail and session.testscollected:
        shutil.rmtree(tmp_path_factory.getbasetemp(), ignore_errors=True)
