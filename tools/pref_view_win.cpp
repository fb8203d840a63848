// The "View" page: how pictures are shown, the bars, and the zoom steps.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/preference_page_win.h"
#include "tools/preference_pages_win.h"

namespace vistrel {

namespace {

constexpr CheckBinding kChecks[] = {
    {1010, Setting::kDisplayWhileLoading}, {1006, Setting::kCenterImage}, {1007, Setting::kFitOnlyBigImages},
    {1008, Setting::kShowTransparency},    {1128, Setting::kAntiAliasing}, {1093, Setting::kToolbar},
    {1012, Setting::kStatusBar},
};
constexpr int kStepList = 1156;
constexpr int kPercentEdit = 1155;
constexpr int kAdd = 1095;
constexpr int kRemove = 1084;
constexpr int kResetAll = 1090;

// Steps compare by cross-multiplication, so 1/2 equals 50/100.
int64_t Compare(const ZoomStep& a, const ZoomStep& b) {
  return int64_t{a.numerator} * b.denominator - int64_t{b.numerator} * a.denominator;
}

struct ViewPage : PageBase {
  std::vector<ZoomStep> steps;

  void Show(HWND page, int selected) {
    HWND list = GetDlgItem(page, kStepList);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (const ZoomStep& step : steps) {
      char text[32];
      std::snprintf(text, sizeof text, "%d%%",
                    step.denominator ? static_cast<int>(int64_t{step.numerator} * 100 / step.denominator) : 0);
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  }

  void Take(std::span<const ZoomStep> source) {
    steps.clear();
    for (const ZoomStep& step : source)
      if (step.numerator > 0 && step.denominator > 0) steps.push_back(step);
    std::stable_sort(steps.begin(), steps.end(), [](const ZoomStep& a, const ZoomStep& b) { return Compare(a, b) < 0; });
  }

  // False when the step is not positive or an equal one exists.
  bool Insert(ZoomStep step) {
    if (step.numerator <= 0 || step.denominator <= 0 || steps.size() >= kZoomStepCapacity) return false;
    if (std::any_of(steps.begin(), steps.end(), [&](const ZoomStep& each) { return Compare(each, step) == 0; }))
      return false;
    const auto larger =
        std::find_if(steps.begin(), steps.end(), [&](const ZoomStep& each) { return Compare(each, step) > 0; });
    steps.insert(larger, step);
    return true;
  }

  void Fill(HWND page) {
    FillChecks(page, kChecks);
    Take(ZoomSteps());
    Show(page, -1);
  }

  bool Command(HWND page, int id, int code) {
    if (code != BN_CLICKED) return false;
    HWND list = GetDlgItem(page, kStepList);
    switch (id) {
      case kAdd: {
        const int32_t percent = EditNumber(page, kPercentEdit, 0);
        if (!Insert({percent, 100})) return false;
        const auto at = std::find_if(steps.begin(), steps.end(), [&](const ZoomStep& each) {
          return Compare(each, ZoomStep{percent, 100}) == 0;
        });
        Show(page, static_cast<int>(at - steps.begin()));
        return true;
      }
      case kRemove: {
        const auto selected = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
        if (selected < 0 || selected >= static_cast<int>(steps.size())) return false;
        steps.erase(steps.begin() + selected);
        Show(page, std::min(selected, static_cast<int>(steps.size()) - 1));
        return true;
      }
      case kResetAll:
        Take(DefaultZoomSteps());
        Show(page, -1);
        return true;
      default:
        return id != kStepList;
    }
  }

  void Apply(HWND page) {
    StoreChecks(page, kChecks);
    Insert({100, 100});
    SetZoomSteps(steps);
    RewriteGroups({SettingsGroup::kZoom, SettingsGroup::kDisplay});
    RefreshOwnerViewer(owner, true);
    Show(page, static_cast<int>(SendDlgItemMessageA(page, kStepList, LB_GETCURSEL, 0, 0)));
  }
};

}  // namespace

INT_PTR CALLBACK ViewPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return PreferencePageProc<ViewPage>(page, message, wParam, lParam);
}

}  // namespace vistrel
