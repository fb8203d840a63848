// The configurable lists of the settings store: their defaults, their item
// records in the settings file and how they are read and written.
#include <algorithm>
#include <type_traits>

#include "core/cursor.h"
#include "core/memory.h"
#include "viewer/commands.h"
#include "viewer/settings_store.h"

namespace vistrel {

namespace {

// ---- Defaults -------------------------------------------------------------------

// Virtual-key codes of the keys that are not letters.
enum VirtualKey : uint16_t {
  kKeyCancel = 0x03,  // Ctrl+Break
  kKeyBackspace = 0x08,
  kKeyEnter = 0x0D,
  kKeyPause = 0x13,
  kKeyEscape = 0x1B,
  kKeySpace = 0x20,
  kKeyPageUp = 0x21,
  kKeyPageDown = 0x22,
  kKeyEnd = 0x23,
  kKeyHome = 0x24,
  kKeyLeft = 0x25,
  kKeyUp = 0x26,
  kKeyRight = 0x27,
  kKeyDown = 0x28,
  kKeyDelete = 0x2E,
  kKeyApplications = 0x5D,
  kKeyPadMultiply = 0x6A,
  kKeyPadAdd = 0x6B,
  kKeyPadSubtract = 0x6D,
  kKeyPadDivide = 0x6F,
  kKeyF1 = 0x70,
  kKeyF2 = 0x71,
  kKeyF4 = 0x73,
  kKeyF5 = 0x74,
};

constexpr uint8_t kShift = kShortcutShift;
constexpr uint8_t kCtrl = kShortcutCtrl;
constexpr uint8_t kAlt = kShortcutAlt;

// Builds one table entry. Letters are passed as capitals because 'A' to 'Z' equal their
// virtual-key codes. The cast is needed because | yields an int, which braces would refuse to
// narrow. Key('A', kViewToolbar, kShift) gets flags 0x01 | 0x02 | 0x04 = 0x07.
constexpr ShortcutItem Key(uint16_t key, uint16_t command, uint8_t modifiers = 0) {
  return {key, static_cast<uint8_t>(kShortcutVirtualKey | kShortcutNoMenuFlash | modifiers), 0, command};
}

// A key may appear several times as long as the modifiers differ: 'R' alone, with Ctrl and with
// Shift are three commands. Keep each pair of key and modifiers unique when adding entries.
constexpr ShortcutItem kViewerShortcuts[] = {
    Key('A', kViewToolbar, kShift),
    Key('A', kWindowAlwaysOnTop, kCtrl),
    Key('B', kViewFitOnlyBigImages),
    Key('B', kToolBatchConversion, kCtrl),
    Key('C', kEditCopy, kCtrl),
    Key('D', kViewAntiAliasing),
    Key('D', kImageChangeColorDepth, kCtrl),
    Key('E', kImagePaletteEdit),
    Key('E', kAnimationExtractAllFrames, kCtrl),
    Key('G', kImageGrayscale, kShift),
    Key('H', kImageHorizontalFlip),
    Key('I', kImageInformation),
    Key('I', kImageExifInformation, kShift),
    Key('I', kImageFilterBrowse, kCtrl),
    Key('L', kImageRotateLeft),
    Key('O', kFileOpen, kCtrl),
    Key('O', kImagePaletteImport, kShift),
    Key('P', kFilePrint, kCtrl),
    Key('R', kImageRotateRight),
    Key('R', kFileReopen, kCtrl),
    Key('R', kImageRotateFree, kShift),
    Key('S', kViewShowFrameNumber),
    Key('S', kFileSaveAs, kCtrl),
    Key('S', kImageResize, kShift),
    Key('T', kViewShowTransparency),
    Key('T', kImageNegative, kShift),
    Key('T', kImageTransparencySet, kCtrl),
    Key('V', kImageVerticalFlip),
    Key('V', kEditPaste, kCtrl),
    Key('X', kEditCut, kCtrl),
    Key(kKeyPadAdd, kViewZoomIn),
    Key(kKeyBackspace, kFilePrevious),
    Key(kKeyCancel, kAnimationNextFrame, kCtrl),
    Key(kKeyDelete, kFileDelete),
    Key(kKeyDelete, kFileDeleteDirectly, kShift),
    Key(kKeyEnd, kViewPageLast, kShift),
    Key(kKeyHome, kViewPageFirst, kShift),
    Key(kKeyPadMultiply, kViewZoomToNormal),
    Key(kKeyPageDown, kViewPageNext, kShift),
    Key(kKeyPause, kAnimationPause),
    Key(kKeyPageUp, kViewPagePrevious, kShift),
    Key(kKeyEnter, kViewFullScreen),
    Key(kKeyEnter, kOptionsPreferences, kAlt),
    Key(kKeySpace, kFileNext),
    Key(kKeyPadSubtract, kViewZoomOut),
    Key(kKeyPadDivide, kToolThumbnail),
    Key(kKeyUp, kImageScrollUp),
    Key(kKeyDown, kImageScrollDown),
    Key(kKeyLeft, kImageScrollLeft),
    Key(kKeyRight, kImageScrollRight),
    Key(kKeyPageUp, kImageScrollPageUp),
    Key(kKeyPageDown, kImageScrollPageDown),
    Key(kKeyHome, kImageScrollPageLeft),
    Key(kKeyEnd, kImageScrollPageRight),
    Key(kKeyApplications, kMenuContext),
    Key(kKeyEscape, kFileExit),
    Key(kKeyEscape, kWindowMinimize, kShift),
    Key(kKeyF1, kHelpIndex),
    Key(kKeyF4, kFileClose, kCtrl),
};

// Also used when the file stores a count of 0. Some keys differ in meaning from the viewer's
// table: Enter opens a file here instead of switching to full screen, and Escape is kFileClose
// instead of kFileExit.
constexpr ShortcutItem kBrowserShortcuts[] = {
    Key('A', kViewToolbar, kShift),
    Key('A', kEditSelectAll, kCtrl),
    Key('D', kViewDirectory, kShift),
    Key('C', kEditCopy, kCtrl),
    Key('S', kViewStatusBar, kShift),
    Key('T', kViewShowTransparency, kShift),
    Key('V', kEditPaste, kCtrl),
    Key(kKeyBackspace, kViewMoveToParent),
    Key(kKeyDelete, kFileDelete),
    Key(kKeyDelete, kFileDeleteDirectly, kShift),
    Key(kKeyEnter, kFileOpen),
    Key(kKeyEnter, kOptionsPreferences, kAlt),
    Key(kKeyEscape, kFileClose),
    Key(kKeyEscape, kWindowMinimize, kShift),
    Key(kKeyF1, kHelpIndex),
    Key(kKeyF2, kFileRename),
    Key(kKeyF5, kViewReread),
};

constexpr int32_t kGap = kToolbarSeparator;

// Every group starts with a separator, the first one included. Separators are ordinary items: they
// take a slot in the list, are counted in "ItemNumber" and are stored as -1.
constexpr int32_t kViewerToolbar[] = {
    kGap, kFileOpen, kFileSaveAs, kFilePrint, kFilePrevious, kFileNext,
    kGap, kEditCut, kEditCopy, kEditPaste,
    kGap, kImageInformation, kImageExifInformation, kImageVerticalFlip, kImageHorizontalFlip, kImageGrayscale,
    kImageNegative, kImageChangeColorDepth, kImageResize, kImageRotateFree, kImagePaletteEdit, kImageTransparencySet,
    kGap, kViewPagePrevious, kViewPageNext,
    kGap, kViewMouseModeNext,
    kGap, kViewZoomIn, kViewZoomOut, kViewZoomToNormal,
    kGap, kViewFitOnlyBigImages, kViewFullScreen, kViewShowTransparency, kViewAntiAliasing,
    kGap, kOptionsPreferences,
    kGap, kToolThumbnail, kToolBatchConversion,
    kGap, kHelpIndex, kHelpAbout,
};

constexpr int32_t kBrowserToolbar[] = {
    kGap, kFileOpen, kFileRename, kFileProperties, kFileClose,
    kGap, kEditCopy, kEditPaste,
    kGap, kViewShowTransparency, kViewDirectory, kViewToolbar, kViewStatusBar, kViewCaptionBar,
    kViewSupportedFilesOnly,
    kGap, kViewMoveToParent, kViewReread,
    kGap, kOptionsPreferences,
    kGap, kWindowAlwaysOnTop,
};

// Field indexes of the viewer's and the browser's status field tables.
constexpr int32_t kViewerStatusFields[] = {14, 0, 1, 13, 2, 3, 4, 5};
// These index the browser's own table, so a number here need not mean the field it means in the
// viewer's list. The mouse-mode field is left out of both defaults because ReadList appends it.
constexpr int32_t kBrowserStatusFields[] = {0, 1, 6, 2, 5, 3};

// Factors as fractions in ascending order. With 100 as denominator the numerator reads as a
// percentage: {7, 100} is 7 %, {100, 100} is original size and {1600, 100} is sixteen times.
constexpr ZoomStep kZoomSteps[] = {
    {7, 100},   {10, 100},  {15, 100},  {20, 100},  {25, 100},  {30, 100},  {50, 100},
    {70, 100},  {100, 100}, {150, 100}, {200, 100}, {300, 100}, {400, 100}, {500, 100},
    {600, 100}, {700, 100}, {800, 100}, {1200, 100}, {1600, 100},
};

constexpr MouseBinding kNothing{kMouseNone, 0};
// For actions other than kMouseCommand; the command stays 0 because it is not used for them.
constexpr MouseBinding Do(MouseAction action) { return {action, 0}; }
constexpr MouseBinding Run(Command command) { return {kMouseCommand, command}; }

// String ids for MouseMode::nameId. Being nonzero, they take the place of the `name` text, which
// the default modes leave empty.
constexpr uint32_t kDefaultModeName = 50069;  // "Default"
constexpr uint32_t kBrowseModeName = 50060;   // "Browse"

// Rows: left, middle, right, wheel up, wheel down; columns: no key, Ctrl, Shift.
constexpr MouseMode kMouseModes[] = {
    {kDefaultModeName,
     {{Do(kMouseCrop), Do(kMouseScroll), Do(kMouseColorInformation)},
      {Run(kViewMouseModeNext), Run(kViewFitOnlyBigImages), kNothing},
      {Do(kMouseContextMenu), kNothing, kNothing},
      {Run(kImageScrollUp), Run(kViewZoomIn), Run(kImageScrollLeft)},
      {Run(kImageScrollDown), Run(kViewZoomOut), Run(kImageScrollRight)}},
     {}},
    {kBrowseModeName,
     {{Run(kFileNext), kNothing, Run(kFilePrevious)},
      {Run(kViewMouseModeNext), kNothing, kNothing},
      {Run(kFilePrevious), kNothing, Run(kFileNext)},
      {Run(kFilePrevious), kNothing, kNothing},
      {Run(kFileNext), kNothing, kNothing}},
     {}},
};

// ---- Item records ------------------------------------------------------------------

template <class Item>
struct Codec;

// Fields go out one by one in little-endian order, so the file format does not depend on the
// memory layout. Encode and Decode must keep the same order. The entry for Shift+A starts with the
// bytes 41 00 07 00, followed by two bytes of command.
template <>
struct Codec<ShortcutItem> {
  // Must equal the number of bytes Encode writes: BuildList multiplies it by the count and rejects
  // data of another length, and WriteList sizes its stream with it.
  static constexpr size_t kSize = 6;
  static void Encode(StreamWriter& out, const ShortcutItem& item) {
    out.U16LE(item.key);
    out.Byte(item.flags);
    out.Byte(item.reserved);
    out.U16LE(item.command);
  }
  static ShortcutItem Decode(ByteCursor& in) {
    ShortcutItem item{};
    item.key = in.U16LE();
    item.flags = in.U8();
    item.reserved = in.U8();
    item.command = in.U16LE();
    return item;
  }
};

// Serves the toolbars and the status bars. The signed read matters for separators: -1 is written
// as FF FF FF FF and has to come back as -1 to match kToolbarSeparator.
template <>
struct Codec<int32_t> {
  static constexpr size_t kSize = 4;
  static void Encode(StreamWriter& out, int32_t item) { out.U32LE(static_cast<uint32_t>(item)); }
  static int32_t Decode(ByteCursor& in) { return in.S32LE(); }
};

template <>
struct Codec<ZoomStep> {
  static constexpr size_t kSize = 8;
  static void Encode(StreamWriter& out, const ZoomStep& item) {
    out.U32LE(static_cast<uint32_t>(item.numerator));
    out.U32LE(static_cast<uint32_t>(item.denominator));
  }
  static ZoomStep Decode(ByteCursor& in) {
    ZoomStep item{};
    item.numerator = in.S32LE();
    item.denominator = in.S32LE();
    return item;
  }
};

// A record is 4 bytes of name id, 5 inputs x 3 modifiers x 8 bytes of bindings and 32 bytes of
// name: 4 + 120 + 32 = 156. Adding an input or a modifier changes this size, and lists stored with
// the old one then fail the length check and give way to the defaults.
template <>
struct Codec<MouseMode> {
  static constexpr size_t kSize = 156;
  static void Encode(StreamWriter& out, const MouseMode& item) {
    out.U32LE(static_cast<uint32_t>(item.nameId));
    // Inputs form the outer loop and modifiers the inner one, so the three bindings of the left
    // button come first. Decode walks the array the same way.
    for (const auto& input : item.bindings) {
      for (const MouseBinding& binding : input) {
        out.U32LE(static_cast<uint32_t>(binding.action));
        out.U32LE(static_cast<uint32_t>(binding.command));
      }
    }
    out.Bytes(item.name, sizeof item.name);
  }
  static MouseMode Decode(ByteCursor& in) {
    MouseMode item{};
    item.nameId = in.S32LE();
    for (auto& input : item.bindings) {
      for (MouseBinding& binding : input) {
        binding.action = in.S32LE();
        binding.command = in.S32LE();
      }
    }
    in.Copy(item.name, sizeof item.name);
    // The name is used as a C string; a file need not end it.
    item.name[sizeof item.name - 1] = 0;
    return item;
  }
};

// ---- Reading and writing ---------------------------------------------------------------

enum class ListRule {
  // A stored count of 0 is a real choice: the list is read back empty, not replaced by the
  // defaults.
  kPlain,
  // "BrowserShortcut": a count of 0 also means the defaults, and an empty
  // list is not written, so the defaults come back.
  kEmptyMeansDefaults,
  // The status bars: the mouse-mode field is appended once the list is built
  // and is never written.
  kStatusFields,
};

// Ties one list of the store to its place in the file and its rules, so that a single reader and
// writer serve every list. It owns nothing: `list` points into the store and `defaults` at the
// constant tables.
template <class Item, size_t Capacity>
struct ListBinding {
  // Names the key that holds the count, not the count itself. Its section is also where "ItemData"
  // is looked up.
  SettingKey count;
  FixedList<Item, Capacity>* list;
  std::span<const Item> defaults;
  ListRule rule;
  size_t capacity;  // of the items read from the file
};

template <class Item, size_t Capacity>
ListBinding<Item, Capacity> Bind(SettingsList list, FixedList<Item, Capacity>& items, std::span<const Item> defaults,
                                 ListRule rule = ListRule::kPlain) {
  // Status bars read at most 64 fields whatever the size of their storage, because ReadList then
  // puts one more item behind them. The storage therefore needs a slot beyond
  // kStatusFieldCapacity.
  size_t capacity = rule == ListRule::kStatusFields ? kStatusFieldCapacity : Capacity;
  return {CountKeyOf(list), &items, defaults, rule, capacity};
}

template <class Action>
void WithList(SettingsList list, Action&& action) {
  // The lists have different item types, so no single return type could cover them. Instead
  // `action` is a generic callable, compiled once for each binding type and run before WithList
  // returns. A new SettingsList value needs a case here and one in CountKeyOf.
  SettingsRecord& store = Store();
  constexpr auto kViewer = SettingsOwner::kViewer;
  constexpr auto kBrowser = SettingsOwner::kBrowser;
  switch (list) {
    case SettingsList::kShortcuts:
      return action(Bind(list, store.shortcuts[IndexOf(kViewer)], DefaultShortcuts(kViewer)));
    case SettingsList::kBrowserShortcuts:
      return action(Bind(list, store.shortcuts[IndexOf(kBrowser)], DefaultShortcuts(kBrowser),
                         ListRule::kEmptyMeansDefaults));
    case SettingsList::kToolbar:
      return action(Bind(list, store.toolbars[IndexOf(kViewer)], DefaultToolbarButtons(kViewer)));
    case SettingsList::kBrowserToolbar:
      return action(Bind(list, store.toolbars[IndexOf(kBrowser)], DefaultToolbarButtons(kBrowser)));
    case SettingsList::kStatusBar:
      return action(Bind(list, store.statusFields[IndexOf(kViewer)], DefaultStatusFields(kViewer),
                         ListRule::kStatusFields));
    case SettingsList::kBrowserStatusBar:
      return action(Bind(list, store.statusFields[IndexOf(kBrowser)], DefaultStatusFields(kBrowser),
                         ListRule::kStatusFields));
    case SettingsList::kZoomSteps:
      return action(Bind(list, store.zoomSteps, DefaultZoomSteps()));
    case SettingsList::kMouseModes:
      return action(Bind(list, store.mouseModes, DefaultMouseModes()));
  }
}

constexpr const char* kItemDataKey = "ItemData";

// False when the transfer buffer cannot be had; the list is then unchanged.
template <class Item, size_t Capacity>
bool BuildList(const ProfileFile& file, const ListBinding<Item, Capacity>& binding) {
  FixedList<Item, Capacity>& list = *binding.list;
  // A count that is missing or unreadable becomes -1 and so takes the same path to the defaults as
  // a negative number in the file.
  int32_t count = file.ReadInt(binding.count.section, binding.count.key).value_or(-1);
  if (count < 0 || (count == 0 && binding.rule == ListRule::kEmptyMeansDefaults)) {
    list.Assign(binding.defaults);
    return true;
  }
  // Reached with a count of 0 only for lists that may be empty. "ItemData" is not looked at, so
  // data left there from a longer list does no harm.
  if (count == 0) {
    list.Assign({});
    return true;
  }
  // The stored length is checked before a transfer buffer is allocated.
  uint64_t bytes = static_cast<uint64_t>(count) * Codec<Item>::kSize;
  // The product is 64 bits wide since the count comes from the file: 2147483647 mouse modes of 156
  // bytes would overflow 32 bits. The match must be exact, so 10 toolbar items need 40 bytes; with
  // 36 or 44 the whole list falls back to the defaults rather than being read in part.
  std::optional<size_t> stored = file.StructSize(binding.count.section, kItemDataKey);
  if (!stored || *stored != bytes) {
    list.Assign(binding.defaults);
    return true;
  }
  HeapBuffer<uint8_t> transfer;
  // The one failure that does not end in the defaults. The list has not been touched yet, so the
  // previous contents stay.
  if (!transfer.Allocate(*stored)) return false;
  if (!file.ReadStruct(binding.count.section, kItemDataKey, transfer.span())) {
    list.Assign(binding.defaults);
    return true;
  }
  ByteCursor cursor(transfer.data(), transfer.size());
  // The cut comes after the length check, which needs the count as stored. With 100 status fields
  // in the file, 400 bytes are expected and read, but only the first 64 records are decoded.
  list.count = std::min(static_cast<size_t>(count), binding.capacity);
  for (size_t i = 0; i < list.count; ++i) list.items[i] = Codec<Item>::Decode(cursor);
  return true;
}

template <class Item>
bool IsWritten(const Item& item, ListRule rule) {
  // The rule is tested first because a toolbar separator, -1, has the 0x8000 bit set too and would
  // otherwise be lost. In a status bar, field 14 is written and 0x8000 is not. The check is `if
  // constexpr` because the & would not compile for the struct items.
  if constexpr (std::is_same_v<Item, int32_t>) return rule != ListRule::kStatusFields || !(item & kMouseModeStatusField);
  return true;
}

}  // namespace

void ReadList(const ProfileFile& file, SettingsList list) {
  WithList(list, [&file](const auto& binding) {
    // When the list was left unchanged, the append below is skipped as well; otherwise a list read
    // earlier would get a second mouse-mode field.
    if (!BuildList(file, binding)) return;
    using Item = typename decltype(binding.list->items)::value_type;
    if constexpr (std::is_same_v<Item, int32_t>) {
      // Runs for lists from the file and for defaults alike. The eight default viewer fields
      // become nine items, with the mouse-mode field at index 8.
      if (binding.rule == ListRule::kStatusFields) binding.list->items[binding.list->count++] = kMouseModeStatusField;
    }
  });
}

void WriteList(ProfileFile& file, SettingsList list) {
  WithList(list, [&file](const auto& binding) {
    auto items = binding.list->view();
    // Counts only what will be written, since this number sizes the stream and is stored as the
    // count. A viewer status bar of nine items with the mouse-mode field gives 8 and 32 bytes.
    // Counting that field too would make the next read fail its length check.
    size_t count = static_cast<size_t>(
        std::count_if(items.begin(), items.end(), [&](const auto& item) { return IsWritten(item, binding.rule); }));
    if (count == 0 && binding.rule == ListRule::kEmptyMeansDefaults) return;
    using Item = typename decltype(items)::value_type;
    // The records are encoded completely in memory before the file is changed. If the stream
    // cannot be created or a write to it fails, both keys keep their old values and still agree
    // with each other.
    StreamPtr transfer(CreateStream(static_cast<uint32_t>(count * Codec<Item>::kSize), 0));
    if (!transfer) return;
    StreamWriter out(transfer.get());
    for (const auto& item : items)
      if (IsWritten(item, binding.rule)) Codec<Item>::Encode(out, item);
    if (!out.ok()) return;
    file.WriteInt(binding.count.section, binding.count.key, static_cast<int32_t>(count));
    // For an empty list the count of 0 is enough, as BuildList returns before it looks for data.
    if (count > 0)
      file.WriteString(binding.count.section, kItemDataKey,
                       EncodeProfileStruct({transfer->base, StreamLength(transfer.get())}));
  });
}

// These names are part of the file format. After a rename, lists in existing files are no longer
// found and the defaults appear instead. The mouse modes differ from the rest in using
// "ItemCount".
SettingKey CountKeyOf(SettingsList list) {
  switch (list) {
    case SettingsList::kShortcuts: return {"Shortcut", "ItemNumber"};
    case SettingsList::kBrowserShortcuts: return {"BrowserShortcut", "ItemNumber"};
    case SettingsList::kToolbar: return {"Toolbar", "ItemNumber"};
    case SettingsList::kBrowserToolbar: return {"BrowserToolbar", "ItemNumber"};
    case SettingsList::kStatusBar: return {"StatusBar", "ItemNumber"};
    case SettingsList::kBrowserStatusBar: return {"BrowserStatusBar", "ItemNumber"};
    case SettingsList::kZoomSteps: return {"Zoom", "ItemNumber"};
    case SettingsList::kMouseModes: return {"Mouse", "ItemCount"};
  }
  // Reached only by a value outside the enum.
  return {"", ""};
}

// ---- Accessors ---------------------------------------------------------------------------

std::span<const ShortcutItem> Shortcuts(SettingsOwner owner) { return Store().shortcuts[IndexOf(owner)].view(); }
// Changes the list in memory only; WriteList puts it into the file. Spans obtained earlier from
// Shortcuts refer to the store rather than to a copy, so do not rely on their contents after this
// call.
void SetShortcuts(SettingsOwner owner, std::span<const ShortcutItem> items) {
  Store().shortcuts[IndexOf(owner)].Assign(items);
}

std::span<const int32_t> ToolbarButtons(SettingsOwner owner) { return Store().toolbars[IndexOf(owner)].view(); }
void SetToolbarButtons(SettingsOwner owner, std::span<const int32_t> commands) {
  Store().toolbars[IndexOf(owner)].Assign(commands);
}

std::span<const int32_t> StatusFields(SettingsOwner owner) { return Store().statusFields[IndexOf(owner)].view(); }
// The limit of 64 counts every field given, including a mouse-mode field if the caller passes one.
// None is added here; that happens in ReadList.
void SetStatusFields(SettingsOwner owner, std::span<const int32_t> fields) {
  Store().statusFields[IndexOf(owner)].Assign(fields.first(std::min(fields.size(), kStatusFieldCapacity)));
}

std::span<const ZoomStep> ZoomSteps() { return Store().zoomSteps.view(); }
void SetZoomSteps(std::span<const ZoomStep> steps) { Store().zoomSteps.Assign(steps); }

std::span<const MouseMode> MouseModes() { return Store().mouseModes.view(); }
void SetMouseModes(std::span<const MouseMode> modes) { Store().mouseModes.Assign(modes); }

// The spans refer to constant tables that live as long as the program, so callers may keep them,
// and changes to the current lists do not affect them.
std::span<const ShortcutItem> DefaultShortcuts(SettingsOwner owner) {
  if (owner == SettingsOwner::kViewer) return kViewerShortcuts;
  return kBrowserShortcuts;
}

std::span<const int32_t> DefaultToolbarButtons(SettingsOwner owner) {
  if (owner == SettingsOwner::kViewer) return kViewerToolbar;
  return kBrowserToolbar;
}

std::span<const int32_t> DefaultStatusFields(SettingsOwner owner) {
  if (owner == SettingsOwner::kViewer) return kViewerStatusFields;
  return kBrowserStatusFields;
}

std::span<const ZoomStep> DefaultZoomSteps() { return kZoomSteps; }
std::span<const MouseMode> DefaultMouseModes() { return kMouseModes; }

}  // namespace vistrel
