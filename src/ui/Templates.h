// The dialog templates of the window, its about box, its settings page and
// its three alert panels, kept as data, and the texts the window shows.
#pragma once

#include "ui/DialogTemplate.h"

namespace tarnwick::ui {

const DialogTemplate& AboutTemplate();        // 100
const DialogTemplate& MainTemplate();         // 102
const DialogTemplate& SensorSettingTemplate();  // 131
const DialogTemplate& ListTableTemplate();      // 140
const DialogTemplate& ScannerTemplate();        // 144
const DialogTemplate& HighPPSTemplate();        // 145

inline constexpr const char* kMainTitle = "Quorvex Veltrane V1.0";
inline constexpr const char* kAboutTitle = "About Veltrane V1.0 Home Edition";
inline constexpr const char* kProductLine = "Quorvex Veltrane V1.0 Home Edition";
inline constexpr const char* kBannerNotice =
    "  -  watching the chosen adapters for signature alerts, floods and scanners";
inline constexpr const char* kTrayTip = "Veltrane Home V1.0";

}  // namespace tarnwick::ui
