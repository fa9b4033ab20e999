/*
 * Holds the window's dialog layouts as compile-time data. Each array lists one dialog's items as
 * id, kind, text, a rectangle in dialog units and optional style flags. Each template pairs such
 * an array with a resource id, a title and an overall size. The accessors hand out references to
 * these namespace-scope constants, which live for the whole program, and CreateControls turns a
 * template into widgets in item order.
 */
#include "ui/Templates.h"

#include <array>

#include "ui/Resource.h"
#include "ui/TemplateWidgets.h"

namespace tarnwick::ui {
namespace {

using K = ControlKind;

// The picture item's text is the resource path of its bitmap. The OK button is owner-drawn, so its
// widget is expected from a ControlMaker.
constexpr std::array kAboutItems = {
    DialogItem{-1, K::Picture, ":/bitmaps/150.png", 12, 7, 43, 32},
    DialogItem{-1, K::Static, "Quorvex Veltrane Version 1.0 Home Edition", 17, 40, 141, 8},
    DialogItem{-1, K::Static, "Intrusion detection\nfor one desktop", 60, 22, 62, 16},
    DialogItem{IDOK, K::DefaultButton, "OK", 133, 7, 36, 12, kItemOwnerDraw},
};

// Every control starts at x = 63 or further right: the left strip is the skin's.
constexpr std::array kMainItems = {
    DialogItem{IDC_LOWER_FRAME, K::GroupBox, "", 63, 175, 348, 131},
    DialogItem{IDC_BANNER, K::Static, "", 68, 19, 165, 10, kItemOwnerDraw},
    DialogItem{-1, K::GroupBox, "", 67, 15, 167, 16},
    DialogItem{IDC_ANOMALY_FRAME, K::GroupBox, "", 63, 37, 347, 63},
    DialogItem{IDC_SCANNER_FRAME, K::GroupBox, "", 63, 105, 348, 64},
    DialogItem{-1, K::Static, "Anomaly:", 65, 32, 32, 8},
    DialogItem{-1, K::Static, "Scanner Detected:", 65, 99, 63, 10},
    DialogItem{IDC_START, K::Button, "Start", 239, 11, 27, 24, kItemOwnerDraw},
    DialogItem{-1, K::Static, "IDS Alerts:", 65, 170, 34, 8},
    DialogItem{IDC_STOP, K::Button, "Stop", 266, 11, 27, 24, kItemOwnerDraw},
    DialogItem{IDC_SETTINGS, K::Button, "Settings", 292, 11, 27, 24, kItemOwnerDraw},
    DialogItem{IDC_EXIT, K::Button, "Exit", 370, 11, 27, 24, kItemOwnerDraw},
    DialogItem{IDC_INFO, K::Button, "Info", 344, 11, 27, 24, kItemOwnerDraw},
    DialogItem{IDC_APPLY, K::Button, "Apply", 318, 11, 27, 24, kItemOwnerDraw},
};

// The settings page: a borderless child inside the lower frame (348 × 131,
// less the page's insets).
constexpr std::array kSettingItems = {
    DialogItem{-1, K::Static, "1. Select NIC to Tap With IDS Sensor", 10, 6, 200, 8},
    DialogItem{IDC_ADAPTER_LIST, K::ComboBox, "", 10, 17, 322, 80},
    DialogItem{IDC_AUDIO_ALARM, K::CheckBox, "2. Set Audio Alarm On      ", 10, 37, 130, 10},
    DialogItem{IDC_SYSLOG_SUPPORT, K::CheckBox, "3. Set Syslog Support On ", 10, 53, 110, 10},
    DialogItem{IDC_SYSLOG_SERVER_LABEL, K::Static, "Syslog Server IP/Name", 130, 54, 82, 8},
    DialogItem{IDC_SYSLOG_SERVER, K::Edit, "", 214, 52, 80, 12},
    DialogItem{-1, K::Static, "4. Set Anomaly Heavy Traffic Threshold to be:", 10, 71, 190, 8},
    DialogItem{IDC_THRESHOLD, K::Edit, "", 202, 69, 36, 12},
    DialogItem{-1, K::Static, "Packets/Second.", 242, 71, 70, 8},
    DialogItem{IDC_APPLY, K::Button, "Apply", 300, 86, 27, 24, kItemOwnerDraw | kItemHidden},
};

// The alert panels: borderless children, one list each.
constexpr std::array kListTableItems = {
    DialogItem{IDC_ALERT_LIST, K::ListView, "", 4, 3, 335, 118},
};
// The scanner panel reuses IDC_ALERT_LIST, the list table's id. Each panel looks its list up under
// its own parent, so the ids do not clash.
constexpr std::array kScannerItems = {
    DialogItem{IDC_ALERT_LIST, K::ListView, "", 3, 2, 338, 51},
};
// Like every ListView item, its list gets nullptr from CreateControls, leaving the panel to make
// the list itself.
constexpr std::array kHighPPSItems = {
    DialogItem{IDC_HIGH_PPS_LIST, K::ListView, "", 2, 3, 338, 50},
};

// Sizes are in dialog units: the about box is 176 × 57 units, which SetDialogSize turns into a
// fixed pixel size through DluToPixels.
constexpr DialogTemplate kAbout{IDD_ABOUTBOX, kAboutTitle, 176, 57, kAboutItems};
constexpr DialogTemplate kMain{IDD_TARNWICK_DIALOG, kMainTitle, 420, 313, kMainItems};
// The page is 340 × 118 units, inside kMain's 348 × 131 lower frame. Its combo box's 80-unit
// height is the drop-down's and is replaced by the widget's own height. Its Apply item shares
// IDC_APPLY with the main window's and starts hidden.
constexpr DialogTemplate kSetting{IDD_SENSOR_SETTING, "", 340, 118, kSettingItems};
constexpr DialogTemplate kListTable{IDD_LIST_TABLE, nullptr, 347, 128, kListTableItems};
constexpr DialogTemplate kScanner{IDD_SCANNER, nullptr, 349, 60, kScannerItems};
constexpr DialogTemplate kHighPPS{IDD_HIGH_PPS, nullptr, 349, 60, kHighPPSItems};

}  // namespace

// Each accessor returns the same constant object on every call.
const DialogTemplate& AboutTemplate()
{
    return kAbout;
}

const DialogTemplate& MainTemplate()
{
    return kMain;
}

const DialogTemplate& SensorSettingTemplate()
{
    return kSetting;
}

const DialogTemplate& ListTableTemplate()
{
    return kListTable;
}

const DialogTemplate& ScannerTemplate()
{
    return kScanner;
}

const DialogTemplate& HighPPSTemplate()
{
    return kHighPPS;
}

}  // namespace tarnwick::ui
