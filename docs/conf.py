# SPDX-License-Identifier: BSD-3-Clause
# The documentation site: Markdown pages (MyST), the Python API from the
# docstrings (autodoc, Napoleon), the C and C++ API from Doxygen's XML
# (Breathe), the data-flow diagram from its dot source (Graphviz).  Built
# by the CMake target `docs` (cmake/docs.cmake), which sets the two paths
# below; by hand:
#   PYTHONPATH=build/default/python CZCS_DOXYGEN_XML=build/default/docs/xml \
#     /usr/bin/python3 -m sphinx -W --keep-going -n docs build/default/docs/html
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "_ext"))

here = os.path.dirname(os.path.abspath(__file__))
version_h = open(os.path.join(here, "..", "include", "czcs", "version.h")).read()
release = ".".join(re.search(rf"#define CZCS_VERSION_{p}\s+(\d+)", version_h).group(1)
                   for p in ("MAJOR", "MINOR", "PATCH"))
version = release
project = "libczcs"
author = "the libczcs developers"
copyright = "the libczcs developers; BSD 3-Clause"

extensions = [
    "myst_parser",
    "sphinx.ext.autodoc",
    "sphinx.ext.napoleon",
    "sphinx.ext.graphviz",
    "breathe",
    "czcs_public_names",
    "czcs_routine_links",
]

source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
root_doc = "index"
exclude_patterns = ["_build"]
myst_heading_anchors = 3
myst_enable_extensions = ["colon_fence", "deflist"]
highlight_language = "none"

# Every reference must resolve, but two kinds of name that the C and C++
# declarations use and no page of this site defines: the fixed-width integer
# types of <stdint.h>, and the macros of version.h (macros are no C++ names)
# that the constants of czcs.hpp are initialised from.
nitpicky = True
nitpick_ignore_regex = [
    (r"cpp:identifier", r"u?int(8|16|32|64)_t"),
    (r"cpp:identifier", r"CZCS_VERSION_(STRING|MAJOR|MINOR|PATCH)"),
]

# The Python API: members in the order of the source, every public name
# (czcs_public_names fails the build for one without a docstring).
autodoc_default_options = {"members": True, "undoc-members": True, "member-order": "bysource"}
autodoc_typehints = "none"
# The docstrings are prose, read by help() too; Napoleon reads their
# numpy-style section headings ("Input conventions\n-----") as sections.
napoleon_numpy_docstring = True
napoleon_google_docstring = False
# Every public module of the package has its page here and in api-python.md
# (python/tests/test_api_pages.py fails for one without).
czcs_public_modules = ["czcs", "czcs.xarray", "czcs.archive", "czcs.quicklook", "czcs.synthetic",
                       "czcs.swath_map", "czcs.satpy"]

# The C and C++ API: Doxygen's XML of include/.
breathe_projects = {"czcs": os.environ.get("CZCS_DOXYGEN_XML",
                                           os.path.join(here, "..", "build", "default", "docs", "xml"))}
breathe_default_project = "czcs"
breathe_domain_by_extension = {"h": "cpp", "hpp": "cpp"}
breathe_show_include = False

graphviz_output_format = "svg"

html_theme = "sphinx_rtd_theme"
html_title = f"libczcs {release}"
html_static_path = []
html_show_sourcelink = False
