/*
 * Keeps a viewer's directory list up to date from a background thread and carries out the commands
 * that walk, copy, move or delete its files. The thread and the viewer take turns: WatchMain waits
 * for MSG_DIRRESCAN, then for an event or a directory change, and posts the result as
 * MSG_DIRLISTED; AdoptFileList takes it over and sends the next MSG_DIRRESCAN. A finished list
 * belongs to the message until it is adopted or dropped. ViewerState is touched only by the
 * viewer's functions, while the thread learns the current path through DirectoryWatch.
 */
#include "viewer/file_list_win.h"

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "controls/controls.h"
#include "core/core_module_win.h"
#include "core/texts.h"
#include "viewer/commands.h"
#include "viewer/dialog_record_win.h"
#include "viewer/language_win.h"
#include "viewer/settings.h"
#include "viewer/status_fields.h"
#include "viewer/viewer_window_win.h"

namespace vistrel {

// One per viewer. The events and the flag are the viewer's way in; the
// change notification, the listed directory and the list under
// construction are the thread's alone.
struct DirectoryWatch {
  HWND viewer = nullptr;
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  HANDLE work = nullptr;  // auto-reset: look at the current directory
  HANDLE quit = nullptr;  // auto-reset: end
  // The quit event as a flag the listing loop reads for every entry
  // without a call into the system.
  std::atomic<bool> quitting{false};
  // The viewer's current path, published before each work event.
  std::atomic<std::shared_ptr<const std::string>> path;

  // Null while no directory is watched. WatchMain closes it, as the destructor leaves it alone.
  HANDLE change = nullptr;
  // Empty until the first listing. DirectoryOfPath does not return an empty text, so the first
  // work event cannot be taken for an unchanged directory.
  std::string listedDirectory;

  ~DirectoryWatch() {
    for (HANDLE handle : {thread, work, quit})
      if (handle) CloseHandle(handle);
  }
};

void DirectoryWatchDeleter::operator()(DirectoryWatch* watch) const { std::unique_ptr<DirectoryWatch> owned(watch); }

namespace {

constexpr DWORD kWatchTimeout = 10000;
constexpr DWORD kWatchedChanges = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_FILE_NAME;
constexpr char kProductName[] = "Vistrel";

int SystemNameOrder(const char* a, const char* b) { return lstrcmpiA(a, b); }

// The order of lstrcmpiA: the user's locale, case ignored.
std::string SystemNameKey(const char* name) {
  char key[kMaxPath * 8];
  const int length = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, name, -1, key, sizeof key);
  // The key is binary, so its length is passed along explicitly. If no key can be made, the name
  // itself serves as one.
  return length > 0 ? std::string(key, static_cast<size_t>(length)) : std::string(name);
}

uint64_t Ticks(const FILETIME& time) { return uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime; }

FileEntry EntryOf(const WIN32_FIND_DATAA& data) {
  FileEntry entry{};
  entry.attributes = data.dwFileAttributes;
  entry.creationTime = Ticks(data.ftCreationTime);
  entry.lastAccessTime = Ticks(data.ftLastAccessTime);
  entry.lastWriteTime = Ticks(data.ftLastWriteTime);
  entry.sizeHigh = data.nFileSizeHigh;
  entry.sizeLow = data.nFileSizeLow;
  // The copies below take whole arrays, so the sizes must agree with the system's structure; a
  // different kMaxPath would stop the build here.
  static_assert(sizeof entry.name == sizeof data.cFileName && sizeof entry.alternateName == sizeof data.cAlternateFileName);
  std::memcpy(entry.name, data.cFileName, sizeof entry.name);
  std::memcpy(entry.alternateName, data.cAlternateFileName, sizeof entry.alternateName);
  entry.name[sizeof entry.name - 1] = 0;
  entry.alternateName[sizeof entry.alternateName - 1] = 0;
  return entry;
}

// None when the directory cannot be read or the listing was stopped.
std::unique_ptr<FileList> ListFiles(const DirectoryWatch& watch, const ReadableExtensions& filter) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(ListingPattern(watch.listedDirectory).c_str(), &data);
  auto list = std::make_unique<FileList>();
  list->directory = watch.listedDirectory;
  if (find == INVALID_HANDLE_VALUE) {
    // A directory in which nothing matches gives an empty list; other errors give none.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
  } else {
    do {
      // Read for each entry, so that a large or slow directory does not hold up StopWatch. No
      // other data depends on the flag, so relaxed order is enough.
      if (watch.quitting.load(std::memory_order_relaxed)) {
        FindClose(find);
        return nullptr;
      }
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && filter.Accepts(data.cFileName))
        AppendEntry(*list, EntryOf(data));
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }
  SortFileList(*list, GetSetting(Setting::kSortFileListMethod), GetSetting(Setting::kSortFileListReverse) != 0,
               SystemNameKey);
  return list;
}

