/*
 * Takes a save from choosing a name to writing the file, with the options button's and the options
 * dialog's templates built in memory. SaveAs lists the writable formats, lets ChooseSaveFile run
 * the system dialog, completes the extension and passes the result to SaveWithOptions, which
 * settles the overwrite question, loads the stored options and calls the writer. The options
 * button opens EditWriterOptions, which moves values from the settings into controls and, on OK,
 * back again. The settings are therefore the link between the two dialogs and the writer: edited
 * options take effect because SaveWithOptions reads them anew.
 */
#include "tools/save_dialog_win.h"

#include <commdlg.h>
#include <dlgs.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/texts.h"
#include "platform/platform.h"
#include "processing/depth.h"
#include "tools/save_names.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"
#include "viewer/settings.h"
#include "viewer/status_bar_win.h"

namespace vistrel {

namespace {

constexpr uint32_t kOkText = 1;
constexpr uint32_t kCancelText = 2;
constexpr uint32_t kOverwriteText = 50003;
constexpr uint32_t kReduceDepthText = 50004;
constexpr uint32_t kWarningText = 50005;
constexpr uint32_t kFirstErrorText = 52001;

// Predefined ordinals of the window classes in a dialog template; Add writes them after a 0xFFFF
// word.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;
constexpr WORD kScrollBarClass = 0x0084;
constexpr WORD kComboBoxClass = 0x0085;

// A dialog template in memory (DLGTEMPLATE, then its items, each on a DWORD
// boundary), written into `words` which keeps the DWORD alignment the
// dialog manager needs.
class DialogTemplate {
 public:
  // The fields must be written in exactly this order, since the dialog manager reads the template
  // as a plain sequence. The caller's vector is kept by reference and has to outlive this object.
  DialogTemplate(std::vector<DWORD>& words, DWORD style, short width, short height, std::string_view caption,
                 WORD pointSize)
      : words_(words) {
    words_.clear();
    // DS_SETFONT announces the point size and face name written after the caption; without it they
    // would be read as the start of the first item.
    Dword(style | DS_SETFONT);
    Dword(0);
    // Remembers where the item count stands, index 4 after the two DWORDs, so that Add can raise
    // it for each control.
    countAt_ = data_.size();
    Word(0);
    for (short value : {short{0}, short{0}, width, height}) Word(static_cast<WORD>(value));
    Word(0);  // no menu
    Word(0);  // the standard class
    String(caption);
    Word(pointSize);
    String("MS Shell Dlg");
  }

