/*
 * Turns session events into one-line diagnostic text, and session errors into advice for the user
 * in Chinese and English. friendly_failure first looks for a failed connect and picks its text by
 * the class of the underlying socket error. Other errors are matched by phrases in their whole
 * chain text against an ordered rule table, with a general text when nothing matches. The full
 * chain is kept in details in each case.
 */
#include "session/events.h"

#include <array>
#include <cstdio>

namespace zelvane {
namespace {

// Quotes and escapes text so that an event stays on one line. Bytes from 0x80 up pass through
// unchanged, which keeps UTF-8 text such as Chinese readable.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  // unsigned char matters: where plain char is signed, UTF-8 bytes would be negative and be
  // escaped as control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

struct Texts {
  const char* zh;
  const char* en;
};

// Indexed by the result of connect_error_class, so the order here and the numbers there must
// change together.
constexpr std::array<Texts, 6> kConnectClasses = {{
    {"连接设备超时。请保持接收端在前台，并确认设备可互通；切换网络后点击“刷新设备”再选一次。",
     "Connection timed out. Keep the receiver in the foreground and check device reachability. "
     "After switching networks, refresh and select the device again."},
    {"无法到达设备。请核对当前 IP、VPN 路由和 Wi-Fi 设备隔离；已重新刷新设备列表。",
     "Device unreachable. Check the current IP, VPN routes and Wi-Fi client isolation. The device "
     "list has been refreshed."},
    {"设备未接受该端口的连接。请重新打开接收端，再刷新设备列表；不要继续使用旧的手动地址。",
     "The receiver is not accepting connections at this port. Reopen it, refresh devices, and "
     "avoid an old manual address."},
    {"连接被 Windows 或安全软件阻止。请检查本应用的局域网访问规则。",
     "Windows or security software blocked this connection. Check local-network access rules for "
     "this app."},
    {"本机网络地址已变化或尚未就绪。请等待网络恢复后刷新设备。",
     "The local network address changed or is not ready. Wait for the network, then refresh "
     "devices."},
    {"无法建立网络连接。请核对下方地址和错误信息，再刷新设备重试。",
     "Could not establish a network connection. Check the address and details below, then "
     "refresh and retry."},
}};

// One error text to recognise: a single matching phrase is enough to select it.
struct Rule {
  std::array<const char*, 3> phrases;  // unused slots are nullptr
  bool refresh;
  Texts texts;
};

// Searched from top to bottom, and the first match wins. A chain holding both "approval timed out"
// and "Connection closed" gets the approval text and no refresh, though the last rule fits too.
// Phrases are case-sensitive pieces of messages written elsewhere; rewording such a message
// without changing its phrase here drops the error to a later rule or to kDefault.
const std::array<Rule, 8> kRules = {{
    {{"approval timed out"},
     false,
     {"等待设备确认超时。请解锁平板、保持接收端在前台，并在弹窗中允许连接。",
      "Device approval timed out. Unlock the tablet, keep the receiver in the foreground and "
      "approve the prompt."}},
    {{"pairingDeclined", "declined pairing"},
     false,
     {"设备拒绝了连接。请重新连接，并在设备上选择允许。",
      "The receiver declined the connection. Reconnect and approve it on the device."}},
    {{"TLS handshake timed out"},
     false,
     {"安全连接协商超时。请确认接收端未被后台暂停，再重新连接。",
      "The secure handshake timed out. Make sure the receiver is not suspended, then reconnect."}},
    {{"identity", "Certificate verification"},
     false,
     {"设备身份校验未通过。已保留原有信任记录；请确认是否重装过接收端，再到设置中重新配对。",
      "Device identity verification failed. Saved trust was preserved. If the receiver was "
      "reinstalled, review pairing in Settings."}},
    {{"Virtual display is not yet enumerated", "No independent virtual display"},
     false,
     {"没有可分配的独立扩展屏。三屏需要新版完整安装包及三屏驱动配置；请先卸载旧安装版，再安装新版，"
      "按提示重启。已有其他软件的驱动配置不会被覆盖。",
      "No independent virtual display is available. Three-screen mode needs the new full "
      "installer and three-monitor configuration. Uninstall the old installed version, install "
      "the new package and restart if prompted. Other software driver settings are preserved."}},
    {{"DuplicateOutput", "Compatible desktop capture", "compatible capture"},
     false,
     {"Windows 屏幕捕获初始化失败，并非账号设备数量限制。请保留其他设备连接，将此详细错误提供给客服。",
      "Windows screen capture failed; this is not an account device limit. Keep other devices "
      "connected and share these details with support."}},
    {{"Update the receiver"},
     false,
     {"接收端版本不兼容，请从官网下载最新版后重试。",
      "The receiver is incompatible. Update it from the website and retry."}},
    {{"stopped responding", "Connection closed"},
     true,
     {"设备连接已中断。请保持接收端在前台，检查网络后重新连接。",
      "The device disconnected. Keep the receiver in the foreground, check the network and "
      "reconnect."}},
}};

// For errors that are not classified connect failures and match no rule.
constexpr Texts kDefault = {
    "连接未完成。请检查接收端状态，以下详细信息可提供给客服。",
    "The connection could not finish. Check the receiver; the details below can help support."};

}  // namespace

std::string session_event_debug(const SessionEvent& event) {
  struct Visitor {
    std::string operator()(const event::Paired& e) const {
      // The ".." stands for the fingerprint and the credential, which must stay out of the output.
      return "Paired { id: " + quoted(e.id) + ", .. }";
    }
    std::string operator()(const event::Status& e) const { return "Status(" + quoted(e.text) + ")"; }
    std::string operator()(const event::Connected& e) const {
      return "Connected(" + std::to_string(e.width) + ", " + std::to_string(e.height) + ", " +
             std::to_string(e.fps) + ")";
    }
    std::string operator()(const event::Finished& e) const {
      return "Finished(" + quoted(e.text) + ")";
    }
    std::string operator()(const event::Failed& e) const {
      const FailureReport& r = e.report;
      return "Failed(FailureReport { zh: " + quoted(r.zh) + ", en: " + quoted(r.en) +
             ", details: " + quoted(r.details) + ", refresh: " + (r.refresh ? "true" : "false") +
             " })";
    }
  };
  // std::visit needs an overload for each alternative, so a new event type fails to compile until
  // Visitor handles it.
  return std::visit(Visitor{}, event);
}

// Classifies by system code first, then by kind. The numbers are Winsock's, so a POSIX error
// normally falls through to the second switch: ECONNREFUSED on Linux is 111, matches no case, and
// becomes class 2 through IoKind::connection_refused.
int connect_error_class(const Error& io_error) {
  switch (io_error.os_code()) {
    case 10013: return 3;  // WSAEACCES
    case 10049: return 4;  // WSAEADDRNOTAVAIL
    case 10051: return 1;  // WSAENETUNREACH
    case 10060: return 0;  // WSAETIMEDOUT
    case 10061: return 2;  // WSAECONNREFUSED
    case 10065: return 1;  // WSAEHOSTUNREACH
    default: break;
  }
  switch (io_error.io_kind()) {
    case IoKind::permission_denied: return 3;
    case IoKind::connection_refused: return 2;
    case IoKind::addr_not_available: return 4;
    case IoKind::timed_out: return 0;
    default: return 5;
  }
}

FailureReport friendly_failure(const Error& error) {
  FailureReport report;
  // Filled before any matching, because the rules search this text.
  report.details = error.chain_text();
  // The class comes from the socket error beneath the connect failure; without a cause the error
  // goes to the phrase rules instead.
  if (error.is_connect_failure() && error.cause() != nullptr) {
    int cls = connect_error_class(*error.cause());
    report.zh = kConnectClasses[static_cast<std::size_t>(cls)].zh;
    report.en = kConnectClasses[static_cast<std::size_t>(cls)].en;
    // Class 3 is a block on this computer, which a new device list would not change. The other
    // classes ask for a refresh, and the class 1 text tells the user it has been done.
    report.refresh = cls != 3;
    return report;
  }
  for (const Rule& rule : kRules) {
    for (const char* phrase : rule.phrases) {
      // Unused slots must be skipped, as find() may not be given a null pointer.
      if (phrase != nullptr && report.details.find(phrase) != std::string::npos) {
        report.zh = rule.texts.zh;
        report.en = rule.texts.en;
        report.refresh = rule.refresh;
        return report;
      }
    }
  }
  // refresh keeps its default, false.
  report.zh = kDefault.zh;
  report.en = kDefault.en;
  return report;
}

}  // namespace zelvane
