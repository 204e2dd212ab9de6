#include "bin/setup/core/texts.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "bin/setup/core/mode.h"
#include "bin/setup/core/product_name.h"

namespace zelvane::setup {
namespace {

TEST(ProductName, FollowsTheDisplayLanguage) {
  struct Case {
    std::uint16_t langid;
    const char* name;
  };
  const Case cases[] = {
      {0x0404, "澤韻臺"}, {0x0804, "泽韵台"}, {0x0C04, "澤韻臺"}, {0x1004, "泽韵台"},
      {0x1404, "澤韻臺"}, {0x7C04, "泽韵台"}, {0x0004, "泽韵台"}, {0x0409, "Zelvane"},
      {0x0411, "Zelvane"}, {0x0000, "Zelvane"}, {0x0405, "Zelvane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.langid);
    EXPECT_EQ(installer_product_name_for(c.langid), c.name);
    EXPECT_EQ(installer_caption_for(c.langid), std::string(c.name) + " / Setup");
  }
}

TEST(SetupMode, UninstallOnlyForTheExactArgumentAnywhere) {
  struct Case {
    std::vector<std::wstring_view> arguments;
    SetupMode mode;
  };
  const Case cases[] = {
      {{L"ZelvaneSetup.exe"}, SetupMode::install_or_update},
      {{L"ZelvaneSetup.exe", L"--uninstall"}, SetupMode::uninstall},
      {{L"ZelvaneSetup.exe", L"x", L"--uninstall", L"y"}, SetupMode::uninstall},
      {{L"--uninstall"}, SetupMode::uninstall},
      {{L"ZelvaneSetup.exe", L"--Uninstall"}, SetupMode::install_or_update},
      {{L"ZelvaneSetup.exe", L"--uninstall "}, SetupMode::install_or_update},
      {{L"ZelvaneSetup.exe", L"--uninstall=1"}, SetupMode::install_or_update},
      {{L"ZelvaneSetup.exe", L"-uninstall"}, SetupMode::install_or_update},
      {{L"ZelvaneSetup.exe", L"/uninstall"}, SetupMode::install_or_update},
      {{}, SetupMode::install_or_update},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(setup_mode(c.arguments), c.mode) << c.arguments.size();
  }
}

TEST(ResultText, ChosenByOutcome) {
  constexpr std::string_view upgraded =
      "更新完成，单屏默认配置已升级为三屏，请重启 Windows 生效。 / Restart Windows to activate three virtual displays.";
  constexpr std::string_view ready = "安装完成，虚拟扩展屏已就位。 / Installation complete.";
  constexpr std::string_view reboot = "驱动已安装，Windows 要求重启。 / Restart Windows to enable the display.";
  constexpr std::string_view maybe = "程序与驱动已安装，显示器可能需要重启后启用。 / A restart may be required.";
  struct Case {
    bool display_ready;
    bool config_upgraded;
    bool reboot_required;
    std::string_view text;
  };
  const Case cases[] = {
      {true, true, false, upgraded},   {true, true, true, upgraded},   {true, false, false, ready},
      {true, false, true, ready},      {false, true, false, upgraded}, {false, true, true, upgraded},
      {false, false, true, reboot},    {false, false, false, maybe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.display_ready << c.config_upgraded << c.reboot_required);
    EXPECT_EQ(result_text(c.display_ready, c.config_upgraded, c.reboot_required), c.text);
  }
}

TEST(BoxTexts, ErrorChainInsideTheFailureAndLaunchBoxes) {
  const Error chain("Could not restore previous installation", Error("Access is denied. (0x80070005)"));
  EXPECT_EQ(failure_box_text(chain),
            "操作未完成：Could not restore previous installation: Access is denied. (0x80070005)\n\n"
            "未关闭驱动签名检查，也未修改其他显示驱动。");
  EXPECT_EQ(launch_failed_box_text(Error("Unspecified error (0x80004005)")),
            "安装已完成，未能自动打开：Unspecified error (0x80004005)\n"
            "请从开始菜单打开 Zelvane。\nInstalled. Open Zelvane from the Start menu.");
}

TEST(BoxTexts, TypesOfTheConfirmations) {
  EXPECT_EQ(kBoxAnotherSetupRuns.type, 0x10u);
  EXPECT_EQ(kBoxConfirmInstall.type, 0x41u);
  EXPECT_EQ(kBoxConfirmUpdate.type, 0x41u);
  EXPECT_EQ(kBoxConfirmUninstall.type, 0x21u);
  EXPECT_EQ(kBoxUninstallDone.type, 0x40u);
  EXPECT_EQ(kBoxAnotherSetupRuns.text, "另一个安装或卸载程序正在运行，请稍后重试。");
  EXPECT_EQ(kBoxConfirmUninstall.text,
            "卸载泽韵台？\n仅移除本安装程序创建的虚拟显示设备；其他程序已有的驱动和配置会保留。");
}

}  // namespace
}  // namespace zelvane::setup
