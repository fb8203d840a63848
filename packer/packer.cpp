// The packer plug-in: an animation opens as an archive of numbered PNG
// frames, and packing makes one animated file from a list of pictures. All
// image work happens in the core, through its table.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "plugin/core_binding.h"
#include "packer/wcx.h"
#include "platform/platform.h"

namespace vistrel::packer {

using binding::Core;

namespace {

// These names are lookup keys for findFormatByName, and the PNG one also goes into a save request,
// so they must match the names the core registers.
constexpr char kPngName[] = "Portable Network Graphics";
constexpr char kGifName[] = "Graphics Interchange Format";
// 0x800 is a flag of the archive opening that no reader looks at.
constexpr uint32_t kOpenLoadFlags = kLoadExtensionFirst | 0x800;
constexpr uint32_t kPackSaveFlags = kSaveOptions | kSaveProgress | kSaveOverride;
// Counts the terminating zero: a joined path of 1023 characters fits, and Pack skips a longer one.
constexpr size_t kPackPathSize = 1024;

// One for every archive and for packing, as the host hands it over.
wcx::ProcessDataProc processData = nullptr;

// State of one open archive, from OpenArchive to CloseArchive. `first` owns the whole chain;
// `current` is only a cursor into it. ReadHeader moves `current` and ProcessFile moves
// `frameIndex`, so between the two calls `current` is already one frame ahead of the index. The
// block comes zeroed from the core's allocator without a constructor call, so members must stay
// plain data.
struct Archive {
  Image* first;
  Image* current;
  int32_t frameIndex;
  uint32_t archiveTime;
  char archivePath[kMaxPath];
};

// A block from the core's alloc has to go back through the core's free, not through delete or the
// C library of this module.
struct CoreBlockDeleter {
  void operator()(void* block) const { Core()->free(block); }
};
template <class T>
using CoreBlock = std::unique_ptr<T, CoreBlockDeleter>;

// A chain that is destroyed unless it is handed on.
struct ChainDeleter {
  // Given the first frame, this releases the frames linked behind it as well.
  void operator()(Image* image) const { Core()->destroyImage(image); }
};
using Chain = std::unique_ptr<Image, ChainDeleter>;

// The part after the last path separator; none when there is no separator.
std::optional<std::string_view> FileNameOf(std::string_view path) {
  // "/a/b.gif" gives "b.gif", and a path ending in a separator gives an empty name, not nullopt.
  // The result points into the caller's text and must not outlive it.
  const size_t cut = path.find_last_of(platform::PathSeparator());
  if (cut == std::string_view::npos) return std::nullopt;
  return path.substr(cut + 1);
}

// The host answers 0 to cancel. With no callback set the result is 1, so the work goes on.
int32_t Report(char* text) { return processData ? processData(text, 0) : 1; }

int32_t VT_CALL EqualizingProgress(ProgressInfo* info) {
  char text[64];
  std::snprintf(text, sizeof text, "Equalizing - Frame: %d/%d", static_cast<int>(info->row),
                static_cast<int>(info->lastRow));
  return Report(text);
}

// One report per frame: at its last row.
int32_t VT_CALL WritingProgress(ProgressInfo* info) {
  if (info->row != info->lastRow) return 1;
  const PluginInterface& core = *Core();
  char text[64];
  // The core's index is raised by one for display: index 2 in a chain of ten reads "3/10".
  std::snprintf(text, sizeof text, "Writing - Frame: %d/%d", static_cast<int>(core.frameIndex(info->image) + 1),
                static_cast<int>(core.countFrames(core.firstFrame(info->image))));
  return Report(text);
}

// The destination of an extracted entry: DestName alone, or DestPath and
// DestName with one separator between them.
bool ExtractionPath(const char* destPath, const char* destName, char (&path)[2 * kMaxPath + 2]) {
  // An entry without a destination name is not extracted, whatever the folder says.
  if (!destName) return false;
  const std::string_view folder = destPath ? destPath : "";
  const char separator[2] = {platform::PathSeparator(), 0};
  // "/tmp" and "a.png" need a separator, "/tmp/" already has one, and an empty folder must not get
  // one, or a relative name would become a path from the root.
  const bool between = !folder.empty() && folder.back() != separator[0];
  const int length = std::snprintf(path, sizeof path, "%.*s%s%s", static_cast<int>(folder.size()), folder.data(),
                                   between ? separator : "", destName);
  // snprintf returns the length the full text needs, so a value equal to or above the buffer size
  // means the path was cut and must not be used.
  return length >= 0 && static_cast<size_t>(length) < sizeof path;
}

// Moves the first frame of `loaded` behind `last`; the file's other frames
// are released.
Image* CollectFirstFrame(const PluginInterface& core, Image* loaded, Image* last) {
  // The rest of the chain has to be fetched before unlinking, which cuts the link that leads to
  // it.
  Image* others = core.nextFrame(loaded);
  core.unlinkFrame(loaded);
  core.destroyImage(others);
  // `last` is null for the first picture of a chain. The caller keeps the returned frame as the
  // next `last`, so pictures stay in list order.
  core.insertFrameAfter(loaded, last);
  // Gives each collected picture the same delay, whatever its own file said.
  core.setDelay(loaded, 100);
  return loaded;
}

// The format a packed file is written in: the one its extension names, or
// GIF for a name without extension. `known` is false when an extension names
// no format.
const FormatEntry* TargetFormat(const PluginInterface& core, std::string_view packedFile, bool* known) {
  // Looking only at the file name keeps a dot in a folder from counting: "/my.dir/anim" has no
  // extension and so becomes a GIF.
  std::string_view name = FileNameOf(packedFile).value_or(packedFile);
  const size_t dot = name.find_last_of('.');
  *known = true;
  if (dot == std::string_view::npos) return core.findFormatByName(kGifName);
  char extension[kMaxPath];
  // Copies what follows the dot: for "anim.webp", 9 characters with the dot at 4, that is the 4
  // characters "webp".
  std::snprintf(extension, sizeof extension, "%.*s", static_cast<int>(name.size() - dot - 1), name.data() + dot + 1);
  const FormatEntry* format = core.findFormatByExtension(extension);
  *known = format != nullptr;
  return format;
}

// Loads the listed pictures into one chain, equalizes its frames and saves it in the format chosen
// by the target's name. Chain and path buffer are owned by smart pointers, so every early return
// releases them.
int32_t Pack(const PluginInterface& core, const char* packedFile, const char* srcPath, const char* addList) {
  CoreBlock<char> path(static_cast<char*>(core.alloc(kPackPathSize)));
  if (!path) return wcx::kNoMemory;
  std::memset(path.get(), 0, kPackPathSize);
  if (!addList || !*addList) return wcx::kBadData;

  Chain chain;
  Image* last = nullptr;
  // The list is a run of zero-terminated names closed by an empty one. In "a.png", zero, "b.png",
  // zero, zero, each step skips 5 characters and their terminator, and the second step lands on
  // the closing zero.
  for (const char* name = addList; *name; name += std::strlen(name) + 1) {
    // Nothing is put between folder and name, so `srcPath` must bring its own trailing separator.
    const int length = std::snprintf(path.get(), kPackPathSize, "%s%s", srcPath ? srcPath : "", name);
    // A name that is too long, like a picture that fails to load below, is left out and packing
    // goes on with the others.
    if (length < 0 || static_cast<size_t>(length) >= kPackPathSize) continue;
    Image* loaded = core.loadFile(path.get(), nullptr, kLoadExtensionFirst);
    if (!loaded) continue;
    last = CollectFirstFrame(core, loaded, last);
    // Only the head is owned. Later pictures are linked behind it by CollectFirstFrame and go with
    // it.
    if (!chain) chain.reset(loaded);
    if (processData && !processData(path.get(), 0)) return wcx::kAborted;
  }
  // Reached when not one listed picture could be loaded.
  if (!chain) return wcx::kBadData;

  EqualizeRequest equalize{EqualizingProgress, nullptr, 0};
  // A returned chain replaces the old one, which reset destroys. Null with no error set means the
  // frames are kept as they are; null with an error ends packing as aborted.
  if (Image* equalized = core.equalizeFrames(chain.get(), &equalize, kEqualizeProgress)) chain.reset(equalized);
  else if (equalize.error) return wcx::kAborted;

  bool known = false;
  const FormatEntry* format = TargetFormat(core, packedFile, &known);
  if (!known) return 0;
  if (!format) return wcx::kBadData;

  SaveRequest save{};
  save.formatName = format->descriptor.name;
  save.progress = WritingProgress;
  core.setupDepthAdaptingSave(&save, nullptr);
  core.loadFormatOptions(format, save.options, core.getSettingsPath());
  core.saveFile(chain.get(), packedFile, &save, kPackSaveFlags);
  return 0;
}

}  // namespace

}  // namespace vistrel::packer

