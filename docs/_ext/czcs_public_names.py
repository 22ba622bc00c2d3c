# SPDX-License-Identifier: BSD-3-Clause
"""Every public name of the documented modules is in the API reference, with
a docstring; the build fails (a warning, and -W) for one that is not.

A module's public names are those in its ``__all__``; without ``__all__``,
the names without a leading underscore that the module defines itself (not
the modules and names it imports).  A public class brings its own public
methods and properties.  Functions, classes and methods carry a docstring;
a constant carries a ``#:`` comment above its assignment.  A constant that
a package re-exports (``czcs.PIXELS_PER_LINE`` from ``czcs.geometry``) is
documented by the comment where it is assigned.
"""

import importlib
import inspect
import pkgutil

from sphinx.pycode import ModuleAnalyzer
from sphinx.util import logging

logger = logging.getLogger(__name__)


def public_names(module):
    names = getattr(module, "__all__", None)
    if names is not None:
        return list(names)
    own = []
    for name, value in vars(module).items():
        if name.startswith("_") or inspect.ismodule(value):
            continue
        if getattr(value, "__module__", module.__name__) == module.__name__:
            own.append(name)
    return own


def attr_comments(modname):
    try:
        analyzer = ModuleAnalyzer.for_module(modname)
        return {name: doc for (scope, name), doc in analyzer.find_attr_docs().items() if not scope}
    except Exception:       # a compiled module has no source to read
        return {}


def package_modules(modname):
    """The module and, for a package, its submodules that are already imported."""
    module = importlib.import_module(modname)
    found = [module]
    for info in pkgutil.iter_modules(getattr(module, "__path__", [])):
        sub = f"{modname}.{info.name}"
        import sys
        if sub in sys.modules:
            found.append(sys.modules[sub])
    return found


def constant_doc(modname, name):
    """The #: comment of constant `name` of module `modname`, or of the
    submodule of its package that assigned the same object."""
    comments = attr_comments(modname)
    if name in comments:
        return comments[name]
    module = importlib.import_module(modname)
    value = getattr(module, name)
    top = modname.split(".")[0]
    for sub in package_modules(top):
        if sub.__name__ != modname and getattr(sub, name, None) is value:
            comments = attr_comments(sub.__name__)
            if name in comments:
                return comments[name]
    return None


def has_own_docstring(obj):
    if inspect.isclass(obj):
        doc = obj.__dict__.get("__doc__")
    elif isinstance(obj, property):
        doc = obj.__doc__
    else:
        doc = getattr(obj, "__doc__", None)
    return isinstance(doc, str) and doc.strip() != ""


def is_constant(obj):
    return not (inspect.isclass(obj) or inspect.isroutine(obj) or inspect.ismodule(obj)
                or isinstance(obj, property))


def expected(modname):
    """(full name, object, where) of every public name of modname."""
    module = importlib.import_module(modname)
    for name in public_names(module):
        if not hasattr(module, name):
            yield f"{modname}.{name}", None, "listed in __all__ but not defined"
            continue
        obj = getattr(module, name)
        yield f"{modname}.{name}", obj, None
        if inspect.isclass(obj):
            for member, value in vars(obj).items():
                if not member.startswith("_") and (inspect.isroutine(value) or isinstance(value, property)):
                    yield f"{modname}.{name}.{member}", inspect.unwrap(value) if inspect.isfunction(value) else value, None


def fill_constant_docs(app, what, name, obj, options, lines):
    """A re-exported constant shows the comment of its assignment."""
    if what in ("data", "attribute") and not "".join(lines).strip():
        modname, _, attr = name.rpartition(".")
        if modname in app.config.czcs_public_modules:
            doc = constant_doc(modname, attr)
            if doc:
                lines[:] = list(doc)


def check(app, env):
    documented = env.get_domain("py").objects
    for modname in app.config.czcs_public_modules:
        for full, obj, problem in expected(modname):
            if problem:
                logger.warning(f"public name {full}: {problem}")
                continue
            if full not in documented:
                logger.warning(f"public name {full} is not in the API reference")
            modpart, _, attr = full.rpartition(".")
            if is_constant(obj):
                if modpart in app.config.czcs_public_modules and not constant_doc(modpart, attr):
                    logger.warning(f"public constant {full} has no #: comment")
            elif not has_own_docstring(obj):
                logger.warning(f"public name {full} has no docstring")


def setup(app):
    app.add_config_value("czcs_public_modules", [], "env")
    app.connect("autodoc-process-docstring", fill_constant_docs)
    app.connect("env-check-consistency", check)
    return {"version": "1", "parallel_read_safe": True}
