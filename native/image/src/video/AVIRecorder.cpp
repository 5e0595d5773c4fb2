// The AVI recorder over FFmpeg's AVI muxer. Uncompressed frames and Motion-JPEG frames (from
// libjpeg-turbo) go to the muxer as packets; H.264 frames come from x264 through libavcodec,
// tuned for zero latency (no B-frames, no look-ahead) so that each appended frame is written at
// once. Every packet is flushed to the file as it is written.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <Orlex/AVIRecorder.h>
#include <Orlex/Image.h>

#include "native/image/src/save/Jpeg.h"
#include "native/image/src/save/PixelView.h"
#include "native/image/src/save/PrepareImage.h"

namespace Orlex {

namespace {

// Decides how Append turns a frame into a packet, which stream WriteHeader declares and at which
// packets WritePacket may change files.
enum class Codec { Raw, Mjpeg, H264 };

// av_strerror fills the buffer with a generic text even for a code it does not know, so its result
// needs no check.
std::string AvMessage(int err) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buffer, sizeof buffer);
    return buffer;
}

// Wraps FFmpeg's text as the cause of an error that says what the recorder was doing.
Error AvError(ErrorType type, const std::string& what, int err) {
    const Error cause = ORLEX_ERROR(ErrorType::LowLevelFailure, "FFmpeg: " + AvMessage(err));
    return ORLEX_ERROR(type, what, &cause);
}

// "dir/rec.avi" -> "dir/rec-0003.avi" for the third continuation file.
std::string NumberedName(const std::string& name, size_t number) {
    // Four digits are a minimum, not a limit: 12 gives "-0012" and 12345 gives "-12345".
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%04zu", number);
    const auto slash = name.rfind('/');
    const auto dot = name.rfind('.');
    // A dot before the last slash belongs to a directory, so "my.dir/rec" becomes
    // "my.dir/rec-0001" rather than being split inside the directory name.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return name + suffix;
    }
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// The frame rates a recording takes. AVI stores the time per frame in 32-bit microseconds and
// FFmpeg works with the rate as a fraction; from one frame in 1000 s to 1000 frames/s both hold
// it exactly enough, while a rate near zero rounds to a zero fraction that no muxer can divide by.
constexpr float kMinFrameRate = 0.001f;
constexpr float kMaxFrameRate = 1000.0f;

// Runs before the rate is turned into a fraction, so av_d2q sees finite, positive values only.
Error CheckFrameRate(float frameRate, const char* name) {
    if (!(frameRate >= kMinFrameRate && frameRate <= kMaxFrameRate)) {  // NaN fails too
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(frameRate));
        return ORLEX_ERROR(ErrorType::InvalidParameter, std::string("Cannot record '") + name +
                                                            "': frame rate " + text +
                                                            " is outside 0.001 .. 1000 frames/s");
    }
    return Error();
}

// Bytes the AVI index and trailer add per frame and at the end (estimate, generous).
constexpr uint64_t kIndexBytesPerFrame = 16 + 16;
constexpr uint64_t kTrailerBytes = 4096;

}  // namespace

// State of one recorder. Open creates the first file but writes no header, since the frame size
// and pixel format may be known only from the first image. Append fixes them, opens the encoder if
// needed, writes the header and then passes each frame through Pack and the codec to WritePacket.
// `open` lasts from Open to AVIClose; a null `fmt` while `open` is set means that an error ended
// the current file, and Append then refuses further frames.
struct AVIRecorder::Impl {
    // Settings of the recording.
    Codec codec = Codec::Raw;
    // Frames per second; its inverse is the time base, so one tick is one frame.
    AVRational rate{15, 1};
    int quality = 75;
    int64_t bitrate = 1000000;
    // 0 means the first frame's size is taken. Only the H.264 AVIOpen can set other values.
    unsigned int requestedWidth = 0, requestedHeight = 0;
    // Size cap per file, where 0 means none. Open does not reset it, so it carries over to later
    // recordings.
    uint64_t maxBytes = 0;

