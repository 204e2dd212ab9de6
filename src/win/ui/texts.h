// Every fixed user text of the windowed sender, as (Simplified Chinese, English) pairs to pass to
// localized(). The English-only texts (session details, "Disconnected", discovery errors) are not
// here: they are shown as they come.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/ui/language.h"

namespace zelvane::texts {

// ---- main window controls (first texts at creation) ----
inline constexpr TextPair kChooseLanguage{"选择语言", "Choose language"};                       // 105
inline constexpr TextPair kSettings{"设置", "Settings"};                                        // 106, tray menu
inline constexpr TextPair kConnectSelected{"连接未连接设备", "Connect selected devices"};        // 101
inline constexpr TextPair kDisconnectSelected{"断开所选设备", "Disconnect selected devices"};    // 113
inline constexpr TextPair kApplyToDevice{"应用到此设备（重连）", "Apply to this device (reconnect)"};  // 114
inline constexpr TextPair kMirrorScreen{"镜像屏幕", "Mirror screen"};                           // 102
inline constexpr TextPair kExtendedScreen{"扩展屏幕", "Extended screen"};                       // 103
inline constexpr TextPair kManualConnection{"手动连接 / 配对", "Manual connection / pairing"};  // 107
inline constexpr TextPair kConnectionHelp{"查看连接帮助", "Connection help"};                   // 108
inline constexpr TextPair kClearSelection{"取消选择", "Clear selection"};                       // 112
inline constexpr TextPair kRefreshDevices{"刷新设备", "Refresh devices"};                       // 110
inline constexpr TextPair kNeedMobileApp{"移动端还没安装？查看官网下载入口",
                                         "Need the mobile app? View downloads"};                  // 109
inline constexpr TextPair kNoDeviceSelected{"未选择设备，请点击设备卡片",
                                            "No device selected. Click a device."};               // 111

// ---- combo box items ----
// The main window's first language item is capitalised, the settings window's is not.
inline constexpr TextPair kFollowSystemMain{"跟随系统", "Follow System"};       // 115
inline constexpr TextPair kFollowSystemSettings{"跟随系统", "Follow system"};   // 204
// Items 1 to 3 of both language boxes read the same in every language.
inline constexpr std::array<std::string_view, 3> kLanguageNames{"简体中文", "English", "繁體中文"};
inline constexpr TextPair kQualitySmooth{"流畅", "Smooth"};
inline constexpr TextPair kQualityBalancedRecommended{"均衡（推荐）", "Balanced (recommended)"};
inline constexpr TextPair kQualitySharp{"清晰", "Sharp"};

// ---- status line ----
inline constexpr TextPair kDiscoveryUnavailable{"设备发现暂不可用，可使用手动地址连接。",
                                                "Discovery unavailable. You can connect using a local IP address."};
inline constexpr TextPair kDeviceOffline{"所选设备已离线，请刷新后重试。",
                                         "A selected device is offline. Refresh and retry."};
inline constexpr TextPair kRefreshingDevices{"正在刷新设备，现有投屏继续运行。",
                                             "Refreshing devices. Existing sessions keep streaming."};

// ---- main window painting ----
inline constexpr TextPair kConnectYourDevices{"连接你的设备", "Connect your devices"};
inline constexpr TextPair kOpenOnMobile{"在移动设备上打开泽韵台", "Open Zelvane on your mobile device"};
inline constexpr TextPair kLookingForDevices{"正在寻找你的设备", "Looking for your devices"};
inline constexpr TextPair kJoinSameNetwork{"连接同一个局域网，或在设置中使用手动地址。",
                                           "Join the same network, or enter an address in Settings."};
inline constexpr TextPair kDeviceSettings{"设备设置", "Device settings"};
inline constexpr TextPair kOnlyThisDevice{"仅应用于此设备", "Only applies to this device"};
inline constexpr TextPair kClickDeviceName{"点击设备名称查看独立设置", "Click a device name to configure it"};
inline constexpr TextPair kDisplayMode{"显示模式", "Display mode"};
inline constexpr TextPair kPictureQuality{"画面质量", "Picture quality"};
inline constexpr TextPair kFreeWindowsCompanion{"Windows 配套端免费", "Free Windows companion"};

// ---- device cards ----
inline constexpr TextPair kStateConnected{"已连接", "Connected"};
inline constexpr TextPair kStateConnecting{"连接中", "Connecting"};
inline constexpr TextPair kStateNotConnected{"未连接", "Not connected"};
inline constexpr TextPair kCardExtend{"扩展屏幕", "Extend"};
inline constexpr TextPair kCardMirror{"镜像屏幕", "Mirror"};
inline constexpr TextPair kCardSmooth{"流畅", "Smooth"};
inline constexpr TextPair kCardBalanced{"均衡", "Balanced"};
inline constexpr TextPair kCardSharp{"清晰", "Sharp"};

// ---- settings window ----
inline constexpr TextPair kSettingsTitle{"泽韵台 设置与配对", "Zelvane settings and pairing"};
inline constexpr TextPair kInstallTitle{"安装配套客户端", "Install the companion app"};  // also painted
inline constexpr TextPair kSaveAndConnect{"保存并连接", "Save and connect"};              // 203
inline constexpr TextPair kForgetTrusted{"取消设备信任", "Forget trusted devices"};       // 205
inline constexpr TextPair kPrivacySupport{"隐私与支持", "Privacy & support"};             // 206
inline constexpr TextPair kOpenSourceLicenses{"开源许可", "Open-source licenses"};        // 207
inline constexpr TextPair kWebsiteDownloads{"官网与客户端下载", "Website & client downloads"};  // 208
inline constexpr TextPair kOpenDownloads{"前往官网下载", "Open downloads"};               // 212
inline constexpr TextPair kLater{"稍后", "Later"};                                        // 211
inline constexpr TextPair kDontRemind{"不再提醒", "Don\u2019t remind me again"};           // 210
inline constexpr TextPair kLabelLanguage{"语言", "Language"};
inline constexpr TextPair kLabelLocalAddress{"本地地址（IP:端口）", "Local address (IP:port)"};
inline constexpr TextPair kLabelApproveOnTablet{"首次连接请在平板上允许并记住电脑",
                                                "Approve and remember this computer on your tablet"};
inline constexpr TextPair kLabelSavedLocally{"仅保存在本机；不会从广播自动信任设备。",
                                             "Saved locally. Discovery never establishes trust."};
// Cut into rows at each line feed when painted.
inline constexpr TextPair kScanText{
    "用手机或平板扫描二维码，\n下载 iPhone / iPad / Android 接收端。\n也可以点击下方按钮打开官网。",
    "Scan with your phone or tablet.\nGet the iPhone / iPad / Android receiver.\nOr open downloads below."};

// ---- boxes ----
inline constexpr TextPair kSelectDevicesFirst{"请先勾选要连接的设备。", "Select devices first."};
inline constexpr TextPair kReconnectConfirm{"只重新连接此设备以应用设置，其他设备继续投屏。",
                                            "Reconnect only this device to apply settings. Other sessions keep streaming."};
inline constexpr TextPair kQuitConfirm{"退出将断开当前连接，确定退出？", "Quit and disconnect the current session?"};
inline constexpr TextPair kPinToTaskbarHelp{"在任务栏右键点击 Zelvane 图标，选择“固定到任务栏”。",
                                            "Right-click Zelvane in the taskbar and choose Pin to taskbar."};
inline constexpr TextPair kTooManySessions{"最多同时连接三台设备，请先断开一台。",
                                           "Up to three simultaneous devices. Disconnect one first."};
inline constexpr TextPair kEnterLocalAddress{"请输入本地 IP:端口，例如 192.168.1.10:9014。",
                                             "Enter a local IP:port, such as 192.168.1.10:9014."};
inline constexpr TextPair kForgetConfirm{"取消已保存的设备信任？下次需在设备上重新允许连接。",
                                         "Forget trusted devices? Approve again on the receiver next time."};
inline constexpr TextPair kConnectionHelpText{
    "1. 电脑与平板接入同一局域网。\n"
    "2. 安卓使用最新版 泽韵台；iPad 需要支持 Windows 的新版接收端。\n"
    "3. 首次连接时，在平板上点击允许并记住电脑。\n"
    "4. 以后选择已授权设备即可连接，无需输入指纹。\n"
    "\n"
    "USB 和音频暂未提供；扩展屏请使用完整安装包。",
    "1. Join the same local network.\n"
    "2. Use the latest Android Zelvane, or the new Windows-compatible iPad receiver.\n"
    "3. On first connection, approve and remember the computer on the tablet.\n"
    "4. Next time, select the trusted device; no fingerprint entry is needed.\n"
    "\n"
    "USB and audio are not included. Use the full installer for extended displays."};

// ---- notification area ----
inline constexpr TextPair kTrayIconFailed{"无法创建通知区域图标，窗口将保持打开。请从菜单选择退出。",
                                          "Could not create a tray icon. The window will remain open. Use Quit to exit."};
inline constexpr TextPair kBackgroundNotice{"已收起到通知区域，投屏继续。点击托盘图标重新打开，右键可退出。",
                                            "Running in the notification area. Streaming continues. Click to reopen; right-click to quit."};

struct MenuText {
  int id;
  TextPair text;
};
// The tray menu's items in menu order.
inline constexpr std::array<MenuText, 5> kTrayMenu{{
    {301, {"打开泽韵台", "Open Zelvane"}},
    {304, {"断开连接", "Disconnect"}},
    {106, kSettings},
    {303, {"固定到任务栏说明", "Pin to taskbar help"}},
    {302, {"退出", "Quit"}},
}};

// ---- texts built at run time ----
OwnedTextPair selection_summary(std::size_t selected);                // label 111
OwnedTextPair connect_selected_count(std::size_t not_connected);     // button 101
OwnedTextPair disconnect_selected_count(std::size_t connected);      // button 113
OwnedTextPair device_panel_title(std::string_view device_name);      // a named device's panel

// ---- re-texting after a language change ----

struct ControlText {
  int id;
  TextPair text;
};

// Main-window controls, in the order they are re-texted.
inline constexpr std::array<ControlText, 8> kMainRetexted{{
    {102, kMirrorScreen},
    {103, kExtendedScreen},
    {107, kManualConnection},
    {108, kConnectionHelp},
    {112, kClearSelection},
    {110, kRefreshDevices},
    {105, kChooseLanguage},
    {106, kSettings},
}};

// Settings-page buttons, in the order they are re-texted; the install page has none of them.
inline constexpr std::array<ControlText, 4> kSettingsRetexted{{
    {203, kSaveAndConnect},
    {205, kForgetTrusted},
    {206, kPrivacySupport},
    {207, kOpenSourceLicenses},
}};

struct ControlLabel {
  int id;
  std::string text;
};

// Everything a language change sets, resolved for one language; the window code performs the
// calls in this order: box 115's items, box 104's items and selection, box 115's selection, the
// main title, the tray tip, the main controls, then the settings buttons that exist.
struct LanguageTexts {
  std::array<std::string, 4> language_items;  // box 115
  std::array<std::string, 3> quality_items;   // box 104
  int quality_item = 1;
  int language_item = 0;
  std::string title;  // main window and tray tip
  std::vector<ControlLabel> main_controls;
  std::vector<ControlLabel> settings_controls;
};

LanguageTexts language_texts(std::string_view language, LangId system, std::uint8_t quality);

// The four items of a language box, with the given first-item pair.
std::array<std::string, 4> language_box_items(std::string_view language, LangId system, const TextPair& follow);
std::array<std::string, 3> quality_box_items(std::string_view language, LangId system);

}  // namespace zelvane::texts