// WatchMain posts a message for kListed and for kNothing alike, the latter with a null list; kEnd
// stops the thread.
enum class Wake { kListed, kNothing, kEnd };

// Step 3 of the thread: waits for work, a change or the end.
Wake WaitForWork(DirectoryWatch& watch, const ReadableExtensions& filter, std::unique_ptr<FileList>& listed) {
  for (;;) {
    const HANDLE handles[] = {watch.work, watch.quit, watch.change};
    // The change handle stands last so that it can be left out by count while there is none.
    const DWORD count = watch.change ? 3 : 2;
    const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, kWatchTimeout);
    if (woken == WAIT_TIMEOUT) continue;
    if (woken == WAIT_OBJECT_0) {
      const std::shared_ptr<const std::string> path = watch.path.load();
      const std::string directory = DirectoryOfPath(path ? *path : std::string());
      // Another file of the same directory was opened, so the list still holds. The null list
      // posted for this keeps the exchange of messages going.
      if (lstrcmpiA(directory.c_str(), watch.listedDirectory.c_str()) == 0) return Wake::kNothing;
      if (watch.change) FindCloseChangeNotification(watch.change);
      // The watch begins before the directory is read. A file added during the listing then
      // signals the handle and leads to another listing instead of being missed.
      watch.change = FindFirstChangeNotificationA(directory.c_str(), FALSE, kWatchedChanges);
      if (watch.change == INVALID_HANDLE_VALUE) {
        // WatchMain closes a handle that is not null, and the invalid value must not reach it.
        watch.change = nullptr;
        return Wake::kEnd;
      }
      watch.listedDirectory = directory;
    } else if (woken == WAIT_OBJECT_0 + 2) {
      // Rearms the notification before the new listing, so that changes made while it runs are
      // reported too.
      if (!FindNextChangeNotification(watch.change)) return Wake::kEnd;
    } else {
      return Wake::kEnd;  // the quit event, or a failed wait
    }
    listed = ListFiles(watch, filter);
    // A listing that was stopped returns null like an unreadable directory; the flag tells the two
    // apart.
    return watch.quitting.load() ? Wake::kEnd : Wake::kListed;
  }
}

DWORD WINAPI WatchMain(void* parameter) {
  DirectoryWatch& watch = *static_cast<DirectoryWatch*>(parameter);
  const ReadableExtensions filter(&Registries().formats);
  MSG message;
  // A thread has no message queue until it first asks for messages, and posting to it fails before
  // that. The queue must therefore exist before the viewer is told to answer.
  PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the queue the viewer posts to
  PostMessageA(watch.viewer, MSG_DIRRESCAN, 0, 0);
  while (!watch.quitting.load()) {
    if (GetMessageA(&message, nullptr, MSG_DIRRESCAN, MSG_DIRQUIT) <= 0 || message.message == MSG_DIRQUIT) break;
    if (message.message != MSG_DIRRESCAN) continue;
    std::unique_ptr<FileList> listed;
    if (WaitForWork(watch, filter, listed) == Wake::kEnd) break;
    if (!PostMessageA(watch.viewer, MSG_DIRLISTED, 0, reinterpret_cast<LPARAM>(listed.get()))) break;
    // Ownership passes only after a successful post. If posting fails, the loop ends and `listed`
    // frees the list.
    listed.release();  // the viewer's now
  }
  if (watch.change) FindCloseChangeNotification(watch.change);
  watch.change = nullptr;
  return 0;
}