    // The recording.
    bool open = false;
    std::string baseName;
    // Paths in the order they were opened, the current file last. The list outlives AVIClose and
    // is cleared by the next Open.
    std::vector<std::string> files;
    // Set once the first frame has fixed `width`, `height` and `grey` and the header is written.
    // Until then a failed first frame leaves these open for the next one to decide.
    bool sized = false;
    unsigned int width = 0, height = 0;
    bool grey = false;
    // Frames accepted over all files of the recording, unlike `framesInFile`, which restarts with
    // each file.
    unsigned int frames = 0;

    // The current file.
    AVFormatContext* fmt = nullptr;
    // CloseFile writes a trailer only when this is set, as FFmpeg does not allow a trailer without
    // a header.
    bool headerWritten = false;
    int64_t framesInFile = 0;

    // H.264.
    AVCodecContext* enc = nullptr;
    AVFrame* yuv = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* packet = nullptr;
    // Largest packet so far in this recording, from which EncodeH264 estimates the next one.
    size_t maxPacket = 0;
    // Set by EncodeH264 when it asks for a key frame near the cap; WritePacket then starts a new
    // file at that key packet.
    bool rotateAtKey = false;

    std::vector<unsigned char> packed;  // a converted frame, GRAY8 or BGR24 rows
    // The padded bitmap or the JPEG data of the current frame. It is a member so that its memory
    // is reused from frame to frame.
    std::vector<unsigned char> payload;

    ~Impl() { Abandon(); }

    const char* Name() const { return baseName.c_str(); }

    // Creates the file and its muxer, without a header. The path joins `files` only after
    // avio_open succeeds, so CloseFile can rely on `files.back()` being the file behind `fmt`.
    Error OpenFile(const std::string& path) {
        int err = avformat_alloc_output_context2(&fmt, nullptr, "avi", path.c_str());
        if (err < 0 || fmt == nullptr) {
            fmt = nullptr;
            return AvError(ErrorType::Failed, "Cannot record '" + path + "'", err);
        }
        err = avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (err < 0) {
            avformat_free_context(fmt);
            fmt = nullptr;
            return AvError(ErrorType::Failed, "Cannot record '" + path + "': opening failed", err);
        }
        // Makes the muxer flush after each packet.
        fmt->flags |= AVFMT_FLAG_FLUSH_PACKETS;
        files.push_back(path);
        framesInFile = 0;
        headerWritten = false;
        return Error();
    }

    // Declares the single video stream and writes the header of the file just opened. It needs
    // `width`, `height` and `grey` and, for H.264, an opened encoder, because the stream
    // parameters are copied from it. Rotate calls it again for each further file with the same
    // settings.
    Error WriteHeader() {
        AVStream* stream = avformat_new_stream(fmt, nullptr);
        if (stream == nullptr) {
            return ORLEX_ERROR(ErrorType::MemoryAllocationFailed,
                               "Cannot record '" + files.back() + "': no memory for the stream");
        }
        AVCodecParameters* par = stream->codecpar;
        if (codec == Codec::H264) {
            avcodec_parameters_from_context(par, enc);
            par->codec_tag = MKTAG('H', '2', '6', '4');
        } else {
            par->codec_type = AVMEDIA_TYPE_VIDEO;
            par->width = static_cast<int>(width);
            par->height = static_cast<int>(height);
            if (codec == Codec::Raw) {
                par->codec_id = AV_CODEC_ID_RAWVIDEO;
                par->codec_tag = 0;  // an uncompressed bitmap ("DIB")
                // AVI has no plain grey bitmap: 8-bit pixels are indices into a palette, which
                // WritePacket attaches to the first packet.
                par->format = grey ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_BGR24;
                par->bits_per_coded_sample = grey ? 8 : 24;
            } else {
                par->codec_id = AV_CODEC_ID_MJPEG;
                par->codec_tag = MKTAG('M', 'J', 'P', 'G');
                par->format = grey ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_YUVJ420P;
                par->bits_per_coded_sample = 24;
            }
        }
        // With a rate of 25/2 the time base is 2/25 s, so packet times can simply count frames.
        stream->time_base = av_inv_q(rate);
        stream->avg_frame_rate = rate;
        stream->r_frame_rate = rate;
        int err = avformat_write_header(fmt, nullptr);
        if (err >= 0) {
            // The header may still sit in the I/O buffer; flushing it brings out write errors such
            // as a full disk before any frame is accepted.
            avio_flush(fmt->pb);
            err = fmt->pb->error;
        }
        if (err < 0) {
            // The message is built before CloseFile, which removes the path from `files`.
            Error e =
                AvError(ErrorType::Failed,
                        "Cannot record '" + files.back() + "': writing the header failed", err);
            // The file holds no usable header: remove it, and refuse further frames.
            (void)CloseFile();
            return e;
        }
        headerWritten = true;
        return Error();
    }

