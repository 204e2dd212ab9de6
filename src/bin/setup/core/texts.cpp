/*
 * Builds the two boxes that carry an error's chain and picks one of four fixed outcome texts from
 * three flags.
 */
#include "bin/setup/core/texts.h"

namespace zelvane::setup {

namespace {

constexpr std::string_view kUpgradedText =
    "更新完成，单屏默认配置已升级为三屏，请重启 Windows 生效。 / Restart Windows to activate three virtual displays.";
constexpr std::string_view kReadyText = "安装完成，虚拟扩展屏已就位。 / Installation complete.";
constexpr std::string_view kRebootText = "驱动已安装，Windows 要求重启。 / Restart Windows to enable the display.";
constexpr std::string_view kMaybeRestartText = "程序与驱动已安装，显示器可能需要重启后启用。 / A restart may be required.";

}  // namespace

std::string failure_box_text(const Error& error) {
  return "操作未完成：" + error.chain_text() + "\n\n未关闭驱动签名检查，也未修改其他显示驱动。";
}

std::string launch_failed_box_text(const Error& error) {
  return "安装已完成，未能自动打开：" + error.chain_text() +
         "\n请从开始菜单打开 Zelvane。\nInstalled. Open Zelvane from the Start menu.";
}

// The order of the tests is the priority: an upgraded configuration wins even over a ready
// display, and reboot_required counts only when neither of the others holds, so (true, false,
// true) still gives the ready text.
std::string_view result_text(bool display_ready, bool config_upgraded, bool reboot_required) {
  if (config_upgraded) return kUpgradedText;
  if (display_ready) return kReadyText;
  return reboot_required ? kRebootText : kMaybeRestartText;
}

}  // namespace zelvane::setup
