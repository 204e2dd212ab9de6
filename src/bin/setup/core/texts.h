// The installer's own texts: its message boxes, the outcome shown on the completion page, and the
// boxes that carry an error's chain. Product names inside these texts are fixed; only the box
// caption follows the display language (product_name.h).
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace zelvane::setup {

// Box types as MessageBoxW takes them.
inline constexpr unsigned kBoxOk = 0x0;            // MB_OK
inline constexpr unsigned kBoxOkCancel = 0x1;      // MB_OKCANCEL
inline constexpr unsigned kBoxIconError = 0x10;    // MB_ICONERROR
inline constexpr unsigned kBoxIconQuestion = 0x20; // MB_ICONQUESTION
inline constexpr unsigned kBoxIconInformation = 0x40;  // MB_ICONINFORMATION
inline constexpr int kBoxIdOk = 1;                 // IDOK, the only answer that goes ahead

struct BoxText {
  std::string_view text;
  unsigned type;
};

inline constexpr BoxText kBoxAnotherSetupRuns{"另一个安装或卸载程序正在运行，请稍后重试。", kBoxIconError};
inline constexpr BoxText kBoxConfirmInstall{
    "将安装泽韵台和官方 MIT 许可的签名虚拟显示器驱动，用于扩展屏幕。\n\n"
    "已有同款驱动和显示器设置会保留；Windows 可能提示驱动授权或重启。安装过程中屏幕可能短暂闪黑。\n\n"
    "继续安装？",
    kBoxOkCancel | kBoxIconInformation};
inline constexpr BoxText kBoxConfirmUpdate{
    "将直接更新已安装的 Zelvane，保留配对与用户设置。\n\n"
    "请先从右下角通知区域选择“退出”，结束投屏，再点确定继续。无需先卸载。",
    kBoxOkCancel | kBoxIconInformation};
inline constexpr BoxText kBoxConfirmUninstall{
    "卸载泽韵台？\n仅移除本安装程序创建的虚拟显示设备；其他程序已有的驱动和配置会保留。",
    kBoxOkCancel | kBoxIconQuestion};
inline constexpr BoxText kBoxUninstallDone{"卸载完成。正在使用的文件将在 Windows 重启后清理。", kBoxIconInformation};

inline constexpr unsigned kFailureBoxType = kBoxIconError;
inline constexpr unsigned kLaunchFailedBoxType = kBoxIconInformation;
// The type of the box that shows why the installer mutex could not be made.
inline constexpr unsigned kSystemErrorBoxType = kBoxIconError;

// The failure box: "操作未完成：", the error's message with its causes, and the reassurance.
std::string failure_box_text(const Error& error);

// After a complete install whose sender could not be started.
std::string launch_failed_box_text(const Error& error);

// The outcome on the completion page, from whether one of the display attempts succeeded, whether
// staging upgraded the driver configuration and whether the driver installation asked for a
// restart.
std::string_view result_text(bool display_ready, bool config_upgraded, bool reboot_required);

}  // namespace zelvane::setup