    // Finishes the current file; a file without frames is removed.
    Error CloseFile() {
        if (fmt == nullptr) {
            return Error();
        }
        // A copy, since the path is needed for messages after `files.pop_back()`.
        const std::string path = files.back();
        int err = 0;
        if (headerWritten) {
            err = av_write_trailer(fmt);
        }
        // The file is closed and the context freed even if the trailer failed, so `fmt` is null
        // afterwards on every path. The trailer's error is reported ahead of the closing error.
        const int closeErr = avio_closep(&fmt->pb);
        avformat_free_context(fmt);
        fmt = nullptr;
        if (!headerWritten || framesInFile == 0) {
            ::unlink(path.c_str());
            files.pop_back();
        }
        if (err < 0) {
            return AvError(ErrorType::Failed, "Cannot finish '" + path + "'", err);
        }
        if (closeErr < 0) {
            return AvError(ErrorType::Failed, "Cannot finish '" + path + "': closing failed",
                           closeErr);
        }
        return Error();
    }

    // May be called at any time, also twice: the FFmpeg free functions accept null and reset their
    // pointers. sws_freeContext does not reset its argument, hence the explicit null.
    void FreeEncoder() {
        avcodec_free_context(&enc);
        av_frame_free(&yuv);
        av_packet_free(&packet);
        sws_freeContext(sws);
        sws = nullptr;
    }

    // Ends everything without reporting (destruction, failed open).
    void Abandon() {
        // CloseFile still writes the trailer when there is a header, so frames already recorded
        // stay playable.
        if (fmt != nullptr) {
            (void)CloseFile();
        }
        FreeEncoder();
        open = false;
    }

    // Sets up x264 for the frame size that Append has fixed. On failure it leaves partly built
    // objects behind, which the caller releases with FreeEncoder.
    Error OpenEncoder() {
        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        if (x264 == nullptr) {
            return ORLEX_ERROR(ErrorType::NotSupported, std::string("Cannot record '") + Name() +
                                                            "': FFmpeg has no libx264 encoder");
        }
        enc = avcodec_alloc_context3(x264);
        yuv = av_frame_alloc();
        packet = av_packet_alloc();
        if (enc == nullptr || yuv == nullptr || packet == nullptr) {
            return ORLEX_ERROR(
                ErrorType::MemoryAllocationFailed,
                std::string("Cannot record '") + Name() + "': no memory for the encoder");
        }
        enc->width = static_cast<int>(width);
        enc->height = static_cast<int>(height);
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = av_inv_q(rate);
        enc->framerate = rate;
        enc->bit_rate = bitrate;
        enc->max_b_frames = 0;  // AVI carries no presentation times
        // A key frame at least about every two seconds: 30 frames at 15 frames/s. At 0.1 frames/s
        // the product rounds to 0, so it is raised to 1. Key frames are also the places where a
        // recording can continue in a new file.
        enc->gop_size = std::max(1, static_cast<int>(std::lround(2.0 * av_q2d(rate))));
        // 0 lets the encoder choose the number of threads.
        enc->thread_count = 0;
        av_opt_set(enc->priv_data, "preset", "ultrafast", 0);
        av_opt_set(enc->priv_data, "tune", "zerolatency", 0);
        // Turns the key frames requested through `pict_type` into IDR frames. Frames after an IDR
        // never refer to earlier ones, so a file that begins with one can be decoded by itself.
        av_opt_set_int(enc->priv_data, "forced-idr", 1, 0);
        int err = avcodec_open2(enc, x264, nullptr);
        if (err < 0) {
            return AvError(ErrorType::Failed,
                           std::string("Cannot record '") + Name() + "': x264 refused the settings",
                           err);
        }
        yuv->format = AV_PIX_FMT_YUV420P;
        yuv->width = enc->width;
        yuv->height = enc->height;
        // Needs format, width and height set first, as it sizes the planes from them.
        err = av_frame_get_buffer(yuv, 0);
        if (err < 0) {
            return AvError(ErrorType::MemoryAllocationFailed,
                           std::string("Cannot record '") + Name() + "'", err);
        }
        return Error();
    }

