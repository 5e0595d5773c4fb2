"""Enumerations and errors of the orlex package."""

import enum

import pytest

import orlex


def test_enumerations_are_int_enums_with_the_library_values():
    assert issubclass(orlex.PixelFormat, enum.IntEnum)
    assert orlex.PixelFormat.PixelFormatMono8 == 0x80000000
    assert orlex.GrabMode.BufferFrames == 1
    assert orlex.ErrorType.Undefined == -1
    assert orlex.GrabTimeout["None"] is orlex.GrabTimeout.None_


@pytest.mark.parametrize("cls,value", [(orlex.PropertyType, 99), (orlex.PixelFormat, 0x12345678),
                                       (orlex.ErrorType, -7)])
def test_unlisted_values_make_pseudo_members(cls, value):
    member = cls(value)
    assert isinstance(member, cls)
    assert member == value
    assert member.name == str(value)
    assert cls(value) is member


def test_orx_exception_carries_type_message_and_trace():
    error = orlex.OrxException("went wrong", orlex.ErrorType.NotConnected, orlex.ErrorType.Ok, "")
    assert str(error) == "went wrong"
    assert error.Type is orlex.ErrorType.NotConnected
    assert isinstance(error, Exception)
