# SPDX-License-Identifier: BSD-3-Clause
"""The seeded-fault run of tests/mutate.sh.

   python3 tests/mutate.py SOURCE_DIR WORK_DIR [PATTERN]

Two lanes run side by side, each on its own copy of the sources:

- C++ faults (every file outside python/): the copy is built without the
  Python package and the CTest suite runs without the digest tests.
- Python faults (python/czcs/*.py and python/module.cpp): the copy is built
  with the package; a fault in a .py file is written straight into the
  build tree's copied package (nothing to compile), one in module.cpp
  rebuilds the extension.  pytest then runs, stopping at the first failure
  and spread over processes, on every test file that reaches the faulty
  module: one that names it or a module that imports it, directly or
  through other modules of the package (found from the import statements,
  so nothing that imports the module is left out), or, for module.cpp,
  every test file that imports czcs.

A fault whose text does not occur exactly once in its file is a stale entry:
an error of the list, reported apart from the survivors (exit status 2).
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import threading

src, work = sys.argv[1], sys.argv[2]
pattern = re.compile(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[3] else None
jobs = max(1, int(os.environ.get("CZCS_MUTATE_JOBS", os.cpu_count() or 2)))
lane_jobs = str(max(1, jobs // 2))
print_lock = threading.Lock()


def say(text):
    with print_lock:
        print(text, flush=True)


def read_list(path):
    faults = []
    for line in open(path):
        if not line.strip() or line.startswith("#"):
            continue
        f, old, new, what = [p.strip(" ") for p in line.rstrip("\n").split(" @@ ")]
        faults.append((f, old.replace("\\n", "\n"), new.replace("\\n", "\n"), what))
    return faults


def copy_sources(dest):
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           cwd=src, capture_output=True, check=True).stdout.split(b"\0")
    for f in (x.decode() for x in files if x):
        if os.path.isfile(os.path.join(src, f)):
            os.makedirs(os.path.join(dest, os.path.dirname(f)), exist_ok=True)
            shutil.copy2(os.path.join(src, f), os.path.join(dest, f))


def run(cmd, timeout=None, **kw):
    """(return code, stdout); a run past its timeout is killed with its
    children and counts as failing (a hang is a caught fault)."""
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         start_new_session=True, **kw)
    try:
        out, _ = p.communicate(timeout=timeout)
        return p.returncode, out
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, _ = p.communicate()
        return -1, out + "\n(timed out)"


def configure(copy, build, python):
    subprocess.run(["cmake", "-S", copy, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                    "-DBUILD_TESTING=ON", f"-DCZCS_PYTHON={'ON' if python else 'OFF'}",
                    "-DCZCS_BUILD_EXAMPLES=OFF"], check=True, capture_output=True)


# --- The package's imports: which test files reach which module ----------------

def package_modules(copy):
    """{dotted name: path relative to the copy} of python/czcs."""
    root = os.path.join(copy, "python")
    mods = {}
    for d, _, files in os.walk(os.path.join(root, "czcs")):
        for f in files:
            if f.endswith(".py"):
                rel = os.path.relpath(os.path.join(d, f), root)
                name = rel[:-3].replace(os.sep, ".")
                mods[name[:-len(".__init__")] if name.endswith(".__init__") else name] = \
                    os.path.join("python", rel)
    return mods


def imports_of(text, here, mods):
    """The package modules that text imports (any indentation, relative or
    absolute); a module imports its package's __init__ too."""
    found = set()
    pkg = here.split(".")
    for m in re.finditer(r"^\s*from\s+(\.*)([\w.]*)\s+import\s+([\w., ()]+)", text, re.M):
        dots, base, names = m.groups()
        if dots:
            anchor = pkg[:len(pkg) - len(dots)] if here in mods and not _is_package(here, mods) \
                else pkg[:len(pkg) - len(dots) + 1]
            base = ".".join(anchor + ([base] if base else []))
        for n in re.findall(r"\w+", names):
            found.add(f"{base}.{n}" if f"{base}.{n}" in mods else base)
    for m in re.finditer(r"^\s*import\s+([\w., ]+)", text, re.M):
        for n in m.group(1).split(","):
            found.add(n.split(" as ")[0].strip())
    # Modules named in strings: "python -m czcs.archive", "czcs.satpy" entry points.
    found |= set(re.findall(r"\bczcs(?:\.\w+)*", text))
    out = set()
    for f in found:
        parts = f.split(".")
        for k in range(1, len(parts) + 1):       # czcs.satpy.l1b imports czcs.satpy, czcs
            if ".".join(parts[:k]) in mods:
                out.add(".".join(parts[:k]))
    return out