    // The frame as 8-bit grey (grey recordings) or BGR: the image's own rows when they are in
    // that form already, otherwise a copy in `packed`.
    Error Pack(const Image& image, const save::PixelView& view, save::PixelView& frame) {
        const save::Layout want = grey ? save::Layout::Grey : save::Layout::Bgr;
        if (view.layout == want && view.bitDepth == 8) {
            // Borrows the rows instead of copying them, so `frame` is valid only while the source
            // of `view` lives; Append keeps both in the same scope.
            frame = view;
            return Error();
        }
        frame.rows = height;
        frame.cols = width;
        // Rows in `packed` have no padding; the four-byte alignment of raw AVI rows is added in
        // Append.
        frame.stride = size_t{width} * (grey ? 1 : 3);
        frame.layout = want;
        frame.bitDepth = 8;
        packed.resize(frame.stride * height);
        frame.data = packed.data();
        if (grey && view.IsColour()) {
            // A colour frame (a demosaiced mosaic included) becomes grey as Convert makes it.
            Image asGrey;
            if (Error e = image.Convert(PixelFormat::PixelFormatMono8, &asGrey);
                e != ErrorType::Ok) {
                return ORLEX_ERROR(ErrorType::ImageConversionFailed,
                                   std::string("Cannot record into '") + Name() +
                                       "': converting the frame to grey failed",
                                   &e);
            }
            for (unsigned int r = 0; r < height; ++r) {
                // Row by row, because the converted image may have a stride larger than its width.
                std::memcpy(&packed[r * frame.stride],
                            asGrey.GetData() + size_t{r} * asGrey.GetStride(), width);
            }
            return Error();
        }
        for (unsigned int r = 0; r < height; ++r) {
            if (grey) {
                save::RowToGrey8(view, r, &packed[r * frame.stride]);
            } else {
                save::RowToBgr8(view, r, &packed[r * frame.stride]);
            }
        }
        return Error();
    }

    // Finishes the current file and continues in the next numbered one. As the name uses
    // `files.size()`, the first continuation gets 1. If a step fails, `fmt` stays null and Append
    // refuses further frames until the recording is closed.
    Error Rotate() {
        if (Error e = CloseFile(); e != ErrorType::Ok) {
            return e;
        }
        if (Error e = OpenFile(NumberedName(baseName, files.size())); e != ErrorType::Ok) {
            return e;
        }
        return WriteHeader();
    }

    bool WouldPassCap(size_t size) const {
        // A file without frames never counts as full, otherwise one frame larger than the cap
        // would open new files without end.
        if (maxBytes == 0 || framesInFile == 0) {
            return false;
        }
        // Adds to the current position the packet, its 8-byte chunk header, a possible padding
        // byte, the index including this frame, and the trailer. With a cap of 1048576, position
        // 1000000 and 10 frames, a packet of 40000 bytes projects to 1044457 and stays; one of
        // 45000 projects to 1049457 and goes to a new file.
        const uint64_t projected = static_cast<uint64_t>(avio_tell(fmt->pb)) + size + 8 + 1 +
                                   kIndexBytesPerFrame * (static_cast<uint64_t>(framesInFile) + 1) +
                                   kTrailerBytes;
        return projected > maxBytes;
    }