void PublishPath(DirectoryWatch& watch, const char* path) {
  watch.path.store(std::make_shared<const std::string>(path));
}

// Lists handed over but not adopted are freed with their messages.
void DropListings(HWND viewer) {
  MSG pending;
  while (PeekMessageA(&pending, viewer, MSG_DIRLISTED, MSG_DIRQUIT, PM_REMOVE))
    if (pending.message == MSG_DIRLISTED) std::unique_ptr<FileList> dropped(reinterpret_cast<FileList*>(pending.lParam));
}

std::string FileNameOnDisk(const char* path) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path, &data);
  if (find == INVALID_HANDLE_VALUE) return {};
  FindClose(find);
  return data.cFileName;
}

// Where the current file is in the list, by its name as stored.
std::optional<size_t> FindCurrentFile(const ViewerState& state) {
  if (!state.path[0]) return std::nullopt;
  const std::string name = FileNameOnDisk(state.path);
  return name.empty() ? std::nullopt : FindEntry(state.files, name, SystemNameOrder);
}

std::string EntryPath(const ViewerState& state, size_t index) {
  return WithFileName(state.path, state.files.entries[index].name);
}

// The hooks hold a reference to `state`, so they must not outlive it. With kNotNotifyLoopDir set,
// a walk wraps without a question; otherwise No and Cancel both end it.
WalkHooks ViewerWalkHooks(ViewerState& state) {
  return {[&state](uint32_t question) {
            if (GetSetting(Setting::kNotNotifyLoopDir)) return true;
            const std::string text = Text(question);
            return Prompt(state.window, text.c_str(), kProductName, MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES;
          },
          [&state](size_t index) {
            LoadRequest request{};
            return LoadFile(&Registries().formats, EntryPath(state, index).c_str(), &request,
                            kLoadIdentifyOnly | kLoadExtensionFirst) != nullptr;
          }};
}

bool ShowsDirectoryIndex() {
  const std::span<const int32_t> fields = StatusFields(SettingsOwner::kViewer);
  return std::find(fields.begin(), fields.end(), kFieldDirectoryIndex) != fields.end();
}

// After an open: the status bar showed the position in the list as it was.
void LocateCurrentFile(ViewerState& state) {
  const std::optional<size_t> shown = state.currentEntry;
  state.currentEntry = FindCurrentFile(state);
  // The refresh is skipped when the position is unchanged or the status bar does not show it.
  if (state.currentEntry != shown && ShowsDirectoryIndex()) RefreshStatusBar(state);
}

void OpenEntry(ViewerState& state, std::optional<size_t> index) {
  if (!index) return;
  const std::string path = EntryPath(state, *index);
  // A path that does not fit into kMaxPath characters is not opened, and the current file stays.
  if (path.size() < kMaxPath) OpenFile(state, path.c_str(), false);
}

// ---- Copy and move ----------------------------------------------------------------------

struct DestinationDialog {
  bool move;
  std::string directory;  // in: the current one; out: the chosen one
};

INT_PTR CALLBACK DestinationProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* record = DialogRecord<DestinationDialog>(dialog, message, lParam);
  switch (message) {
    case WM_INITDIALOG:
      LocalizeWindow(dialog, 0);
      SetWindowTextA(dialog, Text(record->move ? 50057 : 50056).c_str());
      SetDlgItemTextA(dialog, kDestinationEdit, record->directory.c_str());
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kDestinationBrowseButton:
          PickFolderInto(GetDlgItem(dialog, kDestinationEdit), Text(50055).c_str());
          return TRUE;
        case IDOK: {
          char directory[kMaxPath] = {};
          GetDlgItemTextA(dialog, kDestinationEdit, directory, sizeof directory);
          record->directory = directory;
          EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// The shell's own copy, move or delete of one file; it asks its own questions.
bool RunShellOperation(HWND owner, UINT operation, const std::string& from, const std::string& to, FILEOP_FLAGS flags) {
  // The shell takes lists of names, each closed by a zero and the whole by one more. One zero is
  // added here and c_str() supplies the other.
  const std::string source = from + '\0';  // both lists end with two zeros
  const std::string target = to + '\0';
  SHFILEOPSTRUCTA request{};
  request.hwnd = owner;
  request.wFunc = operation;
  request.pFrom = source.c_str();
  request.pTo = operation == FO_DELETE ? nullptr : target.c_str();
  request.fFlags = flags;
  // The shell can return 0 although the user cancelled, so the abort flag has to be checked as
  // well.
  return SHFileOperationA(&request) == 0 && !request.fAnyOperationsAborted;
}

bool CopyOrMove(ViewerState& state, bool move) {
  if (!state.path[0]) return false;
  DestinationDialog record{move, DirectoryOfPath(state.path)};
  if (DialogBoxParamA(CoreModule(), MAKEINTRESOURCEA(kFileOperationDialog), state.window, DestinationProc,
                      reinterpret_cast<LPARAM>(&record)) != IDOK)
    return false;
  // An emptied field names no directory: nothing to do.
  std::string destination = record.directory;
  if (destination.empty()) return false;
  if (destination.back() != '\\') destination += '\\';
  const char* slash = std::strrchr(state.path, '\\');
  // Directory and file name are joined into a full target: "C:\pics\a.bmp" sent to "D:\new"
  // becomes "D:\new\a.bmp".
  destination += slash ? slash + 1 : state.path;
  // Checked before the shell is called, because after a move the target is copied into state.path
  // together with its terminating zero.
  if (destination.size() >= kMaxPath) return false;
  if (!RunShellOperation(state.window, move ? FO_MOVE : FO_COPY, state.path, destination, FOF_SILENT)) return false;
  if (move) {
    std::memcpy(state.path, destination.c_str(), destination.size() + 1);
    SetCaption(state);
  }
  return true;
}

bool Delete(ViewerState& state, bool directly) {
  const std::optional<size_t> current = FindCurrentFile(state);
  if (!current) return false;
  // The successor is determined and its path built while the list still contains the file.
  // Afterwards the index could refer to a different list.
  const std::optional<size_t> after = EntryAfterDeletion(state.files, *current);
  const std::string next = after ? EntryPath(state, *after) : std::string();
  FILEOP_FLAGS flags = FOF_SILENT;
  // FOF_ALLOWUNDO sends the file to the recycle bin; without it the deletion is final. A direct
  // delete ignores the setting.
  if (!directly && GetSetting(Setting::kDeleteToRecycleBin)) flags |= FOF_ALLOWUNDO;
  if (!RunShellOperation(state.window, FO_DELETE, state.path, {}, flags)) return false;
  OpenFile(state, next.size() < kMaxPath ? next.c_str() : "", false);
  return true;
}

}  // namespace

// ---- The thread from the viewer's side --------------------------------------------------------

void StartWatch(ViewerState& state) {
  LocateCurrentFile(state);
  if (!state.path[0]) return;
  if (state.watch) {
    // The path is published before the event is set, so the thread woken by it finds the new path
    // and not the previous one.
    PublishPath(*state.watch, state.path);
    SetEvent(state.watch->work);
    return;
  }
  std::unique_ptr<DirectoryWatch, DirectoryWatchDeleter> watch(std::make_unique<DirectoryWatch>().release());
  watch->viewer = state.window;
  watch->work = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  watch->quit = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!watch->work || !watch->quit) return;
  PublishPath(*watch, state.path);
  watch->thread = CreateThread(nullptr, 0, WatchMain, watch.get(), 0, &watch->threadId);
  // The viewer gets the watch only once its thread runs, so a watch in `state` has a valid thread
  // handle. On the failures above, the local pointer closes whatever was created.
  if (watch->thread) state.watch = std::move(watch);
}

void StopWatch(ViewerState& state) {
  DropListings(state.window);
  if (DirectoryWatch* watch = state.watch.get()) {
    if (WaitForSingleObject(watch->thread, 0) == WAIT_TIMEOUT) {
      // The thread may be reading a directory, waiting for its events or waiting for a message,
      // and each place needs its own signal: the flag, the quit event and MSG_DIRQUIT. The flag is
      // set first, so that a thread woken by either of the others already sees it.
      watch->quitting.store(true);
      SetEvent(watch->quit);
      PostThreadMessageA(watch->threadId, MSG_DIRQUIT, 0, 0);
      if (WaitForSingleObject(watch->thread, kWatchTimeout) == WAIT_TIMEOUT) TerminateThread(watch->thread, 0);
    }
    // Whatever it handed over while it ended.
    DropListings(state.window);
  }
  state.watch.reset();
  state.files = FileList();
  state.currentEntry.reset();
}

void AnswerRescan(ViewerState& state) {
  if (!state.watch) return;
  PublishPath(*state.watch, state.path);
  // The message lets the thread leave GetMessageA, and the event then ends the wait that follows.
  // The event stays set until a wait takes it, so it is not lost if the thread is not waiting yet.
  PostThreadMessageA(state.watch->threadId, MSG_DIRRESCAN, 0, 0);
  SetEvent(state.watch->work);
}

void AdoptFileList(ViewerState& state, LPARAM list) {
  // Takes ownership of the list in the message. A null list means there is nothing new, and the
  // viewer keeps the one it has.
  if (std::unique_ptr<FileList> adopted{reinterpret_cast<FileList*>(list)}) {
    state.files = std::move(*adopted);
    state.currentEntry = FindCurrentFile(state);
    if (ShowsDirectoryIndex()) RefreshStatusBar(state);
  }
  // Needed after a null list too: without it the thread would stay in GetMessageA and later
  // changes would go unnoticed. As the thread lists once per message, lists do not pile up in the
  // viewer's queue.
  if (state.watch) PostThreadMessageA(state.watch->threadId, MSG_DIRRESCAN, 0, 0);
}

std::optional<ListPosition> CurrentIndex(const ViewerState& state) {
  if (!state.path[0] || state.files.entries.empty()) return std::nullopt;
  return PositionInList(state.files, state.currentEntry);
}

// ---- Commands ---------------------------------------------------------------------------------

int32_t FileListCommand(ViewerState& state, int32_t command, const char*) {
  switch (command) {
    case kFileNext:
    case kFilePrevious:
      if (state.path[0])
        OpenEntry(state, WalkToNeighbour(state.files, FindCurrentFile(state), command == kFilePrevious,
                                         ViewerWalkHooks(state)));
      return 0;  // an open refreshes at its completion
    case kFileFirst:
    case kFileLast:
      if (state.path[0])
        OpenEntry(state, WalkFromEnd(state.files, FindCurrentFile(state), command == kFileLast, ViewerWalkHooks(state)));
      return 0;
    case kFileCopy:
    case kFileMove:
      return CopyOrMove(state, command == kFileMove) ? 1 : 0;
    default:
      // Whatever is not handled above deletes the current file, so callers must pass no commands
      // other than these and the two delete commands.
      Delete(state, command == kFileDeleteDirectly);
      return 0;
  }
}

}  // namespace vistrel
