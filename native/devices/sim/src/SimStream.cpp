// The stream thread of a capturing simulated camera and the scene it renders.

#include <pthread.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "native/devices/sim/src/SimEvents.h"
#include "native/devices/sim/src/SimulatedBus.h"
#include "native/devices/sim/src/gige/Gvsp.h"

namespace Orlex::sim {

namespace {

// The scene repeats every kPeriod pixels along a row; kPeriod is even so that shifting by it
// keeps every pixel on a site of the same colour.
constexpr uint32_t kPeriod = 256;

enum class Channel { Red, Green, Blue, Grey };

Channel ChannelAt(BayerTileFormat tile, uint32_t rowParity, uint32_t colParity) {
    const uint32_t site = rowParity * 2 + colParity;  // 0 1 / 2 3 within the 2 x 2 tile
    switch (tile) {
        case BayerTileFormat::RGGB:
            return site == 0 ? Channel::Red : site == 3 ? Channel::Blue : Channel::Green;
        case BayerTileFormat::GRBG:
            return site == 1 ? Channel::Red : site == 2 ? Channel::Blue : Channel::Green;
        case BayerTileFormat::GBRG:
            return site == 2 ? Channel::Red : site == 1 ? Channel::Blue : Channel::Green;
        case BayerTileFormat::BGGR:
            return site == 3 ? Channel::Red : site == 0 ? Channel::Blue : Channel::Green;
        default:
            return Channel::Grey;
    }
}

uint8_t SiteValue(Channel channel, uint32_t t) {
    t &= kPeriod - 1;
    switch (channel) {
        case Channel::Red:
            return static_cast<uint8_t>(t);
        case Channel::Green:
            return static_cast<uint8_t>(t + 85);
        case Channel::Blue:
            return static_cast<uint8_t>(255 - t);
        case Channel::Grey:
            break;
    }
    return static_cast<uint8_t>(t);
}

// Where row `row` of frame `blockId` starts in the scene: two pixels further per frame and per
// pair of rows, so the bars run diagonally and move with every frame.
uint32_t RowShift(uint32_t blockId, uint32_t row) {
    return (2 * (row >> 1) + 2 * blockId) & (kPeriod - 1);
}

// The scene precomputed as one line per row parity, kPeriod longer than a row: a frame's row is
// then one memcpy from the line at the row's shift. The frame is the region of the sensor (tile
// `sensorTile`) whose top left pixel is the sensor's (top, left).
class Scene {
  public:
    Scene(const StreamFormat& f, BayerTileFormat sensorTile, uint32_t left, uint32_t top)
        : m_format(f), m_left(left), m_top(top) {
        for (uint32_t parity = 0; parity < 2; ++parity) {
            auto& line = m_lines[parity];
            line.resize(static_cast<size_t>(f.cols) + left + kPeriod);
            for (size_t i = 0; i < line.size(); ++i) {
                line[i] = SiteValue(ChannelAt(sensorTile, parity, i & 1), static_cast<uint32_t>(i));
            }
        }
    }

    void Render(uint8_t* out, uint32_t blockId) const {
        for (uint32_t row = 0; row < m_format.rows; ++row) {
            const uint32_t sensorRow = row + m_top;
            std::memcpy(out + static_cast<size_t>(row) * m_format.stride,
                        m_lines[sensorRow & 1].data() + RowShift(blockId, sensorRow) + m_left,
                        m_format.cols);
        }
    }