    // Writes one packet as the next frame of the current file (continuing in a new file first
    // when it would pass the size cap), and flushes it.
    Error WritePacket(const unsigned char* data, size_t size, bool key) {
        // Raw and JPEG frames stand alone, so any of them may start a file. An H.264 file has to
        // begin with a key frame, so other packets stay in the current file even past the cap.
        const bool rotate =
            codec == Codec::H264 ? key && (rotateAtKey || WouldPassCap(size)) : WouldPassCap(size);
        if (rotate) {
            rotateAtKey = false;
            if (Error e = Rotate(); e != ErrorType::Ok) {
                return e;
            }
        }
        // av_new_packet takes an int and adds padding to it, so the sum must stay within the int
        // range.
        if (size > static_cast<size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) {
            return ORLEX_ERROR(ErrorType::InvalidParameter,
                               "Cannot record into '" + files.back() + "': a frame of " +
                                   std::to_string(size) + " bytes is too large for AVI");
        }
        AVPacket* pkt = av_packet_alloc();
        if (pkt == nullptr || av_new_packet(pkt, static_cast<int>(size)) < 0) {
            av_packet_free(&pkt);
            return ORLEX_ERROR(
                ErrorType::MemoryAllocationFailed,
                std::string("Cannot record '") + Name() + "': no memory for a frame");
        }
        // The packet owns a copy, so the caller can reuse its buffer straight away.
        std::memcpy(pkt->data, data, size);
        // Times restart at 0 in each file. Decoding and presentation times are equal because there
        // are no B-frames.
        pkt->pts = pkt->dts = framesInFile;
        pkt->duration = 1;
        pkt->stream_index = 0;
        if (key) {
            pkt->flags |= AV_PKT_FLAG_KEY;
        }
        // Checked after a possible rotation, so each continuation file gets its palette as well.
        if (codec == Codec::Raw && grey && framesInFile == 0) {
            // The grey palette, written into the file's bitmap header.
            uint8_t* pal = av_packet_new_side_data(pkt, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
            if (pal != nullptr) {
                for (uint32_t i = 0; i < 256; ++i) {
                    // Entry i is opaque grey with red, green and blue all equal to i: entry 128 is
                    // 0xff808080.
                    const uint32_t argb = 0xff000000u | i << 16 | i << 8 | i;
                    std::memcpy(pal + 4 * i, &argb, 4);
                }
            }
        }
        const int err = av_write_frame(fmt, pkt);
        av_packet_free(&pkt);
        if (err < 0) {
            return AvError(ErrorType::Failed, "Cannot write a frame to '" + files.back() + "'",
                           err);
        }
        // av_write_frame can succeed while data is still buffered. Flushing and then reading
        // `pb->error` ties a write error to the frame that caused it.
        avio_flush(fmt->pb);
        if (fmt->pb->error < 0) {
            return AvError(ErrorType::Failed, "Cannot write a frame to '" + files.back() + "'",
                           fmt->pb->error);
        }
        // Reached only after the frame has left the buffer, so a failed write does not count.
        ++framesInFile;
        maxPacket = std::max(maxPacket, size);
        return Error();
    }

    // Passes on all packets the encoder has ready. EAGAIN means that it needs another frame and
    // EOF that a flush is complete; both are normal ends. Used after each frame and once more by
    // AVIClose.
    Error DrainEncoder() {
        for (;;) {
            const int err = avcodec_receive_packet(enc, packet);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) {
                return Error();
            }
            if (err < 0) {
                return AvError(ErrorType::Failed,
                               "Cannot encode a frame for '" + files.back() + "'", err);
            }
            Error e = WritePacket(packet->data, static_cast<size_t>(packet->size),
                                  (packet->flags & AV_PKT_FLAG_KEY) != 0);
            // Released before the error check, so that the packet is free on both paths.
            av_packet_unref(packet);
            if (e != ErrorType::Ok) {
                return e;
            }
        }
    }

