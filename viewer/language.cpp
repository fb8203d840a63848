#include "viewer/language.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cursor.h"
#include "core/memory.h"
#include "platform/platform.h"

namespace vistrel {

namespace {

// ---- Tokens, shared by both kinds of file -------------------------------------

constexpr size_t kLongestToken = kTextSize - 1;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Unescaped(char c) {
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;  // the quotes and the backslash stand for themselves
  }
}

class TokenReader {
 public:
  explicit TokenReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // The next token, or none at the end of the file. Comments run from a ";"
  // where a token would start to the end of its line.
  std::optional<std::string> Next() {
    for (;;) {
      SkipBlanks();
      if (AtEnd()) return std::nullopt;
      if (Peek() != ';') break;
      while (!AtEnd() && Peek() != '\n') ++at_;
    }
    // An "=" cannot start an unquoted token, yet each call must move on.
    if (Peek() == '=') {
      ++at_;
      return std::string("=");
    }
    std::string token;
    auto append = [&token](char c) {
      if (token.size() < kLongestToken) token += c;
    };
    bool quoted = false;
    while (!AtEnd()) {
      char c = Peek();
      ++at_;
      if (c == '\\') {
        if (AtEnd()) break;
        append(Unescaped(Peek()));
        ++at_;
      } else if (c == '"') {
        if (quoted) break;
        quoted = true;
      } else if (!quoted && (IsBlank(c) || c == '=')) {
        --at_;
        break;
      } else {
        append(c);
      }
    }
    return token;
  }

  // Skips white space and then exactly one character: the "=" or "," between
  // the parts of an entry, or whatever stands there instead.
  bool SkipSeparator() {
    SkipBlanks();
    if (AtEnd()) return false;
    ++at_;
    return true;
  }

 private:
  bool AtEnd() const { return at_ >= bytes_.size(); }
  char Peek() const { return static_cast<char>(bytes_[at_]); }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(Peek())) ++at_;
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

// The value of the token's leading decimal digits (0 without any); too large
// a number becomes one no lookup finds.
uint32_t LeadingNumber(std::string_view token) {
  uint64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') break;
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
  }
  return static_cast<uint32_t>(value);
}

bool IsKeyword(std::string_view token, std::string_view keyword) {
  return std::equal(token.begin(), token.end(), keyword.begin(), keyword.end(), [](char a, char b) {
    auto lower = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return lower(a) == lower(b);
  });
}

// ---- The language table -------------------------------------------------------------

class StringTable {
 public:
  // False when the table cannot grow.
  bool Append(uint32_t id, std::string_view text) {
    if (count_ == capacity_ && !Grow()) return false;
    StringRecord& record = records_.get()[count_++];
    record.id = id;
    size_t length = std::min(text.size(), kTextSize - 1);
    std::copy_n(text.begin(), length, record.text);
    record.text[length] = 0;
    return true;
  }

  // Stable, so that of two records with one id the later one stays last and wins.
  void Sort() {
    std::stable_sort(records_.get(), records_.get() + count_,
                     [](const StringRecord& a, const StringRecord& b) { return a.id < b.id; });
  }

  std::span<const StringRecord> records() const { return {records_.get(), count_}; }

 private:
  static constexpr size_t kFirstCapacity = 1024;
  static constexpr size_t kGrowth = 256;

  bool Grow() {
    size_t capacity = capacity_ ? capacity_ + kGrowth : kFirstCapacity;
    size_t bytes = 0;
    if (!CheckedMul(capacity, sizeof(StringRecord), bytes)) return false;
    auto* grown = static_cast<StringRecord*>(Realloc(records_.get(), bytes));
    if (!grown) return false;
    static_cast<void>(records_.release());
    records_.reset(grown);
    capacity_ = capacity;
    return true;
  }

  HeapPtr<StringRecord> records_;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// ---- Menu templates ----------------------------------------------------------------------

constexpr uint16_t kMenuPopup = 0x0010;  // MF_POPUP
constexpr uint8_t kMenuEnd = 0x80;       // MF_END, in the low byte of the option word
constexpr uint32_t kTemplateGrowth = 16 * 1024;
// LoadMenuIndirectA walks submenus recursively; a file must not make it
// nest without bound.
constexpr size_t kDeepestMenu = 16;

constexpr uint32_t kViewerMenuId = 101;
constexpr uint32_t kBrowserMenuId = 132;

// Writes the items of one menu in the order they come and closes levels so
// that every level's last item carries MF_END, as LoadMenuIndirectA needs
// to find the end of each level.
class MenuTemplateBuilder {
 public:
  explicit MenuTemplateBuilder(MemoryStream* stream) : writer_(stream) {
    writer_.U32LE(0);  // version 0, items at offset 0
    levels_.push_back({});
  }

  bool ok() const { return writer_.ok(); }
  size_t depth() const { return levels_.size(); }
  bool HasItems() const { return StreamLength(writer_.stream()) > 4; }

  void AddCommand(std::string_view text, uint32_t id) {
    StartItem();
    writer_.U16LE(0);
    writer_.U16LE(id & 0xFFFF);
    WriteText(text);
  }

  void AddSeparator() {
    StartItem();
    writer_.U16LE(0);
    writer_.U16LE(0);
    writer_.U16LE(0);
  }

