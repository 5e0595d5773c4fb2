// JPEG 2000 files through OpenJPEG: a JP2 file (.j2k names get a bare codestream), one quality
// layer. `quality` is the compression ratio: 0 and 1 are lossless (reversible 5/3 wavelet), N >= 2
// makes the file N times smaller than the raw samples (irreversible 9/7 wavelet); OpenJPEG meets
// the ratio closely. Colour images use the multiple-component transform. Encoding runs on
// OpenJPEG's own threads, one per processor the process may use.

#include <openjpeg.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "native/core/src/Processors.h"
#include "native/image/src/save/OutputFile.h"
#include "native/image/src/save/PixelView.h"

namespace Orlex::save {

namespace {

// Letter case is ignored, so "a.J2K" and "a.j2c" get a bare codestream; any other ending, or a
// name under four characters, gets the JP2 container.
bool IsCodestreamName(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    std::string ext = name.substr(name.size() - 4);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold in non-ASCII names.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".j2k" || ext == ".j2c";
}

// OpenJPEG treats a returned size of -1 as a failed write. Small blocks are only buffered, so a
// disk error may show up on a later call or not until Commit.
OPJ_SIZE_T StreamWrite(void* buffer, OPJ_SIZE_T size, void* user) {
    auto* file = static_cast<OutputFile*>(user);
    file->Write(buffer, size);
    return file->Failed() ? static_cast<OPJ_SIZE_T>(-1) : size;
}
// Seek writes out OutputFile's buffer first, so the descriptor's offset agrees with what OpenJPEG
// has sent before the relative move.
OPJ_OFF_T StreamSkip(OPJ_OFF_T offset, void* user) {
    return static_cast<OutputFile*>(user)->Seek(offset, SEEK_CUR) ? offset : -1;
}
// JP2 needs absolute seeks: the length of its codestream box is filled in after the codestream is
// written.
OPJ_BOOL StreamSeek(OPJ_OFF_T offset, void* user) {
    return static_cast<OutputFile*>(user)->Seek(offset, SEEK_SET) ? OPJ_TRUE : OPJ_FALSE;
}

void OnOpjError(const char* message, void* user) {
    auto* text = static_cast<std::string*>(user);
    // The first message is kept and later ones are dropped. Trailing newlines and spaces go,
    // because the text becomes part of an Error.
    if (text->empty() && message != nullptr) {
        *text = message;
        while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) {
            text->pop_back();
        }
    }
}
void OnOpjQuiet(const char*, void*) {}

// Spreads interleaved pixels over OpenJPEG's planar 32-bit arrays, which have no row padding. A
// Bgr pixel (10, 20, 30) becomes 30, 20, 10 in components 0, 1, 2. `in` advances by the view's
// channels, not by numcomps, so the unused fourth sample is stepped over. Sample must match the
// view's bit depth.
template <typename Sample>
void FillComponents(const PixelView& v, opj_image_t* image) {
    const unsigned int channels = v.Channels();
    const unsigned int comps = image->numcomps;
    const bool bgr = v.IsBgrOrder();
    for (unsigned int r = 0; r < v.rows; ++r) {
        SampleRow<Sample> in{v.Row(r)};
        // Widened before the multiplication so that the index does not wrap at 32 bits.
        const size_t base = size_t{r} * v.cols;
        for (unsigned int c = 0; c < v.cols; ++c, in += channels) {
            if (comps == 1) {
                image->comps[0].data[base + c] = in[0];
            } else {
                image->comps[0].data[base + c] = in[bgr ? 2 : 0];
                image->comps[1].data[base + c] = in[1];
                image->comps[2].data[base + c] = in[bgr ? 0 : 2];
            }
        }
    }
}

}  // namespace