  private:
    StreamFormat m_format;
    uint32_t m_left;
    uint32_t m_top;
    std::vector<uint8_t> m_lines[2];
};

}  // namespace

TimeStamp StampOf(std::chrono::system_clock::time_point t) {
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    TimeStamp ts;
    ts.seconds = us / 1000000;
    ts.microSeconds = static_cast<uint32_t>(us % 1000000);
    ts.cycleSeconds = static_cast<uint32_t>(ts.seconds % 128);
    ts.cycleCount = ts.microSeconds / 125;
    ts.cycleOffset = (ts.microSeconds % 125) * 3072 / 125;
    return ts;
}

uint32_t SiteChannel(BayerTileFormat tile, uint32_t row, uint32_t col) {
    return static_cast<uint32_t>(ChannelAt(tile, row & 1, col & 1));
}

namespace {

// Puts a rendered frame through the frame model, one table per site colour.
void ApplyModel(uint8_t* out, const StreamFormat& f, BayerTileFormat tile,
                const firmware::FrameModel& model) {
    for (uint32_t row = 0; row < f.rows; ++row) {
        const auto& even = model.table[SiteChannel(tile, row, 0)];
        const auto& odd = model.table[SiteChannel(tile, row, 1)];
        uint8_t* p = out + static_cast<size_t>(row) * f.stride;
        uint32_t col = 0;
        for (; col + 1 < f.cols; col += 2) {
            p[col] = even[p[col]];
            p[col + 1] = odd[p[col + 1]];
        }
        if (col < f.cols) {
            p[col] = even[p[col]];
        }
    }
}

// Averages `in` into `out`, `h` sites across by `v` down, rounding to nearest. A Bayer mosaic
// stays one: each output site averages the input sites of its own colour (every other one).
void Bin(const uint8_t* in, const StreamFormat& inFormat, uint8_t* out, const StreamFormat& f,
         uint32_t h, uint32_t v) {
    const bool bayer = f.bayerTileFormat != BayerTileFormat::None;
    const uint32_t n = h * v;
    const uint32_t step = bayer ? 2 : 1;
    for (uint32_t row = 0; row < f.rows; ++row) {
        for (uint32_t col = 0; col < f.cols; ++col) {
            const uint32_t r0 = bayer ? (row & ~1u) * v + (row & 1) : row * v;
            const uint32_t c0 = bayer ? (col & ~1u) * h + (col & 1) : col * h;
            uint32_t sum = 0;
            for (uint32_t i = 0; i < v; ++i) {
                const uint8_t* p = in + static_cast<size_t>(r0 + step * i) * inFormat.stride;
                for (uint32_t j = 0; j < h; ++j) {
                    sum += p[c0 + step * j];
                }
            }
            out[static_cast<size_t>(row) * f.stride + col] =
                static_cast<uint8_t>((sum + n / 2) / n);
        }
    }
}

// Site means of a frame for the auto and one-push adjustments: red, green, blue, all.
std::array<double, 4> SiteMeans(const uint8_t* frame, const StreamFormat& f) {
    std::array<double, 4> sum{};
    std::array<uint64_t, 4> n{};
    for (uint32_t row = 0; row < f.rows; ++row) {
        const uint8_t* p = frame + static_cast<size_t>(row) * f.stride;
        for (uint32_t col = 0; col < f.cols; ++col) {
            const uint32_t c = SiteChannel(f.bayerTileFormat, row, col);
            sum[c] += p[col];
            ++n[c];
        }
    }
    const double all = sum[0] + sum[1] + sum[2] + sum[3];
    const uint64_t count = n[0] + n[1] + n[2] + n[3];
    auto mean = [](double s, uint64_t k) { return k ? s / static_cast<double>(k) : 0.0; };
    return {mean(sum[0], n[0]), mean(sum[1] + sum[3], n[1] + n[3]), mean(sum[2], n[2]),
            mean(all, count)};
}

}  // namespace

void RunStream(std::shared_ptr<SimDevice> device, uint64_t run, FrameSink* sink,
               StreamFormat format, std::shared_ptr<gige::GvspReceiver> receiver) {
    pthread_setname_np(pthread_self(), "orlex-sim-strm");
    using Clock = std::chrono::steady_clock;
    firmware::Firmware* const fw = device->firmware.get();
    uint32_t left = 0, top = 0;
    BayerTileFormat sensorTile = format.bayerTileFormat;
    BayerTileFormat modelTile = format.bayerTileFormat;
    uint32_t binH = 1, binV = 1;
    if (fw) {
        std::lock_guard lock(device->mutex);
        left = fw->Left();
        top = fw->Top();
        sensorTile = fw->SensorTile();
        modelTile = fw->ModelTile();
        if (device->gige) {
            binH = device->gige->BinningH();
            binV = device->gige->BinningV();
        }
    }
    // A binning GigE camera renders the whole region, then averages it into the frame.
    StreamFormat sensed = format;
    sensed.cols *= binH;
    sensed.rows *= binV;
    sensed.stride = sensed.cols;
    std::vector<uint8_t> unbinned(binH * binV > 1 ? sensed.FrameSize() : 0);
    // A GigE camera renders into its own frame memory and sends it in packets; the others
    // render straight into the host's buffer.
    const bool packetised = receiver != nullptr && device->gige != nullptr;
    std::vector<uint8_t> cameraFrame(packetised ? format.FrameSize() : 0);
    // When the wire is free for the next block (GigE).
    Clock::time_point wireFree{};
    const Scene scene(sensed, sensorTile, left, top);
    auto wallStart = std::chrono::system_clock::now();
    if (fw) {
        std::lock_guard lock(device->mutex);
        // A synchronised start: every camera of the group stamps from the same epoch.
        if (const uint64_t epoch = fw->TakeSyncEpoch()) {
            wallStart = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::microseconds(epoch)));
        }
    }
    // The frame period follows the camera's settings; time stamps advance by it frame by frame.
    auto periodOf = [&] {
        const double rate = fw ? fw->EffectiveFrameRate() : device->frameRate;
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / rate));
    };
    Clock::duration period;
    {
        std::lock_guard lock(device->mutex);
        period = periodOf();
    }
    auto stamp = wallStart;
    auto due = Clock::now();
    firmware::FrameModel model;
    uint64_t modelGeneration = 0;
    // How long the last frame took to render: the sensor's readout time at full speed.
    Clock::duration readout = period;
    uint32_t blockId = 0;
    bool gone = false;

    std::unique_lock lock(device->mutex);
    double exposure = 0.0;  // of the frame begun, when a mode 1 trigger set it
    for (;;) {
        bool requested = false;
        for (;;) {
            if (device->stopRequested) {
                break;
            }
            if (!device->plugged) {
                gone = true;
                break;
            }
            if (fw) {
                device->triggerFrames.insert(
                    device->triggerFrames.end(),
                    static_cast<size_t>(fw->TakeSoftwareTriggers()) * fw->FramesPerTrigger(), 0.0);
                if (!fw->TriggerOn()) {
                    device->triggerFrames.clear();
                }
            }
            if (device->requestedTotal > device->requestBegun) {
                requested = true;
                break;
            }
            // With the trigger on, frames come only from triggers, whatever the pacing.
            if (fw && fw->TriggerOn()) {
                if (!device->triggerFrames.empty()) {
                    exposure = device->triggerFrames.front();
                    device->triggerFrames.pop_front();
                    break;
                }
                device->streamCv.wait(lock);
                continue;
            }
            if (device->pacing == Simulation::StreamPacing::AsFastAsPossible) {
                break;
            }
            if (device->pacing == Simulation::StreamPacing::Manual) {
                device->streamCv.wait(lock);
                continue;
            }
            const auto now = Clock::now();
            if (fw) {
                // A new rate moves the frame that is due now.
                const auto next = periodOf();
                if (next != period) {
                    due += next - period;
                    period = next;
                }
            }
            if (now >= due) {
                // A stream that fell behind (or was paused in another pacing) does not catch
                // up with a burst.
                if (now - due > period) {
                    due = now;
                }
                due += period;
                break;
            }
            device->streamCv.wait_until(lock, due);
        }
        // A triggered frame's exposure starts the trigger delay after the trigger; the camera's
        // clock, and so the frame's time stamp, moves on by it.
        if (fw && fw->TriggerOn() && !device->stopRequested && !gone) {
            if (const double delay = fw->TriggerDelaySeconds(); delay > 0.0) {
                const auto wait = std::chrono::duration<double>(delay);
                device->streamCv.wait_until(
                    lock, Clock::now() + std::chrono::duration_cast<Clock::duration>(wait),
                    [&] { return device->stopRequested || !device->plugged; });
                gone = !device->plugged;
                stamp += std::chrono::duration_cast<std::chrono::system_clock::duration>(wait);
            }
        }
        if (device->stopRequested || gone) {
            break;
        }
        if (requested) {
            ++device->requestBegun;
        }
        ++blockId;
        bool wantsMeans = false;
        if (fw) {
            if (exposure > 0.0) {
                model = fw->Model(exposure);
                modelGeneration = 0;  // the next frame goes back to the shutter's exposure
            } else if (fw->Generation() != modelGeneration) {
                model = fw->Model();
                modelGeneration = fw->Generation();
            }
            exposure = 0.0;
            wantsMeans = fw->WantsMeans();
            period = periodOf();
            const uint32_t strobes = fw->StrobesFiring();
            for (uint32_t n = 0; n < regs::kStrobeOutputs; ++n) {
                device->strobePulses[n] += (strobes >> n) & 1u;
            }
        }
        const auto frameStamp = stamp;
        stamp += std::chrono::duration_cast<std::chrono::system_clock::duration>(period);
        std::array<uint32_t, regs::kEmbeddedValues> embedded{};
        const uint32_t embeddedCount =
            fw ? fw->EmbeddedWords(blockId, StampOf(frameStamp), embedded) : 0;
        gige::GvspTransmitter::Link link;
        if (packetised) {
            link = device->gige->StreamLink();
        }
        lock.unlock();

        bool lost = true;
        Report(*device, kExposureStart);
        std::array<double, 4> means{};
        // The frame as the sensor reads it out, with the embedded values.
        auto render = [&](uint8_t* buffer) {
            const auto renderStart = Clock::now();
            uint8_t* const rendered = unbinned.empty() ? buffer : unbinned.data();
            scene.Render(rendered, blockId);
            if (!model.identity) {
                ApplyModel(rendered, sensed, modelTile, model);
            }
            if (!unbinned.empty()) {
                Bin(unbinned.data(), sensed, buffer, format, binH, binV);
            }
            if (wantsMeans) {
                means = SiteMeans(buffer, format);
            }
            // Embedded values, big-endian, from byte 0 of row 0, as far as the frame holds them.
            const uint64_t size = format.FrameSize();
            for (uint32_t i = 0; i < embeddedCount && 4ull * i + 4 <= size; ++i) {
                for (uint32_t b = 0; b < 4; ++b) {
                    buffer[4 * i + b] = static_cast<uint8_t>(embedded[i] >> (24 - 8 * b));
                }
            }
            readout = Clock::now() - renderStart;
        };
        Simulation::GigEPacketCounters sent;
        if (packetised) {
            render(cameraFrame.data());
            Report(*device, kExposureEnd);
            const auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(frameStamp.time_since_epoch())
                    .count();
            const auto sendStart = Clock::now();
            receiver->Expect(sink, blockId, format.FrameSize(), link.packetSize);
            gige::GvspTransmitter transmitter(link, cameraFrame, blockId, static_cast<uint64_t>(ns),
                                              format);
            transmitter.Send(*receiver);
            lost = !receiver->Deliver();
            sent = transmitter.Counters();
            wireFree = sendStart + std::chrono::nanoseconds(sent.wireNs);
            if (!lost) {
                Report(*device, kFrameTransferEnd);
            }
        } else if (uint8_t* buffer = sink->BeginFrame(blockId)) {
            lost = false;
            render(buffer);
            Report(*device, kExposureEnd);
            FrameInfo info;
            info.blockId = blockId;
            info.timeStamp = StampOf(frameStamp);
            info.receivedSize = static_cast<uint32_t>(format.FrameSize());
            sink->EndFrame(buffer, info);
            Report(*device, kFrameTransferEnd);
        } else {
            Report(*device, kExposureEnd);
        }

        lock.lock();
        if (packetised) {
            Simulation::GigEPacketCounters& total = device->gige->PacketCounters();
            total.blocks += sent.blocks;
            total.packets += sent.packets;
            total.resent += sent.resent;
            total.lost += sent.lost;
            total.reordered += sent.reordered;
            total.wireNs += sent.wireNs;
            // The next block waits for the wire: the packet delay and the link speed bound
            // the frame rate as they would on a real network.
            if (sent.wireNs != 0) {
                device->streamCv.wait_until(
                    lock, wireFree, [&] { return device->stopRequested || !device->plugged; });
            }
        }
        if (fw && lost) {
            fw->CountDropped();
        }
        if (fw && wantsMeans && !lost) {
            fw->AfterFrame(means[0], means[1], means[2], means[3]);
        }
        if (requested) {
            ++device->produced;
            device->producedCv.notify_all();
        } else if (lost && device->pacing == Simulation::StreamPacing::AsFastAsPossible) {
            // A frame the sink had no buffer for still takes the sensor its readout time, so
            // the top rate does not soar while frames are lost.
            device->streamCv.wait_until(lock, Clock::now() + readout, [&] {
                return device->stopRequested || !device->plugged ||
                       device->requestedTotal > device->requestBegun;
            });
        }
    }
    // Requests this run leaves unanswered are written off.
    device->endedRun = run;
    device->endedAt = device->produced;
    device->requestBegun = device->requestedTotal;
    device->produced = device->requestedTotal;
    if (device->streamRun == run) {
        device->streamRun = 0;
    }
    device->stopRequested = false;
    device->producedCv.notify_all();
    const VelGuid guid = device->description.guid;
    lock.unlock();
    if (gone) {
        sink->StreamEnded(DeviceGone(guid));
    }
}

}  // namespace Orlex::sim

namespace Orlex::Simulation {

uint8_t ScenePixel(BayerTileFormat tile, uint32_t blockId, uint32_t row, uint32_t col) {
    const uint32_t t = col + sim::RowShift(blockId, row);
    return sim::SiteValue(sim::ChannelAt(tile, row & 1, col & 1), t);
}

}  // namespace Orlex::Simulation
