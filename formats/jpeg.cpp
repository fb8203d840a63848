#include "formats/jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE
#include <type_traits>

#include <jpeglib.h>

#include "core/errors.h"
#include "core/image.h"
#include "core/memory.h"
#include "formats/module_support.h"

static_assert(JPEG_LIB_VERSION == 62, "the module is written against the libjpeg 6.2 interface");

// Memory: the library's working memory comes from its own allocator
// (jpeg_get_small/jpeg_get_large are link-time symbols of the library and
// cannot be replaced from outside it); there is no backing store, so a request
// for one ends the operation as an error. What this module allocates itself
// comes from the core's heap (output stream, CMYK row) or from the library's
// image pool (the destination buffer), so nothing outlives the operation.

namespace vistrel {

namespace {

constexpr uint64_t kMaxExpansion = 4096;

// ---- Errors ---------------------------------------------------------------------

// A fatal library error must not return to the library: error_exit jumps back
// to the Run call in progress. Messages are never formatted or printed;
// warnings (corrupt data, premature end) are only counted by the library.
struct ErrorManager {
  jpeg_error_mgr standard;  // first: the library's `err` points here
  std::jmp_buf landing;
};

[[noreturn]] void JumpToRun(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->landing, 1);
}
void PrintNothing(j_common_ptr) {}
void FormatNothing(j_common_ptr, char* buffer) { buffer[0] = 0; }

// A compressor or decompressor, destroyed with its owner however the
// operation ended (destroying one that was never created is harmless: the
// record starts zeroed).
template <class Info, void (*Destroy)(Info*)>
class Codec {
 public:
  Codec() {
    info.err = jpeg_std_error(&errors_.standard);
    errors_.standard.error_exit = JumpToRun;
    errors_.standard.output_message = PrintNothing;
    errors_.standard.format_message = FormatNothing;
  }
  ~Codec() { Destroy(&info); }
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // Runs `step`, which calls into the library; false when the library raised
  // an error. The jump skips `step` and the library's frames, so `step` may
  // hold nothing that needs destroying: every owner lives in the caller.
  template <class Step>
  bool Run(const Step& step) {
    static_assert(std::is_trivially_destructible_v<Step>);
    if (setjmp(errors_.landing)) return false;
    step();
    return true;
  }

  Info info{};

 private:
  ErrorManager errors_{};
};

using Decompressor = Codec<jpeg_decompress_struct, jpeg_destroy_decompress>;
using Compressor = Codec<jpeg_compress_struct, jpeg_destroy_compress>;

// ---- Reading --------------------------------------------------------------------

// The whole file at once. When the data runs out the library is handed an
// end-of-image marker, so a truncated file decodes to its full size.
const JOCTET kFakeEnd[] = {0xFF, JPEG_EOI};

void SourceNothing(j_decompress_ptr) {}

boolean SupplyEnd(j_decompress_ptr info) {
  info->src->next_input_byte = kFakeEnd;
  info->src->bytes_in_buffer = sizeof(kFakeEnd);
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  if (static_cast<unsigned long>(count) < info->src->bytes_in_buffer) {
    info->src->next_input_byte += count;
    info->src->bytes_in_buffer -= static_cast<size_t>(count);
  } else {
    SupplyEnd(info);
  }
}

void InstallSource(jpeg_decompress_struct& info, jpeg_source_mgr& source, const LoadRequest& request) {
  source.next_input_byte = request.data;
  source.bytes_in_buffer = request.size;
  source.init_source = SourceNothing;
  source.fill_input_buffer = SupplyEnd;
  source.skip_input_data = SkipInput;
  source.resync_to_restart = jpeg_resync_to_restart;
  source.term_source = SourceNothing;
  info.src = &source;
}

// The largest reduction 1/1 .. 1/8 whose result still reaches the wanted
// width or the wanted height.
unsigned ReductionFor(JDIMENSION width, JDIMENSION height, int64_t wantWidth, int64_t wantHeight) {
  unsigned chosen = 1;
  for (unsigned s : {1u, 2u, 4u, 8u}) {
    if (width / s < wantWidth && height / s < wantHeight) break;
    chosen = s;
  }
  return chosen;
}

// Reads the header and settles the output: colour space and scale.
void ReadHeader(jpeg_decompress_struct& info, jpeg_source_mgr& source, const LoadRequest& request, uint32_t flags) {
  jpeg_create_decompress(&info);
  InstallSource(info, source, request);
  jpeg_read_header(&info, TRUE);
  if (flags & kLoadReducedSize) {
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.dither_mode = JDITHER_NONE;
    info.scale_num = 1;
    info.scale_denom = ReductionFor(info.image_width, info.image_height, request.wantWidth, request.wantHeight);
  }
  if (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB) info.out_color_space = JCS_EXT_BGR;
  jpeg_calc_output_dimensions(&info);
}

struct RowJob {
  Image* image;
  uint8_t* cmykRow;  // set for four-component output
  const LoadRequest* request;
  bool reportProgress;
  bool aborted;
};

// Adobe's CMYK is stored inverted: each sample is 255 minus the ink.
void CmykToBgr(const uint8_t* cmyk, uint8_t* bgr, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const unsigned k = cmyk[3];
    bgr[0] = static_cast<uint8_t>(cmyk[2] * k / 255);
    bgr[1] = static_cast<uint8_t>(cmyk[1] * k / 255);
    bgr[2] = static_cast<uint8_t>(cmyk[0] * k / 255);
  }
}

