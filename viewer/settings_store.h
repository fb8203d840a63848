// Inside the settings store: the one record that holds every value, shared by
// settings.cpp (values, groups, sections) and settings_lists.cpp (lists).
#pragma once

#include <algorithm>
#include <array>
#include <string>

#include "core/profile_file.h"
#include "viewer/settings.h"

namespace vistrel {

template <class Item, size_t Capacity>
struct FixedList {
  size_t count = 0;
  std::array<Item, Capacity> items{};

  std::span<const Item> view() const { return {items.data(), count}; }
  void Assign(std::span<const Item> source) {
    count = std::min(source.size(), Capacity);
    std::copy_n(source.begin(), count, items.begin());
  }
};

constexpr size_t kOwnerCount = 2;

struct SettingsRecord {
  std::string folder;
  std::string path;
  FormatRegistry* formats = nullptr;
  int32_t values[static_cast<size_t>(Setting::kCount)] = {};
  char texts[static_cast<size_t>(TextSetting::kCount)][kMaxPath] = {};
  uint8_t font[kFontRecordSize] = {};
  FixedList<ShortcutItem, kShortcutCapacity> shortcuts[kOwnerCount];
  FixedList<int32_t, kToolbarCapacity> toolbars[kOwnerCount];
  // One more than the capacity: room for the mouse-mode field.
  FixedList<int32_t, kStatusFieldCapacity + 1> statusFields[kOwnerCount];
  FixedList<ZoomStep, kZoomStepCapacity> zoomSteps;
  FixedList<MouseMode, kMouseModeCapacity> mouseModes;
  ImagePtr patterns[kOwnerCount];
};

SettingsRecord& Store();

inline size_t IndexOf(SettingsOwner owner) { return owner == SettingsOwner::kViewer ? 0 : 1; }

// Builds the list from its section: the defaults when the count key is
// absent or the items cannot be read, nothing for a count of 0.
void ReadList(const ProfileFile& file, SettingsList list);
void WriteList(ProfileFile& file, SettingsList list);

}  // namespace vistrel
