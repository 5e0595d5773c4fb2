"""The typical road: find a camera, connect, configure, grab frames by polling, look at the
pixels as a numpy array, convert to RGB and save, then stop and disconnect. Plugs a small
simulated camera so that it runs anywhere."""

import sys

import numpy as np

import orlex
from orlex import sim


def main(out_dir="."):
    sim.PlugCamera(sim.CameraSpec(modelName="Orlex Sim VGA", width=640, height=480))
    bus = orlex.ManagedBusManager()
    camera = orlex.ManagedCamera()
    camera.Connect(bus.GetCameraFromIndex(0))
    info = camera.GetCameraInfo()
    print(f"{info.vendorName} {info.modelName}, serial {info.serialNumber}")

    config = camera.GetConfiguration()
    config.grabMode = orlex.GrabMode.BufferFrames
    config.grabTimeout = 2000
    camera.SetConfiguration(config)

    raw, rgb = orlex.ManagedImage(), orlex.ManagedImage()
    camera.StartCapture()
    for _ in range(5):
        camera.RetrieveBuffer(raw)  # fills `raw` in place, without the interpreter lock
        pixels = np.asarray(raw)  # a view of the pixels, no copy
        print(f"frame {raw.blockId}: {pixels.shape} {pixels.dtype}, mean {pixels.mean():.1f}")
    camera.StopCapture()

    raw.Convert(orlex.PixelFormat.PixelFormatRgb8, rgb)
    print("RGB array:", np.asarray(rgb).shape)
    raw.Save(f"{out_dir}/frame.pgm")
    rgb.Save(f"{out_dir}/frame.png", orlex.ImageFileFormat.Png)
    print("saved frame.pgm and frame.png")
    camera.Disconnect()


if __name__ == "__main__":
    main(*sys.argv[1:])