def _is_package(name, mods):
    return mods[name].endswith("__init__.py")


def reach(copy):
    """{module: set of test files that reach it}, and the test files that import czcs."""
    mods = package_modules(copy)
    graph = {m: imports_of(open(os.path.join(copy, p)).read(), m, mods) for m, p in mods.items()}
    tests_dir = os.path.join(copy, "python", "tests")
    helpers = {f[:-3]: open(os.path.join(tests_dir, f)).read()
               for f in os.listdir(tests_dir) if f.endswith(".py") and not f.startswith("test_")}
    reached = {m: set() for m in mods}
    all_czcs = set()
    for f in sorted(os.listdir(tests_dir)):
        if not (f.startswith("test_") and f.endswith(".py")):
            continue
        text = open(os.path.join(tests_dir, f)).read()
        text += "".join(h for n, h in helpers.items() if re.search(rf"\b{n}\b", text))
        todo, seen = list(imports_of(text, "", mods)), set()
        while todo:
            m = todo.pop()
            if m not in seen:
                seen.add(m)
                todo.extend(graph[m])
        for m in seen:
            reached[m].add(f)
        if seen:
            all_czcs.add(f)
    return mods, reached, all_czcs


# --- The lanes -----------------------------------------------------------------

def seedable(copy, faults, results):
    """(f, old, new, what, path, text) of each fault whose text occurs exactly
    once in its file of the copy; the others recorded as stale."""
    for f, old, new, what in faults:
        path = f"{copy}/{f}"
        text = open(path).read()
        if text.count(old) != 1:
            results.append(("stale", f, what, f"the text occurs {text.count(old)} times"))
            say(f"STALE     {what}: the text occurs {text.count(old)} times in {f}")
            continue
        yield f, old, new, what, path, text


def builds(cmd, results, f, what):
    """Whether the copy builds with the fault in; a fault that does not is
    recorded as such."""
    rc, _ = run(cmd)
    if rc != 0:
        results.append(("no build", f, what, ""))
        say(f"no build  {what}")
    return rc == 0


def cpp_lane(faults, results):
    copy, build = f"{work}/src", f"{work}/build"
    copy_sources(copy)
    configure(copy, build, python=False)
    subprocess.run(["cmake", "--build", build, "-j", lane_jobs], check=True, capture_output=True)
    rc, _ = run(["ctest", "--test-dir", build, "-j", lane_jobs, "-E", "digest|Digest"])
    if rc != 0:
        say("C++ lane: the suite fails without any fault")
        os._exit(1)
    for f, old, new, what, path, text in seedable(copy, faults, results):
        open(path, "w").write(text.replace(old, new))
        try:
            if not builds(["cmake", "--build", build, "-j", lane_jobs], results, f, what):
                continue
            rc, out = run(["ctest", "--test-dir", build, "-j", lane_jobs, "-E", "digest|Digest",
                           "--timeout", "300"])
            failed = [l.split(" - ")[1].split(" (")[0] for l in out.splitlines()
                      if " - " in l and "(Failed" in l]
            report(results, f, what, rc, ", ".join(failed[:4]) + (" ..." if len(failed) > 4 else ""))
        finally:
            open(path, "w").write(text)
    subprocess.run(["cmake", "--build", build, "-j", lane_jobs], capture_output=True)


def report(results, f, what, rc, detail):
    if rc == 0:
        results.append(("survived", f, what, ""))
        say(f"SURVIVED  {what}  [{f}]")
    else:
        results.append(("caught", f, what, detail))
        say(f"caught    {what}  ({detail})")


def pytest_command(build):
    """The CTest test python.pytest's command and environment."""
    js = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1", "-R",
                         "^python\\.pytest$"], capture_output=True, text=True, check=True).stdout
    t = json.loads(js)["tests"][0]
    props = {p["name"]: p["value"] for p in t["properties"]}
    env = dict(os.environ)
    env.update(kv.split("=", 1) for kv in props.get("ENVIRONMENT", []))
    # Sources that change within a second at the same size would pass for
    # their cached bytecode: none is written or read.
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    return t["command"][:-1], env, props.get("WORKING_DIRECTORY", build)


