"""Base classes that the compiled module builds on."""

import enum


class OpenIntEnum(enum.IntEnum):
    """An IntEnum that keeps values no member names.

    The library's enumerations pass numbers they do not list unchanged, so converting such a
    number gives a pseudo-member with that value, whose name is the number's text:
    ``PropertyType(99).name == "99"``. Pseudo-members are made once per value and compare
    equal to their int.
    """

    @classmethod
    def _missing_(cls, value):
        if not isinstance(value, int) or isinstance(value, bool):
            return None
        member = int.__new__(cls, value)
        member._name_ = str(int(value))
        member._value_ = int(value)
        return cls._value2member_map_.setdefault(int(value), member)


class OrxException(RuntimeError):
    """A failure reported by the library or the device library.

    ``str(e)`` is the message. ``Type`` is the error's ErrorType, ``CauseType`` the type of its
    immediate cause, and ``NativeErrorTrace`` the device library's trace of the chain of causes
    ("Error Trace:" then one line per error; empty when none is held).
    """

    def __init__(self, message="", Type=None, CauseType=None, NativeErrorTrace=""):
        super().__init__(message)
        self.Message = message
        self.Type = Type
        self.CauseType = CauseType
        self.NativeErrorTrace = NativeErrorTrace

    def __str__(self):
        return self.Message