void DecodeRows(jpeg_decompress_struct& info, RowJob& job) {
  jpeg_start_decompress(&info);
  const int32_t lastRow = GetImageHeight(job.image) - 1;
  while (info.output_scanline < info.output_height) {
    const auto y = static_cast<int32_t>(info.output_scanline);
    uint8_t* target = GetRowAddress(job.image, y);
    JSAMPROW row = job.cmykRow ? job.cmykRow : target;
    jpeg_read_scanlines(&info, &row, 1);
    if (job.cmykRow) CmykToBgr(job.cmykRow, target, info.output_width);
    if (job.reportProgress) {
      ProgressInfo progress{job.image, job.request->userData, y, lastRow};
      if (!job.request->progress(&progress)) {
        job.aborted = true;
        return;
      }
    }
  }
  jpeg_finish_decompress(&info);
}

void ApplyDensity(const jpeg_decompress_struct& info, Image* image) {
  Point dpi{};
  if (info.density_unit == 1) dpi = {info.X_density, info.Y_density};
  else if (info.density_unit == 2) dpi = {info.X_density * 254 / 100, info.Y_density * 254 / 100};
  else return;
  SetResolution(image, &dpi);
}

bool SetGreyRamp(Image* image) {
  PaletteEntry ramp[256];
  for (int i = 0; i < 256; ++i) ramp[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
  return SetPalette(image, ramp) != 0;
}

Image* Fail(LoadRequest* request, int32_t error, ImagePtr survivor = nullptr) {
  request->error = error;
  return survivor.release();
}

int32_t VT_CALL ProbeJpeg(FormatRegistry*, LoadRequest* request, uint32_t) {
  return request->size >= 2 && request->data[0] == 0xFF && request->data[1] == 0xD8;
}

Image* VT_CALL ReadJpeg(FormatRegistry*, LoadRequest* request, uint32_t flags) {
  Decompressor codec;
  jpeg_decompress_struct& info = codec.info;
  jpeg_source_mgr source{};
  if (!codec.Run([&] { ReadHeader(info, source, *request, flags); })) return Fail(request, kErrorInvalidData);

  // Rows go straight into the image except four-component ones, which are
  // converted from a row of their own. More components have no meaning here.
  const int components = info.output_components;
  if (components > 4) return Fail(request, kErrorColorNotSupported);
  const int32_t bitCount = components * 8 > 16 ? 24 : components * 8;
  // A file cut short still shows the rows it has, but each block a scan
  // codes takes at least a bit, so a few bytes cannot stand for a picture
  // thousands of times larger: 4096 bytes of pixels per byte is generous.
  if (!(flags & kLoadHeaderOnly) &&
      ClaimsTooMuch(PixelBufferBytes(info.output_width, info.output_height, static_cast<uint32_t>(bitCount)),
                    request->size, kMaxExpansion))
    return Fail(request, kErrorInvalidData);
  // The picture is made before decoding starts, so a size that cannot be held
  // fails before the library sets up its buffers for it.
  int32_t error = kErrorNone;
  ImagePtr image(CreateImage(static_cast<int32_t>(std::min<JDIMENSION>(info.output_width, INT32_MAX)),
                             static_cast<int32_t>(std::min<JDIMENSION>(info.output_height, INT32_MAX)), bitCount,
                             &error, flags & (kLoadHeaderOnly | kLoadZeroFill)));
  if (!image) return Fail(request, error);
  if (info.progressive_mode) request->infoFlags |= kInfoProgressive;
  ApplyDensity(info, image.get());
  SetCompression(image.get(), kCompressionJpeg);
  if (flags & kLoadHeaderOnly) return image.release();

  if (info.jpeg_color_space == JCS_GRAYSCALE && !SetGreyRamp(image.get()))
    return Fail(request, kErrorOutOfMemory, std::move(image));
  HeapBuffer<uint8_t> cmykRow;
  if (components == 4 && !cmykRow.Allocate(uint64_t{info.output_width} * 4))
    return Fail(request, kErrorOutOfMemory, std::move(image));

  RowJob job{image.get(), cmykRow.data(), request, (flags & kLoadProgress) && request->progress, false};
  if (!codec.Run([&] { DecodeRows(info, job); })) return Fail(request, kErrorInvalidData, std::move(image));
  if (job.aborted) return Fail(request, kErrorAborted, std::move(image));
  return image.release();
}

// ---- Writing --------------------------------------------------------------------

constexpr size_t kOutputChunk = 4096;

// Collects the compressed bytes in the request's output stream, 4096 at a
// time through a buffer from the library's image pool.
struct StreamDestination {
  jpeg_destination_mgr manager;  // first: the library's `dest` points here
  MemoryStream* stream;
  JOCTET* buffer;
  bool streamFailed;
};

StreamDestination& DestinationOf(j_compress_ptr info) { return *reinterpret_cast<StreamDestination*>(info->dest); }

void StartDestination(j_compress_ptr info) {
  StreamDestination& destination = DestinationOf(info);
  destination.buffer = static_cast<JOCTET*>(
      info->mem->alloc_small(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, kOutputChunk * sizeof(JOCTET)));
  destination.manager.next_output_byte = destination.buffer;
  destination.manager.free_in_buffer = kOutputChunk;
}

// A stream that cannot grow ends the operation like a library error.
void Append(j_compress_ptr info, size_t length) {
  StreamDestination& destination = DestinationOf(info);
  MemoryStream* stream = destination.stream;
  if (!StreamWrite(stream, stream->position, destination.buffer, static_cast<uint32_t>(length))) {
    destination.streamFailed = true;
    info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
  }
}

boolean EmptyDestination(j_compress_ptr info) {
  Append(info, kOutputChunk);
  DestinationOf(info).manager.next_output_byte = DestinationOf(info).buffer;
  DestinationOf(info).manager.free_in_buffer = kOutputChunk;
  return TRUE;
}

void FinishDestination(j_compress_ptr info) { Append(info, kOutputChunk - DestinationOf(info).manager.free_in_buffer); }

bool IsGreyRamp(const Image* image) {
  const RgbQuad* colors = image->info->colors;
  for (int i = 0; i < 256; ++i)
    if (colors[i].red != i || colors[i].green != i || colors[i].blue != i) return false;
  return true;
}

bool IsWritable(const Image* image) {
  const int32_t bitCount = GetBitCount(image);
  return bitCount == 24 || (bitCount == 8 && IsGreyRamp(image));
}

struct EncodeJob {
  Image* image;
  const SaveRequest* request;
  bool reportProgress;
  bool progressive;
  int quality;
  bool aborted;
};

void EncodeRows(jpeg_compress_struct& info, StreamDestination& destination, EncodeJob& job) {
  Image* image = job.image;
  jpeg_create_compress(&info);
  destination.manager.init_destination = StartDestination;
  destination.manager.empty_output_buffer = EmptyDestination;
  destination.manager.term_destination = FinishDestination;
  info.dest = &destination.manager;
  info.image_width = static_cast<JDIMENSION>(GetImageWidth(image));
  info.image_height = static_cast<JDIMENSION>(GetImageHeight(image));
  info.input_components = GetBitCount(image) / 8;
  info.in_color_space = info.input_components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, job.quality, TRUE);
  if (job.progressive) jpeg_simple_progression(&info);
  if (image->hasResolution) {
    info.density_unit = 1;
    info.X_density = static_cast<UINT16>(std::min<uint32_t>(image->resolutionX, UINT16_MAX));
    info.Y_density = static_cast<UINT16>(std::min<uint32_t>(image->resolutionY, UINT16_MAX));
  }
  jpeg_start_compress(&info, TRUE);
  const int32_t lastRow = GetImageHeight(image) - 1;
  for (int32_t y = 0; y <= lastRow; ++y) {
    JSAMPROW row = GetRowAddress(image, y);
    jpeg_write_scanlines(&info, &row, 1);
    if (job.reportProgress) {
      ProgressInfo progress{image, job.request->userData, y, lastRow};
      if (!job.request->progress(&progress)) {
        job.aborted = true;
        return;
      }
    }
  }
  jpeg_finish_compress(&info);
}