  void Add(DWORD style, DWORD extendedStyle, short x, short y, short width, short height, int id, WORD classAtom,
           std::string_view text) {
    // The data is counted in WORDs, so an odd count is off the DWORD boundary an item must start
    // on: at 27 words one zero is added and the item starts at 28.
    if (data_.size() % 2) Word(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(extendedStyle);
    for (short value : {x, y, width, height}) Word(static_cast<WORD>(value));
    Word(static_cast<WORD>(id));
    // Marks the next word as a class ordinal instead of the first character of a class name.
    Word(0xFFFF);
    Word(classAtom);
    String(text);
    Word(0);  // no creation data
    ++data_[countAt_];
  }

  // The finished template, valid while `words` lives.
  const DLGTEMPLATE* Finish() {
    // Rounds up to whole DWORDs, so 27 words take 14 DWORDs and the spare half stays zero. The
    // copy is needed because a vector of WORDs promises no DWORD alignment.
    words_.assign((data_.size() + 1) / 2, 0);
    std::memcpy(words_.data(), data_.data(), data_.size() * sizeof(WORD));
    return reinterpret_cast<const DLGTEMPLATE*>(words_.data());
  }

 private:
  void Word(WORD value) { data_.push_back(value); }
  void Dword(DWORD value) {
    Word(LOWORD(value));
    Word(HIWORD(value));
  }
  // Converts from the ANSI code page to UTF-16. The length -1 makes the count include the
  // terminator, which the template needs as well. If the conversion fails, a single zero is
  // written, an empty string, so the fields that follow keep their places.
  void String(std::string_view text) {
    std::string copy(text);
    int length = MultiByteToWideChar(CP_ACP, 0, copy.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> wide(static_cast<size_t>(std::max(length, 1)), L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, copy.c_str(), -1, wide.data(), length);
    for (wchar_t character : wide) Word(static_cast<WORD>(character));
  }

  std::vector<DWORD>& words_;
  std::vector<WORD> data_;
  size_t countAt_ = 0;
};

// Accepts null, which ChosenFormat returns when it has no file types.
bool HasOptions(const FormatEntry* format) {
  return format && format->descriptor.options && format->descriptor.options->count > 0;
}

// ---- The save dialog's options button ----------------------------------------------

// The filter index the user has chosen: the type list's selection once it
// has one, the dialog's starting index before.
const FormatEntry* ChosenFormat(HWND child, uint32_t startIndex) {
  auto* fileTypes = reinterpret_cast<const FileTypeList*>(GetWindowLongPtrA(child, GWLP_USERDATA));
  if (!fileTypes) return nullptr;
  // The hook's window is a child of the system dialog, so the type list cmb1 is looked up in its
  // parent.
  const LRESULT selected = SendDlgItemMessageA(GetParent(child), cmb1, CB_GETCURSEL, 0, 0);
  // List positions count from 0 and filter indexes from 1, so the third entry, position 2, is
  // filter index 3. CB_ERR is negative and falls back to the starting index.
  return FormatAtFilterIndex(*fileTypes, selected >= 0 ? static_cast<uint32_t>(selected) + 1 : startIndex);
}

void EnableOptionsButton(HWND child, uint32_t startIndex) {
  EnableWindow(GetDlgItem(child, kOptionsButton), HasOptions(ChosenFormat(child, startIndex)));
}

UINT_PTR CALLBACK SaveDialogHookProc(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* dialog = reinterpret_cast<OPENFILENAMEA*>(lParam);
      // Only WM_INITDIALOG brings the OPENFILENAMEA in lParam directly, so the file types and the
      // starting index are stored in the window for the later messages.
      SetWindowLongPtrA(child, GWLP_USERDATA, dialog->lCustData);
      SetWindowLongPtrA(child, DWLP_USER, static_cast<LONG_PTR>(dialog->nFilterIndex));
      LocalizeWindow(child, 0);
      RECT client{};
      GetClientRect(GetParent(child), &client);
      const int width = client.right - client.left;
      // The template has size 0 x 0, so the child is widened to the dialog here. At a width of 600
      // the button then runs from 502 to 590, 10 pixels short of the right edge.
      SetWindowPos(child, nullptr, 0, 0, width, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      MoveWindow(GetDlgItem(child, kOptionsButton), width - 98, 0, 88, 24, TRUE);
      EnableOptionsButton(child, dialog->nFilterIndex);
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* notify = reinterpret_cast<OFNOTIFYA*>(lParam);
      // A newly chosen type may have no writer options, so the button's state is worked out again.
      if (notify->hdr.code == CDN_TYPECHANGE) EnableOptionsButton(child, notify->lpOFN->nFilterIndex);
      return 0;
    }
    case WM_COMMAND: {
      if (LOWORD(wParam) != kOptionsButton || HIWORD(wParam) != BN_CLICKED) return 0;
      const auto startIndex = static_cast<uint32_t>(GetWindowLongPtrA(child, DWLP_USER));
      // The system dialog is the owner, which keeps it disabled while the options are open.
      EditWriterOptions(GetParent(child), ChosenFormat(child, startIndex));
      return TRUE;
    }
    default:
      return 0;
  }
}

// ---- The options dialog ------------------------------------------------------------------

struct OptionsEditor {
  const FormatEntry* format;
  // Slot i belongs to option i of the format's list and to control kFirstOptionControl + i.
  intptr_t values[kOptionSlots];
};

const FormatOptionList& OptionsOf(const OptionsEditor& editor) { return *editor.format->descriptor.options; }
// The cap keeps a longer option list from running past the values array. BuildOptionsTemplate
// applies the same cap, so controls and slots match.
int32_t OptionCount(const OptionsEditor& editor) { return std::min(OptionsOf(editor).count, kOptionSlots); }

void BuildOptionsTemplate(std::vector<DWORD>& words, const FormatEntry* format) {
  const FormatOptionList& list = *format->descriptor.options;
  const int32_t count = std::min(list.count, kOptionSlots);
  DialogTemplate dialog(words, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 160, 90,
                        format->descriptor.name, 9);
  // Centres the rows roughly in the space above the buttons. Three options give (75 - 36) / 2 =
  // 19, with rows at 19, 35 and 51; the last ends at 63 and the buttons start at 71.
  const int top = (75 - 12 * count) / 2;
  for (int32_t i = 0; i < count; ++i) {
    const FormatOption& option = list.options[i];
    const char* name = option.name ? option.name : "";
    const auto y = static_cast<short>(top + 16 * i);
    const int id = kFirstOptionControl + i;
    // A check box shows the name itself, so it skips the separate label the other kinds get.
    if (option.kind == kOptionOnOff) {
      dialog.Add(BS_AUTOCHECKBOX | WS_TABSTOP, 0, 10, y, 50, 12, id, kButtonClass, name);
      continue;
    }
    dialog.Add(SS_LEFT, 0, 10, y, 42, 12, -1, kStaticClass, name);
    switch (option.kind) {
      case kOptionRange:
        dialog.Add(SBS_HORZ | WS_TABSTOP, 0, 54, y, 50, 12, id, kScrollBarClass, "");
        dialog.Add(SS_LEFT, 0, 112, y, 30, 12, kFirstOptionNumber + i, kStaticClass, "");
        break;
      case kOptionInteger:
        dialog.Add(ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 54, y, 50, 12, id, kEditClass, "");
        break;
      default:
        // Any other kind becomes a choice list; FillOptions and KeepOptions use the same default,
        // and the three must agree. The height of 90 includes the dropped-down list.
        dialog.Add(CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 54, y, 60, 90, id, kComboBoxClass, "");
        break;
    }
  }
  dialog.Add(BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 44, 71, 50, 13, IDOK, kButtonClass, Text(kOkText));
  dialog.Add(BS_PUSHBUTTON | WS_TABSTOP, 0, 102, 71, 50, 13, IDCANCEL, kButtonClass, Text(kCancelText));
  // The returned pointer is not needed: the finished template is in `words`, where
  // EditWriterOptions picks it up.
  dialog.Finish();
}

void ShowNumber(HWND dialog, int32_t option, int position) {
  SetDlgItemInt(dialog, kFirstOptionNumber + option, static_cast<UINT>(position), TRUE);
}

void FillOptions(HWND dialog, const OptionsEditor& editor) {
  for (int32_t i = 0; i < OptionCount(editor); ++i) {
    const FormatOption& option = OptionsOf(editor).options[i];
    const int value = static_cast<int>(editor.values[i]);
    HWND control = GetDlgItem(dialog, kFirstOptionControl + i);
    switch (option.kind) {
      case kOptionOnOff:
        CheckDlgButton(dialog, kFirstOptionControl + i, value ? BST_CHECKED : BST_UNCHECKED);
        break;
      case kOptionRange: {
        const auto* range = static_cast<const OptionRange*>(option.extra);
        // The range has to come before the position, because Windows limits a position to the
        // current range.
        if (range) SetScrollRange(control, SB_CTL, range->minimum, range->maximum, FALSE);
        SetScrollPos(control, SB_CTL, value, TRUE);
        // Reads the position back so that the number matches the bar: a stored 120 in a range of 1
        // to 100 shows as 100.
        ShowNumber(dialog, i, GetScrollPos(control, SB_CTL));
        break;
      }
      case kOptionInteger:
        SetDlgItemInt(dialog, kFirstOptionControl + i, static_cast<UINT>(value), TRUE);
        break;
      default: {
        const auto* choices = static_cast<const OptionChoices*>(option.extra);
        // Without choices the list stays empty.
        for (int32_t c = 0; choices && c < choices->count; ++c)
          SendMessageA(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choices->names[c]));
        // The option's value is the position in the list, so the names must be added first and in
        // their given order.
        SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(value), 0);
        break;
      }
    }
  }
}

// The counterpart of FillOptions. Where a control yields no usable value, the slot keeps the one
// it was loaded with.
void KeepOptions(HWND dialog, OptionsEditor& editor) {
  for (int32_t i = 0; i < OptionCount(editor); ++i) {
    const int id = kFirstOptionControl + i;
    switch (OptionsOf(editor).options[i].kind) {
      case kOptionOnOff: editor.values[i] = IsDlgButtonChecked(dialog, id) == BST_CHECKED; break;
      case kOptionRange: editor.values[i] = GetScrollPos(GetDlgItem(dialog, id), SB_CTL); break;
      case kOptionInteger: {
        BOOL read = FALSE;
        const int value = static_cast<int>(GetDlgItemInt(dialog, id, &read, TRUE));
        // An empty or unreadable number leaves the earlier value in place.
        if (read) editor.values[i] = value;
        break;
      }
      default: {
        const LRESULT selected = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL is negative when nothing is selected, for example after a stored value
        // beyond the end of the list.
        if (selected >= 0) editor.values[i] = selected;
        break;
      }
    }
  }
}

// A scroll bar control does not move its thumb by itself; it reports the action, and the new
// position must be set here.
void ScrollOption(HWND dialog, HWND bar, int code) {
  const int32_t option = GetDlgCtrlID(bar) - kFirstOptionControl;
  // The option number comes from the control id, so a bar outside the option ids is ignored.
  if (option < 0 || option >= kOptionSlots) return;
  int minimum = 0, maximum = 0;
  GetScrollRange(bar, SB_CTL, &minimum, &maximum);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  // The tracking position is fetched in full because WM_HSCROLL itself carries just 16 bits of it.
  info.fMask = SIF_POS | SIF_TRACKPOS;
  GetScrollInfo(bar, SB_CTL, &info);
  int position = info.nPos;
  switch (code) {
    case SB_LINELEFT: position -= 1; break;
    case SB_LINERIGHT: position += 1; break;
    case SB_PAGELEFT: position -= 10; break;
    case SB_PAGERIGHT: position += 10; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: position = info.nTrackPos; break;
    case SB_LEFT: position = minimum; break;
    case SB_RIGHT: position = maximum; break;
    // Other codes, such as SB_ENDSCROLL on release, bring no new position.
    default: return;
  }
  // Line and page steps can overshoot: 95 plus a page of 10 in a range up to 100 ends at 100.
  position = std::clamp(position, minimum, maximum);
  SetScrollPos(bar, SB_CTL, position, TRUE);
  ShowNumber(dialog, option, position);
}

INT_PTR CALLBACK OptionsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* editor = DialogRecord<OptionsEditor>(dialog, message, lParam);
  if (!editor) return FALSE;
  if (message == WM_INITDIALOG) {
    FillOptions(dialog, *editor);
    return TRUE;
  }
  // lParam names the scroll bar control; it is null for a window's own built-in scroll bar.
  if (message == WM_HSCROLL && lParam) {
    ScrollOption(dialog, reinterpret_cast<HWND>(lParam), LOWORD(wParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      // The controls must be read into the record before it is written to the settings. Cancel
      // skips both steps, so the stored options stay as they were.
      KeepOptions(dialog, *editor);
      WriteFormatOptions(editor->format, editor->values);
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- Saving --------------------------------------------------------------------------

int32_t VT_CALL ShowSaveProgress(ProgressInfo* info) {
  auto statusBar = static_cast<HWND>(info->userData);
  if (statusBar) ShowProgress(statusBar, info->row, info->lastRow);
  return 1;
}

// Carries the message box's owner into ConfirmDepth and the answer out, so that SaveWithOptions
// can tell a refusal from a failed write.
struct DepthQuestion {
  HWND owner;
  bool declined;
};

int32_t VT_CALL ConfirmDepth(ProgressInfo* info) {
  auto* question = static_cast<DepthQuestion*>(info->userData);
  // The language file's text is not trusted as a format string.
  std::string text = Text(kReduceDepthText);
  // Puts the image's bit count in place of the first "%d"; a text without one is shown unchanged.
  if (size_t at = text.find("%d"); at != std::string::npos)
    text.replace(at, 2, std::to_string(GetBitCount(info->image)));
  const bool yes = MessageBoxA(question->owner, text.c_str(), Text(kWarningText).c_str(),
                               MB_ICONWARNING | MB_YESNOCANCEL) == IDYES;
  // No, Cancel and closing the box all count as declined.
  question->declined = !yes;
  return yes ? 1 : 0;
}

bool MayReplace(HWND owner, const char* path) {
  // No question is asked when the setting is anything but 1 or when nothing exists at the path.
  if (GetSetting(Setting::kAskToOverwrite) != 1 || !platform::FileExists(path)) return true;
  std::string question = Text(kOverwriteText) + "\n\n" + path;
  return MessageBoxA(owner, question.c_str(), Text(kWarningText).c_str(), MB_ICONWARNING | MB_YESNOCANCEL) == IDYES;
}

}  // namespace

void SaveDialogHook::Attach(OPENFILENAMEA& dialog, const FileTypeList& fileTypes) {
  DialogTemplate child(template_, DS_CONTROL | DS_3DLOOK | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, "", 8);
  child.Add(BS_PUSHBUTTON | WS_TABSTOP, 0, 0, 0, 50, 14, kOptionsButton, kButtonClass, "&Options...");
  // With OFN_ENABLETEMPLATEHANDLE, hInstance holds the template in memory and not a module. That
  // memory belongs to template_, so the hook object must live until the dialog has closed.
  dialog.hInstance = reinterpret_cast<HINSTANCE>(const_cast<DLGTEMPLATE*>(child.Finish()));
  dialog.lpfnHook = SaveDialogHookProc;
  // Only the address is passed on; the file types must outlive the dialog too.
  dialog.lCustData = reinterpret_cast<LPARAM>(&fileTypes);
  dialog.Flags |= OFN_ENABLETEMPLATEHANDLE | OFN_ENABLEHOOK | OFN_EXPLORER;
}

std::optional<SaveDialogAnswer> RunSaveDialog(HWND owner, const char* filter, const SaveDialogRequest& request) {
  char path[kMaxPath] = {};
  // Copies at most one byte less than the buffer holds, so the zeroed last byte still ends a
  // suggestion that was cut off.
  std::strncpy(path, request.suggestion.c_str(), sizeof path - 1);
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter;
  dialog.nFilterIndex = request.filterIndex;
  dialog.lpstrFile = path;
  dialog.nMaxFile = sizeof path;
  dialog.lpstrInitialDir = ".";
  dialog.lpstrDefExt = request.defaultExtension;
  // The system's own overwrite prompt is not among these flags. In SaveAs the question comes
  // later, from SaveWithOptions, once the extension has been added and the final name is known.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | request.extraFlags;
  // Declared outside the condition so that the template survives until GetSaveFileNameA returns.
  SaveDialogHook hook;
  if (request.optionsButton && request.fileTypes) hook.Attach(dialog, *request.fileTypes);
  if (!GetSaveFileNameA(&dialog)) return std::nullopt;
  // The dialog has by now replaced the starting filter index with the one the user chose.
  return SaveDialogAnswer{path, dialog.nFilterIndex};
}

std::optional<SaveChoice> ChooseSaveFile(HWND owner, const SaveDialogRequest& request) {
  std::optional<SaveDialogAnswer> answer = RunSaveDialog(owner, request.fileTypes->filter.c_str(), request);
  if (!answer) return std::nullopt;
  const FormatEntry* format = FormatAtFilterIndex(*request.fileTypes, answer->filterIndex);
  // A filter index without a format ends the same way as a cancelled dialog.
  if (!format) return std::nullopt;
  return SaveChoice{std::move(answer->path), format};
}

bool EditWriterOptions(HWND owner, const FormatEntry* format) {
  // The format's name is required because it becomes the dialog's caption.
  if (!HasOptions(format) || !format->descriptor.name) return false;
  OptionsEditor editor{format, {}};
  ReadStoredOptions(format, editor.values);
  std::vector<DWORD> words;
  BuildOptionsTemplate(words, format);
  // The call is modal, so the template and the editor record on this stack frame stay valid for as
  // long as the dialog uses them.
  const INT_PTR answer =
      DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner,
                              OptionsDialogProc, reinterpret_cast<LPARAM>(&editor));
  return answer == IDOK;
}

void ReadStoredOptions(const FormatEntry* format, intptr_t values[kOptionSlots]) {
  LoadFormatOptions(format, values, SettingsPath());
}

bool SaveWithOptions(const SaveTarget& target, const char* path, const FormatEntry* format, SaveMode mode,
                     uint32_t extraFlags, Overwrite overwrite) {
  if (!target.image || !path || !format || !format->descriptor.name) return false;
  // Asked before anything is prepared or written, so a refusal leaves the existing file untouched
  // and shows no error.
  if (overwrite == Overwrite::kAsk && !MayReplace(target.window, path)) return false;
  SaveRequest request{};
  request.formatName = format->descriptor.name;
  ReadStoredOptions(format, request.options);
  request.progress = ShowSaveProgress;
  request.userData = target.statusBar;
  // SaveFile can reach this through the confirmation callback, so it has to stay alive until that
  // call returns.
  DepthQuestion question{target.window, false};
  const ConfirmPair confirm{ConfirmDepth, &question};
  // Has to come before SaveFile, which is given the request set up here.
  SetupDepthAdaptingSave(&Registries().quantizers, &request, &confirm);
  uint32_t flags = kSaveOptions | kSaveProgress | kSaveOverride | extraFlags;
  if (mode == SaveMode::kCurrentFrame) flags |= kSaveFirstFrame;
  const bool saved = SaveFile(&Registries().formats, target.image, path, &request, flags) != 0;
  // Resets the progress display after a failed save as well as a successful one.
  if (target.statusBar) ShowProgress(target.statusBar, 0, 0);
  // A declined depth question is the user's own choice and gets no message. Otherwise the error
  // number selects the text: error 3 shows text 52004.
  if (!saved && !question.declined)
    MessageBoxA(target.window, Text(kFirstErrorText + static_cast<uint32_t>(request.error)).c_str(), nullptr,
                MB_ICONERROR);
  return saved;
}

bool SaveAs(const SaveTarget& target, const char* sourcePath, const FormatEntry* ownFormat, SaveMode mode) {
  if (!target.image) return false;
  FileTypeList fileTypes;
  if (!BuildFileTypeList(nullptr, fileTypes, kFilterWritable, nullptr)) return false;
  const char* source = sourcePath ? sourcePath : "";
  // The frame number is the index plus one, so index 0 suggests a name ending in _001.
  SaveDialogRequest request{&fileTypes, mode == SaveMode::kCurrentFrame
                                            ? FrameSuggestion(source, FrameIndex(target.image) + 1)
                                            : WithoutExtension(source)};
  request.filterIndex = FilterIndexOf(fileTypes, ownFormat);
  request.optionsButton = true;
  std::optional<SaveChoice> choice = ChooseSaveFile(target.window, request);
  if (!choice) return false;
  // Completed before SaveWithOptions so that the overwrite check looks at the name that will
  // really be written.
  const std::string path = WithFormatExtension(choice->path, choice->format);
  const uint32_t extraFlags = target.image->nextPage ? uint32_t{kSaveFirstPage} : 0u;
  return SaveWithOptions(target, path.c_str(), choice->format, mode, extraFlags);
}

}  // namespace vistrel
