/*
 * Turns the stored colour and font settings into GDI brushes and fonts and owns them in one
 * function-local record. The settings must hold their final values before the build step reads
 * them. The getters lend out raw handles, which are null until built and go stale once a rebuild
 * or a free replaces them. The full-screen brush has its own create and free calls, and the
 * general rebuild leaves it alone.
 */
#include "viewer/settings_win.h"

#include <cstring>
#include <memory>
#include <type_traits>

namespace vistrel {

namespace {

struct GdiDeleter {
  void operator()(void* object) const { DeleteObject(static_cast<HGDIOBJ>(object)); }
};
template <class Handle>
using GdiPtr = std::unique_ptr<std::remove_pointer_t<Handle>, GdiDeleter>;

struct SettingsResources {
  GdiPtr<HBRUSH> background;
  GdiPtr<HBRUSH> transparency[2];
  GdiPtr<HBRUSH> fullScreen;
  GdiPtr<HFONT> language;
  GdiPtr<HFONT> statusBar;
};

SettingsResources& Resources() {
  static SettingsResources resources;
  return resources;
}

// The value goes to GDI unchanged, so its low byte is red: 255 gives pure red.
GdiPtr<HBRUSH> SolidBrush(int32_t color) { return GdiPtr<HBRUSH>(CreateSolidBrush(static_cast<COLORREF>(color))); }

GdiPtr<HBRUSH> TransparencyBrushFor(Setting method, Setting color) {
  if (GetSetting(method) != kTransparencyColor) return nullptr;
  return SolidBrush(GetSetting(color));
}

GdiPtr<HFONT> StatusFontOfSystem() {
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
  return GdiPtr<HFONT>(CreateFontIndirectA(&metrics.lfStatusFont));
}

}  // namespace

void CreateSettingsResources() {
  SettingsResources& resources = Resources();
  resources.background = SolidBrush(GetSetting(Setting::kUseSystemColors) == 1
                                        ? static_cast<int32_t>(GetSysColor(COLOR_WINDOW))
                                        : GetSetting(Setting::kBackColor));
  resources.transparency[0] = TransparencyBrushFor(Setting::kTransBackMethod, Setting::kTransBackColor);
  resources.transparency[1] = TransparencyBrushFor(Setting::kBrowserTransBackMethod, Setting::kBrowserTransBackColor);
  static_assert(sizeof(LOGFONTA) == kFontRecordSize);
  LOGFONTA font;
  // A byte copy, because the record is plain bytes with no alignment promised for LOGFONTA; the
  // size assertion keeps the two layouts equally long.
  std::memcpy(&font, LanguageFontRecord().data(), sizeof font);
  resources.language.reset(CreateFontIndirectA(&font));
  resources.statusBar = StatusFontOfSystem();
}

// Assigning an empty record deletes every handle still held, the full-screen brush included.
void FreeSettingsResources() { Resources() = SettingsResources(); }

HBRUSH ViewerBackgroundBrush() { return Resources().background.get(); }

HBRUSH TransparencyBrush(SettingsOwner owner) {
  return Resources().transparency[owner == SettingsOwner::kViewer ? 0 : 1].get();
}

HFONT LanguageFont() { return Resources().language.get(); }

HFONT StatusBarFont() { return Resources().statusBar.get(); }

void CreateFullScreenBrush() { Resources().fullScreen = SolidBrush(GetSetting(Setting::kFullScreenBackColor)); }

void FreeFullScreenBrush() { Resources().fullScreen.reset(); }

HBRUSH FullScreenBrush() { return Resources().fullScreen.get(); }

}  // namespace vistrel