def python_lane(faults, results):
    copy, build = f"{work}/src-py", f"{work}/build-py"
    copy_sources(copy)
    configure(copy, build, python=True)
    targets = ["--target", "_czcs", "czcs"]
    subprocess.run(["cmake", "--build", build, "-j", lane_jobs, *targets], check=True,
                   capture_output=True)
    for d, dirs, _ in os.walk(f"{build}/python"):
        if "__pycache__" in dirs:
            shutil.rmtree(os.path.join(d, "__pycache__"))
    cmd, env, cwd = pytest_command(build)
    tests_dir = f"{copy}/python/tests"
    mods, reached, all_czcs = reach(copy)
    by_path = {p: m for m, p in mods.items()}

    def pytest(files, alone=False):
        """files: test files of tests_dir, or (alone) node ids as pytest printed them."""
        where = list(files) if alone else [f"{tests_dir}/{f}" for f in sorted(files)]
        spread = [] if alone else ["-n", lane_jobs]
        return run(cmd + ["-x", *spread, "-p", "no:randomly"] + where, timeout=900, env=env,
                   cwd=cwd)

    rc, detail = confirmed(pytest, all_czcs)
    if rc != 0:
        say(f"Python lane: the suite fails without any fault ({detail})")
        os._exit(1)
    for f, old, new, what, path, text in seedable(copy, faults, results):
        if f == "python/module.cpp":
            open(path, "w").write(text.replace(old, new))
            try:
                if not builds(["cmake", "--build", build, "-j", lane_jobs, *targets], results, f,
                              what):
                    continue
                rc, detail = confirmed(pytest, all_czcs)
            finally:
                open(path, "w").write(text)
                subprocess.run(["cmake", "--build", build, "-j", lane_jobs, *targets],
                               check=True, capture_output=True)
        else:
            target = f"{build}/{f}"         # the package copied into the build tree
            open(target, "w").write(text.replace(old, new))
            try:
                rc, detail = confirmed(pytest, reached[by_path[f]])
            finally:
                open(target, "w").write(text)
        report(results, f, what, rc, detail)


def confirmed(pytest, files):
    """(return code, failing tests) of the files under a fault.  A failure
    counts once the failing tests fail again run alone, one process, with
    the fault still in: a test that fails only beside the others under the
    load of the run (a timing, a port) catches nothing."""
    rc, out = pytest(files)
    if rc == 0:
        return 0, ""
    failed = [l.split(" ", 1)[1].split(" - ")[0] for l in out.splitlines()
              if l.startswith("FAILED ") or l.startswith("ERROR ")]
    if not failed:                      # a crash, a hang or a collection error
        return rc, out.strip().splitlines()[-1] if out.strip() else f"exit status {rc}"
    again, _ = pytest(failed, alone=True)
    if again == 0:
        say(f"          (only under load: {', '.join(failed[:2])}; passed alone)")
        return 0, ""
    return again, ", ".join(failed[:2])


def main():
    faults = [x for x in read_list(f"{src}/tests/mutations.txt")
              if not pattern or pattern.search(f"{x[0]} @@ {x[3]}")]
    py = [x for x in faults if x[0].startswith("python/")]
    cpp = [x for x in faults if not x[0].startswith("python/")]
    results = []
    lanes = [threading.Thread(target=lane, args=(fs, results))
             for lane, fs in ((cpp_lane, cpp), (python_lane, py)) if fs]
    for t in lanes:
        t.start()
    for t in lanes:
        t.join()
    count = {k: [r for r in results if r[0] == k] for k in ("caught", "survived", "stale",
                                                            "no build")}
    equivalent = [r for r in count["survived"] if "changes no" in r[2]]
    tried = len(count["caught"]) + len(count["survived"])
    real = tried - len([r for r in results if r[0] in ("caught", "survived")
                        and "changes no" in r[2]])
    print(f"\n{len(faults)} faults ({len(cpp)} C++, {len(py)} Python): "
          f"{len(count['caught'])} caught, {len(count['survived'])} survived "
          f"({len(equivalent)} of them marked as changing nothing), "
          f"{len(count['no build'])} not building, {len(count['stale'])} stale")
    if real:
        print(f"caught {len(count['caught'])} of {real} faults not marked as changing nothing "
              f"({100.0 * len(count['caught']) / real:.1f}%)")
    for r in count["survived"]:
        print(f"  survived: {r[2]}  [{r[1]}]")
    for r in count["no build"]:
        print(f"  not building: {r[2]}  [{r[1]}]")
    for r in count["stale"]:
        print(f"  STALE ENTRY (an error of the list): {r[2]}  [{r[1]}]: {r[3]}")
    sys.exit(2 if count["stale"] else 0)


main()