    // Converts the frame to YUV 4:2:0, sends it to x264 and writes what comes out. It also decides
    // ahead of encoding whether this frame should open the next file, since a key frame cannot be
    // asked for afterwards.
    Error EncodeH264(const save::PixelView& frame) {
        // The encoder may still hold a reference to the previous frame's buffer; this gives `yuv`
        // a fresh one in that case, so the pixels are not overwritten under it.
        int err = av_frame_make_writable(yuv);
        if (err < 0) {
            return AvError(ErrorType::Failed, "Cannot encode a frame for '" + files.back() + "'",
                           err);
        }
        const AVPixelFormat src = grey ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGR24;
        // Returns the same context as long as the sizes and formats do not change, so the tables
        // are built once per recording.
        sws = sws_getCachedContext(sws, enc->width, enc->height, src, enc->width, enc->height,
                                   AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (sws == nullptr) {
            return ORLEX_ERROR(ErrorType::ImageConversionFailed,
                               "Cannot convert a frame for '" + files.back() + "'");
        }
        const uint8_t* srcData[1] = {frame.data};
        const int srcStride[1] = {static_cast<int>(frame.stride)};
        sws_scale(sws, srcData, srcStride, 0, enc->height, yuv->data, yuv->linesize);
        // Counts over the whole recording, because the encoder runs on across files and needs
        // rising times. WritePacket numbers the packets anew for each file.
        yuv->pts = frames;
        // Near the size cap, this frame becomes a key frame and starts the next file.
        const bool nearCap =
            maxBytes != 0 && framesInFile > 0 &&
            static_cast<uint64_t>(avio_tell(fmt->pb)) + 2 * maxPacket + 8 +
                    kIndexBytesPerFrame * (static_cast<uint64_t>(framesInFile) + 2) +
                    kTrailerBytes >
                maxBytes;
        // NONE leaves the choice to the encoder, which still places its regular key frames.
        yuv->pict_type = nearCap ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        rotateAtKey = nearCap;
        err = avcodec_send_frame(enc, yuv);
        if (err < 0) {
            return AvError(ErrorType::Failed, "Cannot encode a frame for '" + files.back() + "'",
                           err);
        }
        return DrainEncoder();
    }

    // Takes one image through all steps. The first one also fixes the format: size and colour are
    // checked, the encoder opened and the header written, in that order, before any packet. An
    // image rejected for its size leaves the recording usable.
    Error Append(const Image& image) {
        if (fmt == nullptr) {
            return ORLEX_ERROR(ErrorType::Failed,
                               "Cannot record into '" + baseName +
                                   "': the recording stopped after an error; close it");
        }
        save::Prepared prepared;
        if (Error e = prepared.Prepare(image, save::Holds::Samples8, Name()); e != ErrorType::Ok) {
            return e;
        }
        const save::PixelView& view = prepared.view;
        if (!sized) {
            width = requestedWidth != 0 ? requestedWidth : view.cols;
            height = requestedHeight != 0 ? requestedHeight : view.rows;
            // Decided by the first frame and kept: later colour frames in a grey recording become
            // grey, and grey frames in a colour recording become BGR. H.264 is fed BGR even for
            // grey images.
            grey = view.layout == save::Layout::Grey && codec != Codec::H264;
        }
        if (view.cols != width || view.rows != height) {
            return ORLEX_ERROR(ErrorType::InvalidParameter,
                               "Cannot record into '" + baseName + "': the frame is " +
                                   std::to_string(view.cols) + " x " + std::to_string(view.rows) +
                                   ", the recording " + std::to_string(width) + " x " +
                                   std::to_string(height));
        }
        if (!sized) {
            if (codec == Codec::H264) {
                // 4:2:0 halves the chroma planes in both directions, which needs even sides.
                // AVIOpen has checked a requested size; this catches one taken from the first
                // frame.
                if (width % 2 != 0 || height % 2 != 0) {
                    return ORLEX_ERROR(ErrorType::InvalidParameter,
                                       "Cannot record H.264 into '" + baseName +
                                           "': the frame size " + std::to_string(width) + " x " +
                                           std::to_string(height) + " must be even");
                }
                // Comes before WriteHeader, which copies the stream parameters from the opened
                // encoder.
                if (Error e = OpenEncoder(); e != ErrorType::Ok) {
                    FreeEncoder();
                    return e;
                }
            }
            if (Error e = WriteHeader(); e != ErrorType::Ok) {
                FreeEncoder();
                return e;
            }
            sized = true;
        }
        save::PixelView frame;
        if (Error e = Pack(image, view, frame); e != ErrorType::Ok) {
            return e;
        }
        Error e;
        switch (codec) {
            case Codec::Raw: {
                // Bitmap rows padded to four bytes, top row first.
                const size_t rowBytes = size_t{width} * (grey ? 1 : 3);
                // For a grey frame 5 pixels wide, 5 bytes become 8; in BGR, 15 become 16. The
                // padding stays 0 from `assign`.
                const size_t padded = (rowBytes + 3) / 4 * 4;
                payload.assign(padded * height, 0);
                for (unsigned int r = 0; r < height; ++r) {
                    std::memcpy(&payload[r * padded], frame.Row(r), rowBytes);
                }
                e = WritePacket(payload.data(), payload.size(), true);
                break;
            }
            case Codec::Mjpeg: {
                std::string message;
                if (!save::EncodeJpeg(frame, quality, false, payload, message)) {
                    return ORLEX_ERROR(
                        ErrorType::ImageLibraryFailure,
                        "Cannot encode a frame for '" + files.back() + "': libjpeg: " + message);
                }
                e = WritePacket(payload.data(), payload.size(), true);
                break;
            }
            case Codec::H264:
                e = EncodeH264(frame);
                break;
        }
        // A frame that failed is not counted, so GetFrameCount reports appended frames only.
        if (e == ErrorType::Ok) {
            ++frames;
        }
        return e;
    }

    Error AlreadyOpen(const char* pFileName) const {
        return ORLEX_ERROR(ErrorType::Failed, "Cannot open '" + std::string(pFileName) +
                                                  "': the recorder already records into '" +
                                                  baseName + "'; close it first");
    }

    // Resets what belongs to the previous recording, then creates the file. `open` is set last, so
    // after a failure the recorder counts as closed and AVIOpen can be tried again. The caller has
    // already stored rate, quality, bit rate and size.
    Error Open(const char* pFileName, Codec kind) {
        codec = kind;
        baseName = pFileName;
        files.clear();
        frames = 0;
        sized = false;
        maxPacket = 0;
        rotateAtKey = false;
        if (Error e = OpenFile(baseName); e != ErrorType::Ok) {
            return e;
        }
        open = true;
        return Error();
    }
};

// The static initialiser runs once per process, at the first recorder. A level other than FFmpeg's
// default is left alone.
AVIRecorder::AVIRecorder() : m_impl(std::make_unique<Impl>()) {
    // x264 reports its statistics at FFmpeg's information level on every close; a library
    // keeps quiet unless the application chose a level itself.
    static const bool quiet = [] {
        if (av_log_get_level() == AV_LOG_INFO) {
            av_log_set_level(AV_LOG_WARNING);
        }
        return true;
    }();
    (void)quiet;
}

// Closes a recording still in progress, so its files get their trailers. Errors have nowhere to go
// here; callers who need them call AVIClose themselves.
AVIRecorder::~AVIRecorder() {
    if (m_impl->open) {
        (void)AVIClose();
    }
}

namespace {

Error NoName() {
    return ORLEX_ERROR(ErrorType::InvalidParameter, "No file name given for the recording");
}

Error NoOption(const char* name) {
    return ORLEX_ERROR(ErrorType::InvalidParameter,
                       std::string("Cannot record '") + name + "': no options given");
}

}  // namespace

// What every AVIOpen checks before its codec's own options: a name, options, no open file and
// a usable frame rate.
template <typename Option>
Error AVIRecorder::CheckOpenRequest(const char* pFileName, const Option* pOption) const {
    // The name is checked first because each later message prints it.
    if (pFileName == nullptr || *pFileName == '\0') {
        return NoName();
    }
    if (pOption == nullptr) {
        return NoOption(pFileName);
    }
    if (m_impl->open) {
        return m_impl->AlreadyOpen(pFileName);
    }
    return CheckFrameRate(pOption->frameRate, pFileName);
}

// Settings are stored only after all checks have passed, so a refused call, for instance while
// another recording is open, does not disturb the running one. The other two overloads follow the
// same order.
Error AVIRecorder::AVIOpen(const char* pFileName, const AVIOption* pOption) {
    if (Error e = CheckOpenRequest(pFileName, pOption); e != ErrorType::Ok) {
        return e;
    }
    // Nearest fraction with parts up to 100000: 12.5 becomes 25/2.
    m_impl->rate = av_d2q(pOption->frameRate, 100000);
    m_impl->requestedWidth = m_impl->requestedHeight = 0;
    return m_impl->Open(pFileName, Codec::Raw);
}

Error AVIRecorder::AVIOpen(const char* pFileName, const MJPGOption* pOption) {
    if (Error e = CheckOpenRequest(pFileName, pOption); e != ErrorType::Ok) {
        return e;
    }
    if (pOption->quality < 0 || pOption->quality > 100) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           std::string("Cannot record '") + pFileName + "': JPEG quality " +
                               std::to_string(pOption->quality) + " is outside 0 .. 100");
    }
    m_impl->rate = av_d2q(pOption->frameRate, 100000);
    m_impl->quality = pOption->quality;
    m_impl->requestedWidth = m_impl->requestedHeight = 0;
    return m_impl->Open(pFileName, Codec::Mjpeg);
}