using namespace vistrel;
using namespace vistrel::packer;

// Loads the whole animation at once; the later calls only walk its frames. Until release(),
// `image` owns them, so a failed allocation frees them on return.
VT_EXPORT void* VT_CALL OpenArchive(wcx::OpenArchiveData* data) {
  const PluginInterface* core = Core();
  Chain image(core ? core->loadFile(data->arcName, nullptr, kOpenLoadFlags) : nullptr);
  if (!image) {
    data->openResult = wcx::kUnknownFormat;
    return nullptr;
  }
  auto* archive = static_cast<Archive*>(core->alloc(sizeof(Archive)));
  if (!archive) {
    data->openResult = wcx::kNoMemory;
    return nullptr;
  }
  std::memset(archive, 0, sizeof(Archive));
  archive->first = archive->current = image.release();
  // This one time stamp serves all entries, and is 0 when the file's time cannot be read.
  archive->archiveTime = platform::LocalDosFileTime(data->arcName).value_or(0);
  std::snprintf(archive->archivePath, sizeof archive->archivePath, "%s", data->arcName);
  return archive;
}

// Describes the frame under `current` and steps the cursor on. The host has to call ProcessFile
// after each successful header, because only that call advances the number used in the next name.
// An error return leaves the cursor where it was.
VT_EXPORT int32_t VT_CALL ReadHeader(void* handle, wcx::HeaderData* header) {
  auto* archive = static_cast<Archive*>(handle);
  const PluginInterface& core = *Core();
  if (!archive->current) return wcx::kEndArchive;
  const std::optional<std::string_view> fileName = FileNameOf(archive->archivePath);
  if (!fileName) return wcx::kNoFiles;
  // Only the last extension goes: "a.b.gif" gives "a.b". Without a dot, npos makes substr keep the
  // whole name. With extension text "png", frame 0 of "anim.gif" is listed as
  // "anim_Frame_000.png".
  const std::string_view stem = fileName->substr(0, fileName->find_last_of('.'));
  const FormatEntry* png = core.findFormatByName(kPngName);
  char extension[kExtensionTextSize] = {};
  if (!png || !core.getExtension(png, extension, 0)) return wcx::kUnknownFormat;
  std::snprintf(header->fileName, sizeof header->fileName, "%.*s_Frame_%03d.%s", static_cast<int>(stem.size()),
                stem.data(), static_cast<int>(archive->frameIndex), extension);
  // The sizes are unknown at this point, since a frame is encoded only when it is extracted.
  header->packSize = -1;
  header->unpSize = -1;
  header->fileTime = static_cast<int32_t>(archive->archiveTime);
  header->fileAttr = wcx::kAttributeArchive;
  archive->current = core.nextFrame(archive->current);
  return 0;
}

