"""Records two seconds of a simulated camera into a Motion JPEG AVI file."""

import sys

import orlex
from orlex import sim


def main(out_dir="."):
    guid = sim.PlugCamera(sim.CameraSpec(width=320, height=240, frameRate=30,
                                         pacing=sim.StreamPacing.AsFastAsPossible))
    camera = orlex.ManagedCamera()
    camera.Connect(guid)
    config = camera.GetConfiguration()
    config.grabMode = orlex.GrabMode.BufferFrames
    camera.SetConfiguration(config)

    option = orlex.MJPGOption()
    option.frameRate = 30
    option.quality = 80
    recorder = orlex.ManagedAVIRecorder()
    recorder.AVIOpen(f"{out_dir}/clip.avi", option)
    raw, rgb = orlex.ManagedImage(), orlex.ManagedImage()
    camera.StartCapture()
    for _ in range(60):
        camera.RetrieveBuffer(raw)
        raw.Convert(orlex.PixelFormat.PixelFormatRgb8, rgb)
        recorder.AVIAppend(rgb)
    camera.StopCapture()
    recorder.AVIClose()
    print("recorded 60 frames into clip.avi")
    camera.Disconnect()


if __name__ == "__main__":
    main(*sys.argv[1:])
