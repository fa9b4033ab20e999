// Numbered resources of the window: dialog templates, bitmaps, the icon, the
// menu and its commands, the string, and the control ids the dialogs share.
#pragma once

#include <QString>

namespace tarnwick::ui {

// Dialog templates.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_TARNWICK_DIALOG = 102;
inline constexpr int IDD_SENSOR_SETTING = 131;
inline constexpr int IDD_LIST_TABLE = 140;
inline constexpr int IDD_SCANNER = 144;
inline constexpr int IDD_HIGH_PPS = 145;

// Icon, menu, string.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDR_TRAY_MENU = 134;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr const char* kAboutBoxString = "&About Tarnwick...";

// Bitmaps.
inline constexpr int IDB_SORT_UP = 148;
inline constexpr int IDB_SORT_DOWN = 149;
inline constexpr int IDB_LOGO = 150;
inline constexpr int IDB_START = 152;
inline constexpr int IDB_STOP = 153;
inline constexpr int IDB_SETTINGS = 154;
inline constexpr int IDB_INFO = 158;
inline constexpr int IDB_EXIT = 159;
inline constexpr int IDB_SKIN = 161;
inline constexpr int IDB_APPLY = 167;

// Controls.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_INFO = 1004;
inline constexpr int IDC_LOWER_FRAME = 1006;
inline constexpr int IDC_START = 1007;
inline constexpr int IDC_STOP = 1008;
inline constexpr int IDC_SETTINGS = 1009;
inline constexpr int IDC_APPLY = 1010;
inline constexpr int IDC_BANNER = 1013;
inline constexpr int IDC_EXIT = 1019;
inline constexpr int IDC_ANOMALY_FRAME = 1026;
inline constexpr int IDC_SCANNER_FRAME = 1027;
// The alert panels' lists.
inline constexpr int IDC_ALERT_LIST = 1011;
inline constexpr int IDC_HIGH_PPS_LIST = 1028;
// Settings page (1008 and 1010 there are the adapter list and its hidden Apply).
inline constexpr int IDC_ADAPTER_LIST = 1008;
inline constexpr int IDC_AUDIO_ALARM = 1014;
inline constexpr int IDC_SYSLOG_SUPPORT = 1015;
inline constexpr int IDC_SYSLOG_SERVER = 1016;
inline constexpr int IDC_SYSLOG_SERVER_LABEL = 1017;
inline constexpr int IDC_THRESHOLD = 1030;

// Menu commands.
inline constexpr int ID_SKIN_SELECT = 32771;
inline constexpr int ID_STATUS_EXIT = 32775;
inline constexpr int ID_STATUS_STATUS = 32776;
inline constexpr int ID_STATUS_ABOUT = 32777;
inline constexpr int ID_LISTTABLE_CLEARLINE = 32778;
inline constexpr int ID_LISTTABLE_CLEARALL = 32779;
// The window menu's own items.
inline constexpr int IDM_ABOUTBOX = 16;
inline constexpr int IDM_ANALYSE_FILE = 32;
inline constexpr int IDM_WHOLE_FRAMES = 48;
inline constexpr int IDM_SENSOR_STATUS = 80;
inline constexpr int IDM_NOTIFY_ALERTS = 112;
inline constexpr int IDM_EXTENDED_DETECTION = 128;

// The Qt resource path of bitmap nId and of icon nId.
inline QString BitmapPath(int nId)
{
    return QStringLiteral(":/bitmaps/%1.png").arg(nId);
}
inline QString IconPath(int nId)
{
    return QStringLiteral(":/icons/%1.png").arg(nId);
}

}  // namespace tarnwick::ui
