// The viewer's preferences: one modal property sheet of up to fourteen
// pages, each editing a group of settings. Windows only.
#pragma once

#include <windows.h>

#include <vector>

namespace vistrel {

// With a page's dialog id the sheet holds only that page (when its condition
// allows it); with 0 every page whose condition allows it. Non-zero when the
// sheet ran; 0 when no page could be made.
int ShowPreferences(HWND owner, int pageId);

// The thumbnail browser's own sheet of eight pages on `browser`; non-zero
// when it ran.
int ShowBrowserPreferences(HWND browser);

// What leaves pages out of the sheet.
struct PreferencesHost {
  bool insideLister;      // the owner's viewer sits in a "TLister" window
  bool insideMainWindow;  // the owner's viewer sits in our main window
  bool ownLauncher;       // the process runs the product's launcher
};
// Every condition open for an owner that is not one of our viewers or main windows.
PreferencesHost HostOf(HWND owner);
// The dialog ids of the pages the sheet makes in that host, in order;
// `pageId` 0 for all of them.
std::vector<int> PreferencePages(const PreferencesHost& host, int pageId);

}  // namespace vistrel
