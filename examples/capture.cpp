// The typical road: find a camera, connect, read its description, configure, capture by
// polling and through the image callback, convert to BGR, stop, disconnect. Plugs a small
// simulated camera so that it runs anywhere.

#include <atomic>
#include <cstdio>

#include <Orlex/Simulation.h>
#include <OrlexManaged/OrlexManaged.h>

int main() {
    namespace M = OrlexManaged;
    Orlex::Simulation::CameraSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.modelName = "Orlex Sim VGA";
    Orlex::Simulation::PlugCamera(spec);
    try {
        M::ManagedBusManager bus;
        M::ManagedCamera camera;
        camera.Connect(bus.GetCameraFromIndex(0));
        const M::CameraInfo info = camera.GetCameraInfo();
        std::printf("%s %s, serial %u, %s\n", info.vendorName().c_str(), info.modelName().c_str(),
                    info.serialNumber(), info.sensorResolution().c_str());

        M::OrxConfig config = camera.GetConfiguration();
        config.grabMode(M::GrabMode::BufferFrames);
        config.grabTimeout(2000);
        camera.SetConfiguration(config);

        // Polling: one image, filled in place frame after frame.
        M::ManagedImage raw, bgr;
        camera.StartCapture();
        for (int i = 0; i < 10; ++i) {
            camera.RetrieveBuffer(raw);
            raw.Convert(M::PixelFormat::PixelFormatBgr, bgr);
        }
        camera.StopCapture();
        std::printf("polled up to block id %u, converted to %u x %u BGR\n", raw.blockId(),
                    bgr.cols(), bgr.rows());

        // Callback: a copy of each image, valid while the callback runs, on the stream thread.
        std::atomic<unsigned> images{0};
        camera.StartCapture([&](std::shared_ptr<M::ManagedImage> image) {
            if (image->rows() == spec.height) {
                ++images;
                images.notify_one();
            }
        });
        for (unsigned n = images; n < 10; n = images) {
            images.wait(n);
        }
        camera.StopCapture();
        std::printf("%u images through the callback\n", images.load());

        camera.Disconnect();
    } catch (const M::OrxException& e) {
        std::fprintf(stderr, "%s\n%s\n", e.what(), e.NativeErrorTrace().c_str());
        return 1;
    }
    return 0;
}
