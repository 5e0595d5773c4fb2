"""Orlex: find, configure and stream machine-vision cameras.

Every class, record and enumeration of the C++ library OrlexManaged, with the same names.
"""

from ._enumbase import OrxException
from ._orlex import *  # noqa: F401,F403
from ._orlex import __version__  # noqa: F401

# Called with the exception when a Python callback that a library thread runs (image callback,
# bus or camera event, command completion) raises; None reports it to sys.unraisablehook.
on_error = None