// An early return leaves the temporary file to the destructor of `file`. The image, codec and
// stream are plain C handles, so every path after their creation must reach the matching destroy
// calls.
Error WriteJpeg2000(const char* fileName, const PixelView& view, const JPG2Option& option) {
    const std::string name = fileName != nullptr ? fileName : "";
    OutputFile file(name);
    if (Error e = file.Open(); e != ErrorType::Ok) {
        return e;
    }
    const unsigned int comps = view.IsColour() ? 3 : 1;
    opj_image_cmptparm_t params[3] = {};
    for (unsigned int c = 0; c < comps; ++c) {
        params[c].dx = params[c].dy = 1;
        params[c].w = view.cols;
        params[c].h = view.rows;
        params[c].prec = view.bitDepth;
        params[c].sgnd = 0;
    }
    opj_image_t* image =
        opj_image_create(comps, params, comps == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    if (image == nullptr) {
        return file.Fail(ErrorType::MemoryAllocationFailed,
                         "OpenJPEG could not allocate the image");
    }
    // opj_image_create sizes the components but not the image area on the reference grid, which
    // the encoder reads from these four fields.
    image->x0 = image->y0 = 0;
    image->x1 = view.cols;
    image->y1 = view.rows;
    if (view.bitDepth == 16) {
        FillComponents<uint16_t>(view, image);
    } else {
        FillComponents<unsigned char>(view, image);
    }

    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.cp_disto_alloc = 1;
    const bool lossless = option.quality <= 1;
    // A rate of 0 puts no size limit on the single layer; together with the reversible wavelet
    // this keeps every sample exact.
    p.tcp_rates[0] = lossless ? 0.0f : static_cast<float>(option.quality);
    p.irreversible = lossless ? 0 : 1;
    p.tcp_mct = comps == 3 ? 1 : 0;
    // At most as many resolution levels as the smaller side allows.
    const unsigned int side = std::min(view.cols, view.rows);
    // Each further level halves the side, and the smallest must keep at least 4 pixels: a side of
    // 64 gives 5 levels (64 >> 4 is 4), 7 gives 1, and 128 or more reaches the cap of 6.
    int levels = 1;
    while (levels < 6 && (side >> levels) >= 4) {
        ++levels;
    }
    p.numresolution = levels;

    std::string message;
    opj_codec_t* codec =
        opj_create_compress(IsCodestreamName(name) ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    opj_stream_t* stream = opj_stream_create(size_t{1} << 20, OPJ_FALSE);
    bool ok = codec != nullptr && stream != nullptr;
    if (ok) {
        // Handlers go in before opj_setup_encoder so that its complaints about parameters reach
        // `message`. The codec and stream hold the addresses of `message` and `file`, which must
        // outlive them.
        opj_set_error_handler(codec, OnOpjError, &message);
        opj_set_warning_handler(codec, OnOpjQuiet, nullptr);
        opj_set_info_handler(codec, OnOpjQuiet, nullptr);
        opj_stream_set_user_data(stream, &file, nullptr);
        opj_stream_set_write_function(stream, StreamWrite);
        opj_stream_set_skip_function(stream, StreamSkip);
        opj_stream_set_seek_function(stream, StreamSeek);
        ok = opj_setup_encoder(codec, &p, image) != 0;
    }
    if (ok) {
        // OpenJPEG accepts the thread count only between setting up the encoder and starting
        // compression.
        opj_codec_set_threads(codec, static_cast<int>(detail::UsableProcessors()));
        ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
             opj_end_compress(codec, stream);
    }
    if (stream != nullptr) {
        opj_stream_destroy(stream);
    }
    if (codec != nullptr) {
        opj_destroy_codec(codec);
    }
    opj_image_destroy(image);
    if (!ok) {
        // A failed write also makes the encoder fail, so the file is asked first: a full disk is
        // then reported as such, not as a codec error.
        if (file.Failed()) {
            return file.Commit();  // reports the system's write error
        }
        return file.Fail(
            ErrorType::ImageLibraryFailure,
            "OpenJPEG: " + (message.empty() ? std::string("encoding failed") : message));
    }
    // The last buffered bytes reach the disk here, so a successful encoding can still end in an
    // error.
    return file.Commit();
}

}  // namespace Orlex::save
