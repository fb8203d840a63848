#include "formats/formats.h"

#include "formats/bmp.h"

namespace vistrel {

namespace {

// A format whose module is not part of the library yet: listed under its name
// and extensions, but without probe, reader or writer, so every search skips it.
constexpr FormatDescriptor Pending(const char* name, const char* extensions) {
  return {nullptr, nullptr, nullptr, name, extensions, nullptr, nullptr};
}

constexpr PaletteFormatDescriptor PendingPalette(const char* name, const char* extensions) {
  return {nullptr, nullptr, nullptr, name, extensions};
}

}  // namespace

void RegisterBuiltinFormats(FormatRegistry* registry) {
  const FormatDescriptor formats[] = {
      Pending("Portable Network Graphics", "PNG"),
      Pending("JPEG - JFIF Compliant", "JPG;JPE;JPEG"),
      Pending("Graphics Interchange Format", "GIF"),
      kBmpFormat,
      Pending("Zsoft Paintbrush", "PCX"),
      Pending("Truevision Targa", "TGA"),
      Pending("Tagged Image File Format", "TIF;TIFF"),
      Pending("Adobe Photoshop", "PSD;8BPS"),
      Pending("Paint Shop Pro Image", "PSP"),
      Pending("Windows Icon", "ICO"),
      Pending("Windows Cursor", "CUR"),
      Pending("IFF Interleaved Bitmap", "LBM;IFF"),
      Pending("Kodak PhotoCD", "PCD"),
      Pending("Portable Bitmap", "PBM"),
      Pending("Portable Graymap", "PGM"),
      Pending("Portable Pixelmap", "PPM"),
      Pending("Sun Raster Image", "RAS"),
      Pending("Silicon Graphics Image", "SGI;RGB;BW"),
      Pending("Windows Clipboard", "CLP"),
      Pending("Utah RLE", "RLE"),
      Pending("Wireless Bitmap", "WBMP;WAP;WBM"),
      Pending("Zsoft Multi-Page Paintbrush", "DCX"),
      Pending("CorelDRAW Drawing", "CDR;CDT;PAT;CMX"),
      Pending("Wavefront Raster Image", "RLA"),
      Pending("Apple Macintosh MacPaint", "MAC;MACP"),
      Pending("Autodesk Animator PIC", "PIC;CEL"),
      Pending("DirectDraw Surface", "DDS"),
      Pending("GIMP Bitmap", "XCF"),
      Pending("X10/X11 Bitmap", "XBM"),
      Pending("X11 Pixmap", "XPM"),
      Pending("Icon Library", "ICL"),
      Pending("Windows Animated Cursor", "ANI"),
      Pending("Autodesk Flic Animation", "FLC;FLI"),
      Pending("Pro Motion Animation", "SPR"),
      Pending("Multiple-image Network Graphics", "MNG"),
      Pending("DeluxePaint Animation", "ANM"),
      Pending("Audio Video Interleaved animation file", "AVI"),
      Pending("Windows Metafile", "WMF"),
      Pending("Windows Enhanced Metafile", "EMF"),
  };
  for (const FormatDescriptor& format : formats) RegisterFormat(registry, format);
}

void RegisterBuiltinPaletteFormats(PaletteRegistry* registry) {
  const PaletteFormatDescriptor formats[] = {
      PendingPalette("Microsoft Palette", "PAL"),
      PendingPalette("JASC Palette", "PAL"),
      PendingPalette("Adobe Color Table", "ACT"),
      PendingPalette("Raw Palette", "PAL;RGB"),
  };
  for (const PaletteFormatDescriptor& format : formats) RegisterPaletteFormat(registry, format);
}

}  // namespace vistrel
