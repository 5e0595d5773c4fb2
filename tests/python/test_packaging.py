"""The installed package: cmake --install puts it into the prefix's site-packages, where it
imports and captures from a moved prefix with no help but PYTHONPATH; the stub names the
module's whole surface."""

import ast
import enum
import keyword
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig

import pytest

import orlex

BUILD = pathlib.Path(orlex.__file__).resolve().parents[2]
SITE = sysconfig.get_path("platlib", "posix_prefix", vars={"platbase": "", "base": ""})

GRAB = """
import numpy as np, orlex
from orlex import sim
guid = sim.PlugCamera(sim.CameraSpec(width=32, height=16, isColor=False))
camera = orlex.ManagedCamera()
camera.Connect(guid)
camera.StartCapture()
image = orlex.ManagedImage()
camera.RetrieveBuffer(image)
print(orlex.__file__, np.asarray(image).shape)
camera.StopCapture()
camera.Disconnect()
"""


@pytest.mark.skipif(not (BUILD / "CMakeCache.txt").exists(), reason="not run from a build tree")
def test_installed_package_imports_from_a_moved_prefix(tmp_path):
    subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(tmp_path / "first")],
                   check=True, capture_output=True)
    prefix = tmp_path / "moved"
    shutil.move(tmp_path / "first", prefix)
    site = prefix / SITE.lstrip("/")
    assert (site / "orlex" / "_orlex.pyi").is_file()
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(site)
    result = subprocess.run([sys.executable, "-c", GRAB], env=env, cwd=tmp_path,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(str(site)) and "(16, 32)" in result.stdout


def member_name(node):
    if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
        return node.name
    if isinstance(node, ast.AnnAssign):
        return node.target.id
    if isinstance(node, ast.Assign):
        return node.targets[0].id
    return None


def stub_names(tree):
    """{top-level name: names declared in its body}."""
    names = {member_name(node): {member_name(n) for n in getattr(node, "body", [])} - {None}
             for node in tree.body if member_name(node)}
    for node in tree.body:
        if isinstance(node, ast.ImportFrom) and node.module.startswith("orlex"):
            names.update({alias.name: set() for alias in node.names})
    return names


def public(obj):
    """Public names that can be written as attributes (GrabTimeout.None is only ["None"])."""
    return {n for n in vars(obj) if not n.startswith("_") and not keyword.iskeyword(n)}


def test_stub_names_every_class_and_operation():
    stub = pathlib.Path(orlex.__file__).with_name("_orlex.pyi")
    tree = ast.parse(stub.read_text())
    names = stub_names(tree)
    from orlex import _orlex
    for name in public(_orlex):
        obj = getattr(_orlex, name)
        if isinstance(obj, type):
            assert name in names, f"{name} is not in the stub"
            assert public(obj) <= names[name], f"{name}: {public(obj) - names[name]}"
        elif callable(obj):
            assert name in names, f"{name} is not in the stub"
    sim_stub = stub.with_name("sim.pyi")
    sim_names = stub_names(ast.parse(sim_stub.read_text()))
    for name in public(_orlex.sim):
        assert name in sim_names, f"sim.{name} is not in the stub"


def described(doc):
    """True when a docstring says more than pybind11's signature lines."""
    lines = [line for line in (doc or "").strip().splitlines() if line.strip()]
    return any(") ->" not in line and line.strip() != "Overloaded function." for line in lines)


def test_every_class_and_operation_has_a_docstring():
    from orlex import _orlex
    missing = []
    for module in (_orlex, _orlex.sim):
        for name, obj in vars(module).items():
            if name.startswith("_") or getattr(obj, "__module__", "").startswith("orlex._enum"):
                continue
            if not isinstance(obj, type):
                if callable(obj) and not described(obj.__doc__):
                    missing.append(name)
                continue
            if issubclass(obj, enum.Enum):
                continue  # members and values are the whole story
            if not obj.__doc__:
                missing.append(name)
            for member, value in vars(obj).items():
                function = getattr(value, "__func__", value)
                if (member.startswith("_") and member != "__init__") or isinstance(function, type):
                    continue
                if callable(function) and not described(function.__doc__):
                    missing.append(f"{name}.{member}")
    assert missing == []