Error AVIRecorder::AVIOpen(const char* pFileName, const H264Option* pOption) {
    if (Error e = CheckOpenRequest(pFileName, pOption); e != ErrorType::Ok) {
        return e;
    }
    // Both sides zero means the first frame's size. A single zero, such as 640 x 0, is refused
    // like negative and odd values.
    const bool noSize = pOption->width == 0 && pOption->height == 0;
    if (!noSize && (pOption->width <= 0 || pOption->height <= 0 || pOption->width % 2 != 0 ||
                    pOption->height % 2 != 0)) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           std::string("Cannot record '") + pFileName + "': frame size " +
                               std::to_string(pOption->width) + " x " +
                               std::to_string(pOption->height) +
                               " must be 0 x 0 (the first frame's) or positive and even");
    }
    if (pOption->bitrate <= 0) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           std::string("Cannot record '") + pFileName + "': bit rate " +
                               std::to_string(pOption->bitrate) + " must be positive");
    }
    m_impl->rate = av_d2q(pOption->frameRate, 100000);
    m_impl->bitrate = pOption->bitrate;
    // The checks above have ruled out negative values, so the conversion to unsigned keeps them
    // unchanged.
    m_impl->requestedWidth = static_cast<unsigned int>(pOption->width);
    m_impl->requestedHeight = static_cast<unsigned int>(pOption->height);
    return m_impl->Open(pFileName, Codec::H264);
}

