"""Orlex: find, configure and stream machine-vision cameras.

Every class, record and enumeration of the C++ library OrlexManaged, with the same names.
"""

from ._enumbase import OrxException
from ._orlex import *  # noqa: F401,F403
from ._orlex import __version__  # noqa: F401
