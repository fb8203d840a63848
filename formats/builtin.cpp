/*
 * Fills the registries with the built-in modules. RegisterBuiltins is the entry point: it passes
 * one member of CoreRegistries to each of five register functions, two defined here for image and
 * palette formats and three declared by the processing headers. Image formats are added in list
 * order. The clipboard and CorelDRAW readers find the BMP module by name while they decode, so
 * kBmpFormat must stay in the list for them to work, though its place relative to theirs does not
 * matter to that lookup.
 */
#include "formats/formats.h"

#include "formats/autodesk_pic.h"
#include "formats/ani.h"
#include "formats/avi.h"
#include "formats/bmp.h"
#include "formats/clipboard_file.h"
#include "formats/coreldraw.h"
#include "formats/dds.h"
#include "formats/deluxepaint.h"
#include "formats/flic.h"
#include "formats/gif.h"
#include "formats/gimp.h"
#include "formats/icl.h"
#include "formats/icons.h"
#include "formats/iff.h"
#include "formats/jpeg.h"
#include "formats/macpaint.h"
#include "formats/metafile.h"
#include "formats/mng.h"
#include "formats/netpbm.h"
#include "formats/paintshop.h"
#include "formats/palettes.h"
#include "formats/pcx.h"
#include "formats/photocd.h"
#include "formats/photoshop.h"
#include "formats/png.h"
#include "formats/promotion.h"
#include "formats/rla.h"
#include "formats/sgi.h"
#include "formats/sun_raster.h"
#include "formats/targa.h"
#include "formats/tiff.h"
#include "formats/utah_rle.h"
#include "formats/wbmp.h"
#include "formats/xbm.h"
#include "formats/xpm.h"
#include "processing/convolution.h"
#include "processing/depth.h"
#include "processing/resample.h"

namespace vistrel {

void RegisterBuiltinFormats(FormatRegistry* registry) {
  // The array holds copies of the descriptors and ends with this call, so nothing may keep a
  // reference to its elements afterwards.
  const FormatDescriptor formats[] = {
      kPngFormat,
      kJpegFormat,
      kGifFormat,
      kBmpFormat,
      kPcxFormat,
      kTargaFormat,
      kTiffFormat,
      kPhotoshopFormat,
      kPaintShopFormat,
      kIcoFormat,
      kCurFormat,
      kIffFormat,
      kPhotoCdFormat,
      kPbmFormat,
      kPgmFormat,
      kPpmFormat,
      kSunRasterFormat,
      kSgiFormat,
      kClipboardFileFormat,
      kUtahRleFormat,
      kWbmpFormat,
      kDcxFormat,
      kCorelDrawFormat,
      kRlaFormat,
      kMacPaintFormat,
      kAutodeskPicFormat,
      kDdsFormat,
      kGimpFormat,
      kXbmFormat,
      kXpmFormat,
      kIclFormat,
      kAniFormat,
      kFlicFormat,
      kProMotionFormat,
      kMngFormat,
      kDeluxePaintFormat,
      kAviFormat,
      kWmfFormat,
      kEmfFormat,
  };
  for (const FormatDescriptor& format : formats) RegisterFormat(registry, format);
}

void RegisterBuiltinPaletteFormats(PaletteRegistry* registry) {
  // A new palette format needs its descriptor in this list; the one above feeds only the image
  // registry.
  const PaletteFormatDescriptor formats[] = {
      kMicrosoftPaletteFormat,
      kJascPaletteFormat,
      kAdobeColorTableFormat,
      kRawPaletteFormat,
  };
  for (const PaletteFormatDescriptor& format : formats) RegisterPaletteFormat(registry, format);
}

void RegisterBuiltins(CoreRegistries* registries) {
  // `registries` must not be null; its members are filled in place and stay the caller's.
  RegisterBuiltinFormats(&registries->formats);
  RegisterBuiltinPaletteFormats(&registries->palettes);
  RegisterBuiltinConvolutionFilters(&registries->convolutionFilters);
  RegisterBuiltinQuantizers(&registries->quantizers);
  RegisterBuiltinResamplingFilters(&registries->resamplingFilters);
}

}  // namespace vistrel