// Takes the image by pointer and rejects null; the frame is written or refused before the call
// returns, so the image is not kept.
Error AVIRecorder::AVIAppend(const Image* pImage) {
    if (!m_impl->open) {
        return ORLEX_ERROR(ErrorType::NotInitialized,
                           "Cannot append a frame: no video file is open (call AVIOpen first)");
    }
    if (pImage == nullptr) {
        return ORLEX_ERROR(ErrorType::InvalidParameter,
                           "Cannot append a frame to '" + m_impl->baseName + "': no image given");
    }
    return m_impl->Append(*pImage);
}

// Flushes the encoder, finishes the file and releases everything. The recorder ends up closed even
// when a step fails, so a new AVIOpen is possible, and the first error is the one returned.
Error AVIRecorder::AVIClose() {
    if (!m_impl->open) {
        return ORLEX_ERROR(ErrorType::NotInitialized, "Cannot close: no video file is open");
    }
    Error result;
    // Without a file that has a header, flushed packets would have nowhere to go. After an earlier
    // error `fmt` is null and this step is skipped.
    if (m_impl->enc != nullptr && m_impl->fmt != nullptr && m_impl->headerWritten) {
        // A null frame tells the encoder that no more input follows, so it gives out what it still
        // holds.
        if (avcodec_send_frame(m_impl->enc, nullptr) >= 0) {
            result = m_impl->DrainEncoder();
        }
    }
    Error closed = m_impl->CloseFile();
    m_impl->FreeEncoder();
    m_impl->open = false;
    return result != ErrorType::Ok ? result : closed;
}

void AVIRecorder::SetMaximumAVISize(unsigned int size) {
    // The size is in units of 1048576 bytes and 0 removes the cap. The product is computed in 64
    // bits: 5000 gives 5242880000, which 32 bits could not hold. The cap is read for each packet,
    // so a change takes effect during a recording.
    m_impl->maxBytes = uint64_t{size} * 1048576u;
}

std::vector<std::string> AVIRecorder::GetFileNames() const {
    // While recording, the last name is a file still being written. A file closed without frames
    // is deleted and leaves the list.
    return m_impl->files;
}

unsigned int AVIRecorder::GetFrameCount() const {
    // Covers all files of the recording and keeps its value after AVIClose, until the next file is
    // opened.
    return m_impl->frames;
}

}  // namespace Orlex