int32_t WriteFailure(SaveRequest* request, int32_t error) {
  request->error = error;
  return 0;
}

int32_t VT_CALL WriteJpeg(FormatRegistry*, Image* image, SaveRequest* request, uint32_t flags) {
  if (!image) return WriteFailure(request, kErrorInvalidData);
  if (!IsWritable(image)) return WriteFailure(request, kErrorColorNotSupported);
  if (flags & kSaveQueryOnly) return 1;
  if (!image->bits) return WriteFailure(request, kErrorInvalidData);

  if (!request->output) {
    request->output = CreateStream(GetImageSize(image) / 2, 32768);
    if (!request->output) return WriteFailure(request, kErrorOutOfMemory);
  }
  const bool given = flags & kSaveOptions;
  EncodeJob job{image,
                request,
                (flags & kSaveProgress) && request->progress,
                given && request->options[0] != 0,
                given ? static_cast<int>(std::clamp<intptr_t>(request->options[1], 1, 100)) : 75,
                false};
  Compressor codec;
  StreamDestination destination{{}, request->output, nullptr, false};
  if (!codec.Run([&] { EncodeRows(codec.info, destination, job); }))
    return WriteFailure(request, destination.streamFailed ? kErrorOutOfMemory : kErrorInvalidData);
  if (job.aborted) return WriteFailure(request, kErrorAborted);
  return 1;
}

constexpr OptionRange kQualityRange{1, 100};
constexpr FormatOption kOptions[] = {
    {kOptionOnOff, "Progressive", 0, nullptr},
    {kOptionRange, "Quality", 75, &kQualityRange},
};
constexpr FormatOptionList kOptionList{2, kOptions};

}  // namespace

const FormatDescriptor kJpegFormat = {ProbeJpeg, ReadJpeg,   WriteJpeg, "JPEG - JFIF Compliant",
                                      "JPG;JPE;JPEG", nullptr, &kOptionList};

}  // namespace vistrel
