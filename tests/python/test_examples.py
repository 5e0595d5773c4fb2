"""The Python examples run as a user runs them, on the simulated bus, and do what they say."""

import pathlib
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python"


@pytest.mark.parametrize("script,says,makes", [
    ("discover.py", ["Orlex Sim VGA, serial", "GigE", "arrived: camera 20240001"], []),
    ("grab_and_save.py", ["(480, 640) uint8", "RGB array: (480, 640, 3)"],
     ["frame.pgm", "frame.png"]),
    ("record.py", ["recorded 60 frames"], ["clip.avi"]),
    ("callbacks.py", ["callback failed: a bad frame", "30 frames", "event TemperatureWarning",
                      "command finished: ok"], []),
])
def test_example(script, says, makes, tmp_path):
    result = subprocess.run([sys.executable, str(EXAMPLES / script), str(tmp_path)]
                            if makes else [sys.executable, str(EXAMPLES / script)],
                            cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    for text in says:
        assert text in result.stdout, result.stdout
    for name in makes:
        assert (tmp_path / name).stat().st_size > 1000