  // False when the menu would nest too deeply.
  bool OpenPopup(std::string_view title) {
    if (levels_.size() >= kDeepestMenu) return false;
    Level popup{std::nullopt, writer_.Offset(), levels_.back().lastItem};
    StartItem();
    writer_.U16LE(kMenuPopup);
    WriteText(title);
    levels_.push_back(popup);
    return true;
  }

  // Marks the level's last item MF_END. A popup without items cannot be
  // described by a template and is dropped.
  void CloseLevel() {
    Level level = levels_.back();
    levels_.pop_back();
    MemoryStream* stream = writer_.stream();
    if (level.lastItem) {
      stream->base[*level.lastItem] |= kMenuEnd;
    } else if (!levels_.empty()) {
      stream->end = stream->base + level.popupStart;
      stream->position = stream->end;
      levels_.back().lastItem = level.parentLastItem;
    }
  }

  void CloseAll() {
    while (!levels_.empty()) CloseLevel();
  }

 private:
  struct Level {
    std::optional<uint32_t> lastItem;  // offset of its option word
    uint32_t popupStart = 0;
    std::optional<uint32_t> parentLastItem;  // before the popup was added
  };

  void StartItem() { levels_.back().lastItem = writer_.Offset(); }

  void WriteText(std::string_view text) {
    for (char16_t c : platform::AnsiToUtf16(text)) writer_.U16LE(c);
    writer_.U16LE(0);
  }

  StreamWriter writer_;
  std::vector<Level> levels_;
};

// Reads items up to the END_MENU (or END_POPUP) that closes the top level.
// False when the file ends first, or the menu cannot be built.
bool ReadMenuItems(TokenReader& reader, MenuTemplateBuilder& builder) {
  while (std::optional<std::string> token = reader.Next()) {
    if (IsKeyword(*token, "END_POPUP") || IsKeyword(*token, "END_MENU")) {
      builder.CloseLevel();
      if (builder.depth() == 0) return true;
    } else if (IsKeyword(*token, "POPUP")) {
      std::optional<std::string> title = reader.Next();
      if (!title || !builder.OpenPopup(*title)) return false;
    } else if (IsKeyword(*token, "MENUITEM")) {
      std::optional<std::string> text = reader.Next();
      if (!text) return false;
      if (IsKeyword(*text, "SEPARATOR")) {
        builder.AddSeparator();
      } else {
        if (!reader.SkipSeparator()) return false;
        std::optional<std::string> id = reader.Next();
        if (!id) return false;
        builder.AddCommand(*text, LeadingNumber(*id));
      }
    }
    if (!builder.ok()) return false;
  }
  return false;
}

std::optional<MenuSlot> SlotOfMenu(uint32_t menuId) {
  if (menuId == kViewerMenuId) return kViewerMenuSlot;
  if (menuId == kBrowserMenuId) return kBrowserMenuSlot;
  return std::nullopt;
}

// ---- State ----------------------------------------------------------------------------------

struct LanguageState {
  StringTable table;
  StreamPtr menus[kMenuSlotCount];
};

LanguageState& State() {
  static LanguageState state;
  return state;
}

// Calls `parse` with the whole file; a file that cannot be read is skipped.
void WithFile(const char* path, void (*parse)(std::span<const uint8_t> bytes)) {
  platform::MappedFile file;
  if (file.Open(path) != platform::MapResult::kOk) return;
  parse({file.data(), file.size()});
}

}  // namespace

void ParseTextFile(std::span<const uint8_t> bytes) {
  StringTable table;
  TokenReader reader(bytes);
  // An entry is an id, one separator character and a text; a file that ends
  // inside an entry ends the table there.
  while (std::optional<std::string> id = reader.Next()) {
    if (!reader.SkipSeparator()) break;
    std::optional<std::string> text = reader.Next();
    if (!text || !table.Append(LeadingNumber(*id), *text)) break;
  }
  table.Sort();
  LanguageState& state = State();
  state.table = std::move(table);
  UseLanguageTable(state.table.records());
}

void ParseMenuFile(std::span<const uint8_t> bytes) {
  TokenReader reader(bytes);
  while (std::optional<std::string> token = reader.Next()) {
    if (!IsKeyword(*token, "MENU")) continue;
    std::optional<std::string> number = reader.Next();
    if (!number) return;
    StreamPtr stream(CreateStream(kTemplateGrowth, kTemplateGrowth));
    if (!stream) return;
    MenuTemplateBuilder builder(stream.get());
    bool closed = ReadMenuItems(reader, builder);
    // A file that ends inside a menu keeps what was read, every open level
    // ended where it stopped.
    builder.CloseAll();
    if (!builder.ok()) return;
    if (std::optional<MenuSlot> slot = SlotOfMenu(LeadingNumber(*number))) {
      if (builder.HasItems()) State().menus[*slot] = std::move(stream);
      else State().menus[*slot].reset();
    }
    if (!closed) return;
  }
}

void LoadTextFile(const char* path) { WithFile(path, ParseTextFile); }

void LoadMenuFile(const char* path) { WithFile(path, ParseMenuFile); }

std::span<const uint8_t> MenuTemplateBytes(MenuSlot slot) {
  const MemoryStream* stream = State().menus[slot].get();
  if (!stream) return {};
  return {stream->base, StreamLength(stream)};
}

void FreeLanguage() {
  LanguageState& state = State();
  UseLanguageTable({});
  state.table = StringTable();
  for (StreamPtr& menu : state.menus) menu.reset();
}

}  // namespace vistrel
