from ._orlex.sim import *  # noqa: F401,F403
from ._orlex.sim import __doc__  # noqa: F401