// Finds the frame by counting from `first`, because ReadHeader has already moved `current` past
// it: index 3 takes three steps. The index also advances for skipped and tested entries, which
// keeps it in line with the headers.
VT_EXPORT int32_t VT_CALL ProcessFile(void* handle, int32_t operation, char* destPath, char* destName) {
  auto* archive = static_cast<Archive*>(handle);
  const PluginInterface& core = *Core();
  char path[2 * kMaxPath + 2];
  if (operation == wcx::kExtract && ExtractionPath(destPath, destName, path)) {
    Image* frame = archive->first;
    for (int32_t i = 0; frame && i < archive->frameIndex; ++i) frame = core.nextFrame(frame);
    SaveRequest request{};
    // The entry is written as PNG to match the extension that ReadHeader announced.
    request.formatName = kPngName;
    if (frame) core.saveFile(frame, path, &request, 0);
  }
  ++archive->frameIndex;
  return 0;
}

VT_EXPORT int32_t VT_CALL CloseArchive(void* handle) {
  auto* archive = static_cast<Archive*>(handle);
  // The frames go first, since the block freed next holds the only pointer to them.
  Core()->destroyImage(archive->first);
  Core()->free(archive);
  return 0;
}

VT_EXPORT int32_t VT_CALL PackFiles(char* packedFile, char*, char* srcPath, char* addList, int32_t) {
  const PluginInterface* core = Core();
  return core ? Pack(*core, packedFile, srcPath, addList) : wcx::kBadData;
}

// By-content makes the host ask CanYouHandleThisFile instead of going by the extension alone; hide
// makes it show such files as ordinary files, not as archives.
VT_EXPORT int32_t VT_CALL GetPackerCaps() {
  return wcx::kCapsNew | wcx::kCapsModify | wcx::kCapsMultiple | wcx::kCapsByContent | wcx::kCapsHide;
}

VT_EXPORT int32_t VT_CALL CanYouHandleThisFile(char* fileName) {
  const PluginInterface* core = Core();
  return core && core->loadFile(fileName, nullptr, kLoadIdentifyOnly | kLoadExtensionFirst) != nullptr;
}

VT_EXPORT void VT_CALL SetChangeVolProc(void*, wcx::ChangeVolProc) {}

// Null is allowed: Report and Pack test the pointer before calling it.
VT_EXPORT void VT_CALL SetProcessDataProc(void*, wcx::ProcessDataProc proc) { processData = proc; }

VT_EXPORT void VT_CALL PackSetDefaultParams(wcx::PackDefaultParams*) {}
