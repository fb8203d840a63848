#include "core/registry.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string_view>

#include "core/errors.h"
#include "core/file_types.h"
#include "core/files.h"
#include "core/profile_file.h"
#include "platform/platform.h"

namespace vistrel {

namespace {

// kReturned only says that the module came back; whether it succeeded is in the value it returned,
// which callers test separately.
enum class CallOutcome { kReturned, kFaulted, kOutOfMemory };

// Format modules run behind the fault guard, and no C++ exception may leave
// them: a module is called across a boundary that knows nothing of either.
template <class Body>
CallOutcome CallModule(Body&& body) {
  CallOutcome outcome = CallOutcome::kReturned;
  // Exceptions are caught inside the guarded body, so none has to pass through the guard itself.
  // When the guard reports that the body did not complete, that overrides whatever `outcome`
  // holds.
  bool completed = platform::Guarded([&] {
    try {
      body();
    } catch (const std::bad_alloc&) {
      outcome = CallOutcome::kOutOfMemory;
    } catch (...) {
      outcome = CallOutcome::kFaulted;
    }
  });
  return completed ? outcome : CallOutcome::kFaulted;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // toupper is undefined for negative values other than EOF, hence the cast for characters above
  // 0x7F.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Calls `visit` with each item of a ";"-separated extension list until it
// answers true; returns whether one did.
template <class Visit>
bool ForEachExtension(const char* extensions, Visit&& visit) {
  if (!extensions) return false;
  std::string_view rest(extensions);
  while (!rest.empty()) {
    size_t separator = rest.find(';');
    // Without a separator, substr takes all that is left. Empty items are skipped, so "JPG;;JPEG"
    // visits JPG and JPEG.
    std::string_view item = rest.substr(0, separator);
    if (!item.empty() && visit(item)) return true;
    if (separator == std::string_view::npos) break;
    rest.remove_prefix(separator + 1);
  }
  return false;
}

std::string_view ExtensionOf(const char* fileName) {
  if (!fileName) return {};
  std::string_view name(fileName);
  // Only the part after the last dot counts: "scan.tar.gz" gives "gz", and a name that ends in a
  // dot gives an empty extension, which matches no list item.
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

template <class Entry, class Request, class Registry>
bool ProbeAccepts(const Entry* entry, Registry* registry, Request* request, uint32_t flags) {
  // Needs a descriptor with a probe; Identify checks that first. A probe that faults or throws
  // counts as a "no", so one failing module does not stop the search.
  int32_t answer = 0;
  CallOutcome outcome = CallModule([&] { answer = entry->descriptor.probe(registry, request, flags); });
  return outcome == CallOutcome::kReturned && answer != 0;
}

// Both pipelines identify alike: formats whose extension matches the file
// name first (with `extensionFlag`), then every probe in registration order.
template <class Registry, class Request>
auto Identify(Registry* registry, Request* request, uint32_t flags, uint32_t extensionFlag)
    -> decltype(registry->first) {
  std::string_view extension = ExtensionOf(request->fileName);
  if ((flags & extensionFlag) && request->fileName && std::string_view(request->fileName).find('.') != std::string_view::npos) {
    for (auto* entry = registry->first; entry; entry = entry->next) {
      if (!entry->descriptor.name || !entry->descriptor.probe) continue;
      bool accepted = ForEachExtension(entry->descriptor.extensions, [&](std::string_view item) {
        // A matching extension only moves a format forward in the queue; its probe still has to
        // accept the data.
        return SameIgnoringCase(item, extension) && ProbeAccepts(entry, registry, request, flags);
      });
      if (accepted) return entry;
    }
  }
  // Probes see the flag during the first pass only. The second pass asks every usable format,
  // including those that have just declined.
  flags &= ~extensionFlag;
  for (auto* entry = registry->first; entry; entry = entry->next)
    if (entry->descriptor.name && entry->descriptor.probe && ProbeAccepts(entry, registry, request, flags))
      return entry;
  return nullptr;
}

}  // namespace

CoreRegistries& Registries() {
  // Built on the first call, so code that registers formats during static initialisation in other
  // source files finds it ready.
  static CoreRegistries registries{};
  return registries;
}

// ---- Image formats --------------------------------------------------------------

FormatEntry* RegisterFormat(FormatRegistry* registry, const FormatDescriptor& descriptor) {
  return RegisterEntry(registry, descriptor);
}

FormatEntry* FindFormatByName(const FormatRegistry* registry, const char* name) {
  return FindEntryByName(registry, name);
}

FormatEntry* FindFormatByExtension(const FormatRegistry* registry, const char* extension) {
  // The extension is expected without its dot, since list items are compared whole. The first
  // match in list order wins, and no probe is run.
  if (!extension) return nullptr;
  for (auto* entry = registry->first; entry; entry = entry->next) {
    if (!entry->descriptor.name) continue;
    if (ForEachExtension(entry->descriptor.extensions,
                         [&](std::string_view item) { return SameIgnoringCase(item, extension); }))
      return entry;
  }
  return nullptr;
}

int32_t GetExtension(const FormatEntry* entry, char* text, size_t textSize, int32_t index) {
  if (!entry || !text || textSize == 0 || index < 0) return 0;
  std::string_view found;
  int32_t at = 0;
  bool exists = ForEachExtension(entry->descriptor.extensions, [&](std::string_view item) {
    // The index counts non-empty items only: in "JPG;;JPEG", index 1 is JPEG. Returning false
    // moves on to the next item.
    if (at++ != index) return false;
    found = item;
    return true;
  });
  if (!exists) return 0;
  // One byte is kept for the terminator and a longer item is cut without failing: with textSize 4,
  // "JPEG" becomes "JPE" and the result is still 1.
  size_t length = found.size() < textSize - 1 ? found.size() : textSize - 1;
  std::memcpy(text, found.data(), length);
  text[length] = 0;
  return 1;
}

const FormatEntry* IdentifyFormat(FormatRegistry* registry, LoadRequest* request, uint32_t flags) {
  return Identify(registry, request, flags, kLoadExtensionFirst);
}

Image* Decode(FormatRegistry* registry, LoadRequest* request, uint32_t flags) {
  // With kLoadUseFormat the caller's choice is taken without any probing.
  const FormatEntry* entry = (flags & kLoadUseFormat) ? request->format : IdentifyFormat(registry, request, flags);
  if (!entry || !entry->descriptor.read) {
    request->error = kErrorUnsupportedType;
    return nullptr;
  }
  request->infoFlags = 0;
  // Here the returned pointer is the format entry, not an image. The caller has to cast it back
  // and must not free it or use it as an image.
  if (flags & kLoadIdentifyOnly) return reinterpret_cast<Image*>(const_cast<FormatEntry*>(entry));

  // Cleared only now because probes get the same request and may have set an error; from here on
  // the code describes the reader's work alone.
  request->error = kErrorNone;
  Image* image = nullptr;
  CallOutcome outcome = CallModule([&] { image = entry->descriptor.read(registry, request, flags); });
  if (outcome != CallOutcome::kReturned) {
    // Whatever the reader held when it faulted is lost; only its result is ours.
    request->error = outcome == CallOutcome::kOutOfMemory ? kErrorOutOfMemory : kErrorInvalidData;
    return nullptr;
  }
  if (!image) {
    // The reader's own error code is kept; kErrorUnknown only covers a reader that gave none.
    if (request->error == kErrorNone) request->error = kErrorUnknown;
    return nullptr;
  }
  image->format = entry;
  return image;
}

Image* LoadFile(FormatRegistry* registry, const char* path, LoadRequest* request, uint32_t flags) {
  // Stands in when the caller passes no request; the error code is then lost and only the null
  // result tells of a failure.
  LoadRequest local{};
  if (!request) request = &local;
  platform::MappedFile file;
  int32_t error = MapWholeFile(path, file);
  if (error != kErrorNone) {
    request->error = error;
    return nullptr;
  }
  request->data = file.data();
  request->size = file.size();
  request->fileName = path;
  Image* result = Decode(registry, request, flags);
  // The data belongs to the local `file`, so the caller's request must not keep a pointer to it
  // after the return.
  request->data = nullptr;
  request->size = 0;
  return result;
}

int32_t Encode(FormatRegistry* registry, Image* image, SaveRequest* request, uint32_t flags) {
  // The format has to be known and have a writer of its own, even when kSaveOverride puts another
  // routine in its place.
  const FormatEntry* entry = FindFormatByName(registry, request->formatName);
  if (!entry || !entry->descriptor.write) {
    request->error = kErrorUnsupportedType;
    return 0;
  }
  request->output = nullptr;
  request->error = kErrorNone;
  request->capabilities = 0;
  // Set before the call, so that an override can find the format's own writer in the request.
  request->writer = entry->descriptor.write;
  WriteRoutine routine =
      (flags & kSaveOverride) && request->writerOverride ? request->writerOverride : request->writer;
  int32_t written = 0;
  CallOutcome outcome = CallModule([&] { written = routine(registry, image, request, flags); });
  if (outcome != CallOutcome::kReturned || !written) {
    // Running out of memory and faults replace any code the writer had set. A writer that just
    // returned 0 keeps its code, and gets kErrorInvalidData only if it set none.
    if (outcome == CallOutcome::kOutOfMemory) request->error = kErrorOutOfMemory;
    else if (outcome == CallOutcome::kFaulted || request->error == kErrorNone) request->error = kErrorInvalidData;
    // Output of a failed writer may be incomplete, so it is dropped and the caller never sees it.
    FreeStream(request->output);
    request->output = nullptr;
    return 0;
  }
  return 1;
}

namespace {

// Writes and releases the stream a writer left in `output`; error 6 when it
// is missing or does not reach the disk.
template <class Request>
int32_t WriteOutput(const char* path, Request* request) {
  // Ownership moves here and the request's pointer is cleared, so the stream is freed once,
  // whether or not the file could be written.
  StreamPtr output(request->output);
  request->output = nullptr;
  if (!output || !WriteWholeFile(path, output.get())) {
    request->error = kErrorWrite;
    return 0;
  }
  return 1;
}

}  // namespace

int32_t SaveFile(FormatRegistry* registry, Image* image, const char* path, SaveRequest* request, uint32_t flags) {
  // Encode leaves `output` alone when it finds no usable format, so a pointer from an earlier use
  // has to be cleared here.
  request->output = nullptr;
  if (!Encode(registry, image, request, flags)) return 0;
  // The full encoding has run by now, so a query proves that this image can be written; only the
  // file is left out.
  if (flags & kSaveQueryOnly) {
    FreeStream(request->output);
    request->output = nullptr;
    return 1;
  }
  return WriteOutput(path, request);
}

void LoadFormatOptions(const FormatEntry* entry, intptr_t values[kOptionSlots], const char* settingsPath) {
  // Slots beyond the format's list stay 0, and so does every slot when the format has no options.
  for (int i = 0; i < kOptionSlots; ++i) values[i] = 0;
  if (!entry || !entry->descriptor.options || !entry->descriptor.name) return;
  ProfileFile settings;
  // The result can be ignored: a missing or unreadable file leaves the document empty, and each
  // option then falls back to its default.
  if (settingsPath) settings.Load(settingsPath);
  const FormatOptionList& list = *entry->descriptor.options;
  for (int32_t i = 0; i < list.count && i < kOptionSlots; ++i) {
    const FormatOption& option = list.options[i];
    values[i] = option.name ? settings.ReadInt(entry->descriptor.name, option.name).value_or(option.defaultValue)
                            : option.defaultValue;
  }
}

// ---- File writers ---------------------------------------------------------------

namespace {

// After each step a writer may leave bytes in `output`: the first batch makes
// the file, later ones are appended.
bool FlushWriterOutput(FileWriterState* state, bool append) {
  StreamPtr output(state->output);
  // Cleared at once, so the next step cannot append the same bytes again.
  state->output = nullptr;
  // A step that left nothing to write counts as a success.
  if (!output) return true;
  return append ? AppendToFile(state->path, output.get()) : WriteWholeFile(state->path, output.get());
}

}  // namespace

FileWriterState* OpenFileWriter(FormatRegistry* registry, FileWriterOpenRequest* request) {
  if (!request || !request->path || std::strlen(request->path) >= kMaxPath) return nullptr;
  const FormatEntry* entry = FindFormatByName(registry, request->formatName);
  if (!entry || !entry->descriptor.fileWriter || !entry->descriptor.fileWriter->open) return nullptr;
  HeapPtr<FileWriterState> state(AllocZeroed<FileWriterState>());
  if (!state) return nullptr;
  // The format is remembered by name; later steps look it up again through WriterTableOf.
  state->formatName = entry->descriptor.name;
  // The copy has no bound of its own and relies on the length check at the top of the function.
  std::strcpy(state->path, request->path);
  state->parameter = request->parameter;
  int32_t opened = 0;
  CallOutcome outcome =
      CallModule([&] { opened = entry->descriptor.fileWriter->open(registry, state.get(), request); });
  // If open fails, the flush is not reached and no file is made. A stream that open left behind is
  // freed by hand, because the HeapPtr releases only the state record.
  if (outcome != CallOutcome::kReturned || !opened || !FlushWriterOutput(state.get(), false)) {
    FreeStream(state->output);
    return nullptr;
  }
  return state.release();
}

namespace {

const FileWriterTable* WriterTableOf(FormatRegistry* registry, const FileWriterState* state) {
  const FormatEntry* entry = FindFormatByName(registry, state->formatName);
  return entry ? entry->descriptor.fileWriter : nullptr;
}

}  // namespace

int32_t AddToFileWriter(FormatRegistry* registry, FileWriterState* state, void* record) {
  if (!state) return 0;
  const FileWriterTable* table = WriterTableOf(registry, state);
  if (!table || !table->add) return 0;
  int32_t added = 0;
  CallOutcome outcome = CallModule([&] { added = table->add(registry, state, record); });
  // Flushed even if the module failed, so that no stream stays behind in the state. The state
  // itself survives a failure, and the caller still has to close it.
  bool flushed = FlushWriterOutput(state, true);
  return outcome == CallOutcome::kReturned && added && flushed ? 1 : 0;
}

int32_t CloseFileWriter(FormatRegistry* registry, FileWriterState* state, void* record) {
  if (!state) return 0;
  // Takes ownership before anything can fail: the state is gone after this call whatever it
  // returns, and must not be used again.
  HeapPtr<FileWriterState> owned(state);
  const FileWriterTable* table = WriterTableOf(registry, state);
  int32_t closed = 0;
  CallOutcome outcome = CallOutcome::kReturned;
  // A format without a close routine leaves `closed` at 0, so the call reports failure although
  // pending output is still flushed.
  if (table && table->close) outcome = CallModule([&] { closed = table->close(registry, state, record); });
  bool flushed = FlushWriterOutput(state, true);
  return outcome == CallOutcome::kReturned && closed && flushed ? 1 : 0;
}

// ---- Palette formats --------------------------------------------------------------

PaletteFormatEntry* RegisterPaletteFormat(PaletteRegistry* registry, const PaletteFormatDescriptor& descriptor) {
  return RegisterEntry(registry, descriptor);
}

PaletteFormatEntry* FindPaletteFormatByName(const PaletteRegistry* registry, const char* name) {
  return FindEntryByName(registry, name);
}

ColorTable* LoadPaletteFile(PaletteRegistry* registry, const char* path, PaletteLoadRequest* request,
                            uint32_t flags) {
  PaletteLoadRequest local{};
  if (!request) request = &local;
  platform::MappedFile file;
  int32_t error = MapWholeFile(path, file);
  if (error != kErrorNone) {
    request->error = error;
    return nullptr;
  }
  request->data = file.data();
  request->size = file.size();
  request->fileName = path;
  ColorTable* table = nullptr;
  // Runs before the error is cleared, for the same reason as in Decode: probes may write to the
  // request.
  const PaletteFormatEntry* entry = Identify(registry, request, flags, kPaletteExtensionFirst);
  if (!entry || !entry->descriptor.read) {
    request->error = kErrorUnsupportedType;
  } else {
    request->error = kErrorNone;
    CallOutcome outcome = CallModule([&] { table = entry->descriptor.read(registry, request, flags); });
    if (outcome != CallOutcome::kReturned) {
      // A table is handed out only after a normal return.
      table = nullptr;
      request->error = outcome == CallOutcome::kOutOfMemory ? kErrorOutOfMemory : kErrorInvalidData;
    } else if (!table) {
      if (request->error == kErrorNone) request->error = kErrorUnknown;
    } else {
      table->format = entry;
    }
  }
  request->data = nullptr;
  request->size = 0;
  return table;
}

int32_t SavePaletteFile(PaletteRegistry* registry, const ColorTable* table, const char* path,
                        PaletteSaveRequest* request, uint32_t flags) {
  const PaletteFormatEntry* entry = FindPaletteFormatByName(registry, request->formatName);
  // Cleared before the first possible return, so that no failure leaves an old pointer in the
  // request.
  request->output = nullptr;
  if (!entry || !entry->descriptor.write) {
    request->error = kErrorUnsupportedType;
    return 0;
  }
  request->error = kErrorNone;
  int32_t written = 0;
  CallOutcome outcome = CallModule([&] { written = entry->descriptor.write(registry, table, request, flags); });
  if (outcome != CallOutcome::kReturned || !written) {
    if (outcome == CallOutcome::kOutOfMemory) request->error = kErrorOutOfMemory;
    else if (outcome == CallOutcome::kFaulted || request->error == kErrorNone) request->error = kErrorInvalidData;
    FreeStream(request->output);
    request->output = nullptr;
    return 0;
  }
  return WriteOutput(path, request);
}

ColorTable* CreateColorTable(const PaletteEntry* entries, int32_t count) {
  // Checked before the cast to size_t, in which a negative count would become huge.
  if (count < 0 || count > 256) return nullptr;
  ColorTable* table = AllocZeroed<ColorTable>();
  if (!table) return nullptr;
  // Without `entries`, the table still gets its count and its colours stay zero from the
  // allocation.
  if (entries && count) std::memcpy(table->colors, entries, static_cast<size_t>(count) * sizeof(PaletteEntry));
  table->count = count;
  return table;
}

void FreeColorTable(ColorTable* table) { Free(table); }

int32_t GetColorCount(const ColorTable* table) { return table ? table->count : 0; }

const PaletteEntry* GetColorEntry(const ColorTable* table, int32_t index) {
  if (!table || index < 0 || index >= table->count) return nullptr;
  // Points into the table and is valid only until FreeColorTable.
  return &table->colors[index];
}

int32_t FindNearestColor(const ColorTable* table, Color color) {
  if (!table) return -1;
  // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x102030 gives 16, 32 and 48.
  // The top byte is ignored.
  int32_t red = (color >> 16) & 255, green = (color >> 8) & 255, blue = color & 255;
  int32_t best = -1;
  int64_t bestDistance = INT64_MAX;
  for (int32_t i = 0; i < table->count; ++i) {
    const PaletteEntry& entry = table->colors[i];
    int64_t dr = entry.red - red, dg = entry.green - green, db = entry.blue - blue;
    int64_t distance = dr * dr + dg * dg + db * db;
    // Strictly less, so the lowest index wins a tie. An empty table never gets here and gives -1.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

// ---- File-type filters ------------------------------------------------------------

int32_t BuildFileFilter(const PaletteRegistry* registry, FileFilter* result, uint32_t flags, const char* name) {
  *result = FileFilter{};
  FileFilter built{};
  std::string items;
  std::string allPatterns = AppendFormatFileTypes(*registry, flags, name, items, [&](const PaletteFormatEntry* entry) {
    built.entries[built.count++] = entry;
  });
  if (built.count == 0) return 0;
  std::string text;
  if (!(flags & kFilterWritable) && !name) {
    AppendFileType(text, "All supported files", allPatterns);
    std::move_backward(built.entries, built.entries + built.count, built.entries + built.count + 1);
    built.entries[0] = nullptr;
    ++built.count;
  }
  text.append(items);
  text.push_back('\0');
  StreamPtr output(CreateStream(static_cast<uint32_t>(text.size()), 256));
  if (!output) return 0;
  StreamWriter writer(output.get());
  writer.Bytes(text.data(), text.size());
  if (!writer.ok()) return 0;
  built.stream = output.release();
  built.text = reinterpret_cast<const char*>(built.stream->base);
  *result = built;
  return 1;
}

void FreeFileFilter(FileFilter* filter) {
  if (!filter) return;
  FreeStream(filter->stream);
  *filter = FileFilter{};
}

}  // namespace vistrel
