"""Memory over many frames, and leaving the interpreter with captures running. Each runs in a
fresh interpreter so that its memory and its exit are its own."""

import os
import subprocess
import sys
import textwrap

import pytest


def run_python(code, timeout=120):
    env = dict(os.environ)
    # A small sanitizer quarantine, so that freed frames do not count as resident memory.
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":quarantine_size_mb=4"
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=timeout)


LEAK_CHECK = """
    import resource, threading, tracemalloc
    import numpy as np
    import orlex
    from orlex import sim

    def rss_mb():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * resource.getpagesize() / 2**20

    guid = sim.PlugCamera(sim.CameraSpec(width=320, height=240, isColor=False,
                                         pacing=sim.StreamPacing.Manual))
    camera = orlex.ManagedCamera()
    camera.Connect(guid)
    config = camera.GetConfiguration()
    config.grabMode = orlex.GrabMode.BufferFrames
    config.numBuffers = 4
    config.grabTimeout = 5000
    camera.SetConfiguration(config)
    kept = []

    def poll(frames):
        camera.StartCapture()
        total = 0
        for _ in range(frames):
            sim.ProduceFrames(guid, 1)
            image = orlex.ManagedImage()
            camera.RetrieveBuffer(image)
            view = np.asarray(image)
            total += int(view[0, 0])
            if len(kept) < 4:
                kept.append(view)  # a few views outlive their images
        camera.StopCapture()
        return total

    def by_callback(frames):
        seen = [0]

        def on_image(image):
            assert np.asarray(image)[1, 1] >= 0
            seen[0] += 1

        camera.StartCapture(on_image)
        done = 0
        while done < frames:
            done += sim.ProduceFrames(guid, min(500, frames - done))
        camera.StopCapture()
        camera.SetCallback(None)
        assert seen[0] == frames, seen

    poll(1000); by_callback(1000)           # warm: pools, caches and type objects made
    tracemalloc.start()
    rss0 = rss_mb()
    snap0 = tracemalloc.take_snapshot()
    poll(FRAMES); by_callback(FRAMES)
    snap1 = tracemalloc.take_snapshot()
    rss1 = rss_mb()
    grown = sum(s.size_diff for s in snap1.compare_to(snap0, "filename"))
    print(f"python heap grew {grown} bytes, RSS {rss0:.1f} -> {rss1:.1f} MB")
    # A lost image, view or frame per iteration would be 76 KB x FRAMES.
    assert grown < 256 * 1024, grown
    assert rss1 - rss0 < 40, (rss0, rss1)
    camera.Disconnect()
"""


def test_no_leak_of_images_or_views_over_ten_thousand_frames():
    result = run_python(LEAK_CHECK.replace("FRAMES", "10000"), timeout=600)
    assert result.returncode == 0, result.stdout + result.stderr
    print(result.stdout)


EXIT_WHILE_CAPTURING = """
    import threading, time
    import numpy as np
    import orlex
    from orlex import sim

    fast = sim.PlugCamera(sim.CameraSpec(width=64, height=48, isColor=False,
                                         pacing=sim.StreamPacing.AsFastAsPossible))
    idle = sim.PlugCamera(sim.CameraSpec(width=64, height=48, isColor=False,
                                         pacing=sim.StreamPacing.Manual))
    seen = []
    streaming = orlex.ManagedCamera()
    streaming.Connect(fast)
    streaming.StartCapture(lambda image: seen.append(np.asarray(image).sum()))

    polling = orlex.ManagedCamera()
    polling.Connect(idle)
    config = polling.GetConfiguration()
    config.grabTimeout = -1
    polling.SetConfiguration(config)
    polling.StartCapture()
    def wait_forever():
        try:
            polling.RetrieveBuffer(orlex.ManagedImage())
        except orlex.OrxException:
            pass  # woken when the capture is stopped at exit
    threading.Thread(target=wait_forever, daemon=True).start()

    while len(seen) < 20:
        time.sleep(0.01)
    print("leaving", flush=True)
    # No StopCapture, no Disconnect: the interpreter exits with both captures running.
"""


@pytest.mark.parametrize("ending", ["", "raise SystemExit(3)"])
def test_exit_with_captures_running_ends_cleanly(ending):
    result = run_python(textwrap.dedent(EXIT_WHILE_CAPTURING) + ending, timeout=60)
    assert result.returncode == (3 if ending else 0), result.stderr
    assert "leaving" in result.stdout
    assert "Fatal" not in result.stderr and "Traceback" not in result.stderr, result.stderr
