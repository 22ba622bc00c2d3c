# SPDX-License-Identifier: BSD-3-Clause
"""The dist-info of the CMake build tree and install, from pyproject.toml.

    python3 dist_info.py PYPROJECT VERSION DIR

writes DIR/METADATA and DIR/entry_points.txt (the satpy reader's entry
points, the console scripts) from the [project] table that the wheel's
metadata comes from too, so a CMake install and an installed wheel declare
the same things.  Each file is written whole (a temporary name, then a
rename), and only when its content changes.
"""

import os
import sys
import tomllib


def metadata(project, version):
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {version}",
             f"Summary: {project['description']}", f"License: {project['license']['text']}"]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Requires-Dist: {r}" for r in project.get("dependencies", [])]
    for extra, reqs in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in reqs]
    return "\n".join(lines) + "\n"


def entry_points(project):
    groups = dict(project.get("entry-points", {}))
    if "scripts" in project:
        groups["console_scripts"] = project["scripts"]
    return "\n".join(f"[{group}]\n" + "".join(f"{k} = {v}\n" for k, v in sorted(eps.items()))
                     for group, eps in sorted(groups.items()))


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = f"{path}.{os.getpid()}.part"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def main(pyproject, version, out):
    with open(pyproject, "rb") as f:
        project = tomllib.load(f)["project"]
    os.makedirs(out, exist_ok=True)
    write_if_changed(os.path.join(out, "METADATA"), metadata(project, version))
    write_if_changed(os.path.join(out, "entry_points.txt"), entry_points(project))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
