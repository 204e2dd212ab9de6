#include "win/ui/preferences.h"

#include <array>
#include <bitset>
#include <fstream>
#include <iterator>
#include <vector>

#include "util/json.h"

namespace zelvane {
namespace {

// Field names in field order: the order of the file's keys and of the array form's elements.
constexpr std::array<std::string_view, 8> kFieldNames = {
    "device_options", "credentials",       "background_notice_seen", "install_seen",
    "install_hidden", "install_connected", "language",               "pins",
};
// These values index kFieldNames and the seen bits of a record frame, and record_scalar relies on
// the four flags being adjacent. A new or moved field must change here, in kFieldNames and in the
// literal 8s of the reader together.
enum Field : int {
  kDeviceOptions,
  kCredentials,
  kBackgroundNoticeSeen,
  kInstallSeen,
  kInstallHidden,
  kInstallConnected,
  kLanguage,
  kPins,
};
// Index 0 is extend and index 1 is quality; options_scalar and end use those numbers directly.
constexpr std::array<std::string_view, 2> kOptionNames = {"extend", "quality"};

constexpr std::string_view kRecordShape = "struct Preferences";
constexpr std::string_view kRecordArrayShape = "struct Preferences with 8 elements";
constexpr std::string_view kOptionsShape = "struct DeviceOptions";
constexpr std::string_view kOptionsArrayShape = "struct DeviceOptions with 2 elements";

// ---- writing ----

// A JSON string: the usual escapes, everything beyond ASCII as UTF-8. Invalid UTF-8 (a device id
// taken from the network, say) becomes U+FFFD, so the file always reads back.
void put_string(std::string& out, std::string_view text) {
  out += dump_compact(Json(std::string(text)));
}

void put_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// The level is that of the line on which the opening brace stands: entries go one level deeper and
// the closing brace returns to it. The caller has already written the key, so nothing is indented
// before the first brace.
template <class Map, class PutValue>
void put_map(std::string& out, const Map& map, int level, PutValue put_value) {
  if (map.empty()) {
    out += "{}";
    return;
  }
  out += "{\n";
  std::size_t left = map.size();
  for (const auto& [key, value] : map) {
    put_indent(out, level + 1);
    put_string(out, key);
    out += ": ";
    put_value(value, level + 1);
    // JSON allows no trailing comma, so the entries left are counted down: with two entries the
    // first ends in a comma and the second, reaching 0, in a bare newline.
    out += --left == 0 ? "\n" : ",\n";
  }
  put_indent(out, level);
  out += '}';
}

// ---- reading ----

// Reads the record through nlohmann's event interface rather than its value tree: the tree would
// silently merge repeated keys, and the record's rules differ by level (a repeated field fails, a
// repeated map key keeps its last value). nlohmann's event parser is iterative, so skipping a
// deeply nested unknown value does not recurse; the depth is still bounded like parse_json's.
class PreferencesReader {
 public:
  using string_t = Json::string_t;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using binary_t = Json::binary_t;

  // A failed parse can leave this partly filled, so it counts only once the parse has succeeded
  // and complete() is true.
  const Preferences& result() const { return result_; }
  const std::string& error() const { return error_; }
  bool complete() const { return done_; }

  bool null() { return scalar(Scalar::null, {}); }
  bool boolean(bool v) { return scalar(Scalar::boolean, Value{.boolean = v}); }
  // nlohmann sends literals with a minus sign here and other integers to number_unsigned. So -1 is
  // out of range while -0 passes as 0; integer() discards the narrowed value whenever the range
  // test fails.
  bool number_integer(number_integer_t v) { return integer(v >= 0 && v <= 255, static_cast<int>(v)); }
  bool number_unsigned(number_unsigned_t v) { return integer(v <= 255, static_cast<int>(v)); }
  // 60.0 arrives here, as does an integer too large for 64 bits, so as a quality both fail by type
  // and not by range.
  bool number_float(number_float_t, const string_t&) { return scalar(Scalar::floating, {}); }
  bool string(string_t& v) { return scalar(Scalar::string, Value{.text = &v}); }
  bool binary(binary_t&) { return scalar(Scalar::other, {}); }

  bool start_object(std::size_t) { return start(false); }
  bool start_array(std::size_t) { return start(true); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }

  // The parser reports a key just before its value, so what is stored here steers the very next
  // call of next_slot. Field names are checked for repeats at once, while a map key merely
  // replaces the previous one.
  bool key(string_t& name) {
    Frame& f = frames_.back();
    switch (f.kind) {
      case Kind::record_object:
        return field_key(f, name, kFieldNames);
      case Kind::options_object:
        return field_key(f, name, kOptionNames);
      case Kind::options_map:
      case Kind::text_map:
        f.key = std::move(name);
        return true;
      default:
        return true;  // a key inside a skipped value
    }
  }

  // Called for malformed text only. A handler that stops the parse by returning false does not
  // pass through here, which is why fail() stores its own message.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (error_.empty()) error_ = std::string("invalid JSON: ") + e.what();
    return false;
  }

 private:
  enum class Kind { record_object, record_array, options_map, text_map, options_object, options_array, skip };
  enum class Scalar { null, boolean, integer, floating, string, other };
  // Only the member that matches the accompanying Scalar has meaning. integer_ok is kept apart
  // from the type so that 300 is reported as a bad value and not as a bad type. text points at the
  // parser's own string, which may be moved from but not kept after the event.
  struct Value {
    bool boolean = false;
    bool integer_ok = false;
    int integer = 0;
    string_t* text = nullptr;
  };
  // What the next value inside a frame is for.
  enum class Slot { record, record_field, options, options_field, text, skip, none };

  struct Frame {
    Kind kind;
    // One bit for each position in the object's name table; an options object uses only the first
    // two.
    std::bitset<8> seen;
    int pending = -1;       // object forms: index of the field whose value comes next, -1 unknown
    int index = 0;          // array forms: elements read so far
    std::string key;        // maps: the key whose value comes next
    // Points into result_, not into another frame, so it stays valid when frames_ reallocates.
    std::map<std::string, std::string>* text_map = nullptr;
    DeviceOptions options;  // options forms: the value being read
    std::string options_key;
    // Containers open inside a skipped value. They share this one frame, so their contents need no
    // further state.
    int skip_depth = 0;
  };

  bool integer(bool in_range, int value) {
    return scalar(Scalar::integer, Value{.integer_ok = in_range, .integer = in_range ? value : 0});
  }

  // The first message wins, and the false it returns tells nlohmann to stop parsing.
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // For the key "pins" in the record this sets bit 7 and pending 7. An unknown name leaves pending
  // at -1, which makes next_slot skip its value, and unknown names may repeat because no bit
  // records them.
  template <std::size_t N>
  bool field_key(Frame& f, const std::string& name, const std::array<std::string_view, N>& names) {
    f.pending = -1;
    for (std::size_t i = 0; i < N; ++i) {
      if (name == names[i]) {
        if (f.seen.test(i)) return fail("duplicate field `" + name + "`");
        f.seen.set(i);
        f.pending = static_cast<int>(i);
      }
    }
    return true;
  }

  // Where the next value goes, with the field index for the field slots.
  Slot next_slot(int& field) {
    // An empty stack means either that the record has not begun or that it has closed; done_ tells
    // the two apart.
    if (frames_.empty()) return done_ ? Slot::none : Slot::record;
    Frame& f = frames_.back();
    switch (f.kind) {
      case Kind::record_object:
        field = f.pending;
        return field < 0 ? Slot::skip : Slot::record_field;
      case Kind::record_array:
        // Asking for the slot uses it up, so scalar and start must call next_slot exactly once for
        // each value. The ninth element of a record array gets field 8, which both callers refuse
        // before using it as an index.
        field = f.index++;
        return Slot::record_field;
      case Kind::options_object:
        field = f.pending;
        return field < 0 ? Slot::skip : Slot::options_field;
      case Kind::options_array:
        field = f.index++;
        return Slot::options_field;
      case Kind::options_map:
        return Slot::options;
      case Kind::text_map:
        return Slot::text;
      case Kind::skip:
        return Slot::skip;
    }
    return Slot::none;
  }

  // A null has its own Scalar that no field accepts, so "language": null fails the file, while a
  // null under an unknown name is skipped like any other value.
  bool scalar(Scalar type, const Value& v) {
    int field = -1;
    switch (next_slot(field)) {
      case Slot::skip:
        return true;
      case Slot::record:
        return fail(std::string("invalid type, expected ") + std::string(kRecordShape));
      case Slot::options:
        return fail(std::string("invalid type, expected ") + std::string(kOptionsShape));
      case Slot::text:
        if (type != Scalar::string) return fail("invalid type, expected a string");
        (*frames_.back().text_map)[frames_.back().key] = std::move(*v.text);
        return true;
      case Slot::record_field:
        return record_scalar(field, type, v);
      case Slot::options_field:
        return options_scalar(field, type, v);
      case Slot::none:
        return fail("trailing characters");
    }
    return false;
  }

  bool record_scalar(int field, Scalar type, const Value& v) {
    // Only the array form can bring an index this high. The check must stay ahead of the
    // kFieldNames lookups below.
    if (field >= 8) return fail(std::string("invalid length, expected ") + std::string(kRecordArrayShape));
    switch (field) {
      case kBackgroundNoticeSeen:
      case kInstallSeen:
      case kInstallHidden:
      case kInstallConnected: {
        if (type != Scalar::boolean) return fail("invalid type for `" + std::string(kFieldNames[field]) + "`, expected a boolean");
        // Listed in the order of Field, so that the offset from kBackgroundNoticeSeen selects the
        // target: kInstallHidden is 4, and 4 - 2 = 2 picks install_hidden.
        bool* flags[] = {&result_.background_notice_seen, &result_.install_seen, &result_.install_hidden,
                         &result_.install_connected};
        *flags[field - kBackgroundNoticeSeen] = v.boolean;
        return true;
      }
      case kLanguage:
        if (type != Scalar::string) return fail("invalid type for `language`, expected a string");
        result_.language = std::move(*v.text);
        return true;
      // The fields left over are the three maps, and no scalar can stand for one of them.
      default:
        return fail("invalid type for `" + std::string(kFieldNames[field]) + "`, expected a map");
    }
  }

  bool options_scalar(int field, Scalar type, const Value& v) {
    if (field >= 2) return fail(std::string("invalid length, expected ") + std::string(kOptionsArrayShape));
    Frame& f = frames_.back();
    if (field == 0) {
      if (type != Scalar::boolean) return fail("invalid type for `extend`, expected a boolean");
      f.options.extend = v.boolean;
      return true;
    }
    // A quality of 60.5 or "60" stops here as a wrong type; 256 passes this test and stops at the
    // next as a wrong value.
    if (type != Scalar::integer) return fail("invalid type for `quality`, expected u8");
    if (!v.integer_ok) return fail("invalid value for `quality`, expected u8");
    f.options.quality = static_cast<std::uint8_t>(v.integer);
    return true;
  }

  // Adding a frame may reallocate frames_, so a reference to a frame taken earlier must not be
  // used after this call.
  bool push(Frame frame) {
    if (frames_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) return fail("JSON nesting too deep");
    frames_.push_back(std::move(frame));
    return true;
  }

  bool start(bool array) {
    int field = -1;
    switch (next_slot(field)) {
      case Slot::skip:
        if (frames_.back().kind == Kind::skip) {
          // The skip frame stands for its skip_depth levels, the frames below it for one each.
          if (++frames_.back().skip_depth + static_cast<int>(frames_.size()) - 1 > kMaxJsonDepth) {
            return fail("JSON nesting too deep");
          }
          return true;
        }
        return push(Frame{.kind = Kind::skip, .skip_depth = 1});
      case Slot::record:
        return push(Frame{.kind = array ? Kind::record_array : Kind::record_object});
      case Slot::options: {
        std::string key = frames_.back().key;
        return push(Frame{.kind = array ? Kind::options_array : Kind::options_object, .options_key = std::move(key)});
      }
      case Slot::text:
        return fail("invalid type, expected a string");
      case Slot::record_field:
        if (field >= 8) return fail(std::string("invalid length, expected ") + std::string(kRecordArrayShape));
        if (array || (field != kDeviceOptions && field != kCredentials && field != kPins)) {
          return fail("invalid type for `" + std::string(kFieldNames[field]) + "`");
        }
        if (field == kDeviceOptions) return push(Frame{.kind = Kind::options_map});
        return push(Frame{.kind = Kind::text_map,
                          .text_map = field == kCredentials ? &result_.credentials : &result_.pins});
      case Slot::options_field:
        if (field >= 2) return fail(std::string("invalid length, expected ") + std::string(kOptionsArrayShape));
        return fail("invalid type for `" + std::string(kOptionNames[field]) + "`");
      case Slot::none:
        return fail("trailing characters");
    }
    return false;
  }

  // Checks that the closing container is complete, then removes its frame. Handlers before this
  // point reject wrong values; only here can absent ones be noticed.
  bool end() {
    Frame& f = frames_.back();
    switch (f.kind) {
      case Kind::skip:
        // An inner container of a skipped value has closed, so the frame must stay for the rest of
        // it.
        if (--f.skip_depth > 0) return true;
        break;
      case Kind::record_object:
        // Only language and pins are required in the object form. The other six fields keep their
        // defaults when absent, whereas the array form needs all eight elements.
        if (!f.seen.test(kLanguage)) return fail("missing field `language`");
        if (!f.seen.test(kPins)) return fail("missing field `pins`");
        done_ = true;
        break;
      case Kind::record_array:
        // Only arrays that are too short get this far, since a ninth element has already failed.
        if (f.index != 8) {
          return fail("invalid length " + std::to_string(f.index) + ", expected " + std::string(kRecordArrayShape));
        }
        done_ = true;
        break;
      case Kind::options_object:
        if (!f.seen.test(0)) return fail("missing field `extend`");
        if (!f.seen.test(1)) return fail("missing field `quality`");
        break;
      case Kind::options_array:
        if (f.index != 2) {
          return fail("invalid length " + std::to_string(f.index) + ", expected " + std::string(kOptionsArrayShape));
        }
        break;
      case Kind::options_map:
      case Kind::text_map:
        break;
    }
    // Options reach the record only when complete. The frame is moved out first because popping
    // destroys it, and the plain assignment lets a later entry for the same device id replace an
    // earlier one.
    if (f.kind == Kind::options_object || f.kind == Kind::options_array) {
      Frame done = std::move(frames_.back());
      frames_.pop_back();
      result_.device_options[done.options_key] = done.options;
      return true;
    }
    frames_.pop_back();
    return true;
  }

  Preferences result_;
  // Open containers, innermost last. Events for keys and closings use back() unchecked, relying on
  // the parser to send them only while a container is open.
  std::vector<Frame> frames_;
  std::string error_;
  bool done_ = false;
};

// Exactly the whitespace JSON allows; std::isspace would also accept a form feed or a vertical
// tab.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

DeviceOptions options_for(const Preferences& preferences, const std::string& device_id) {
  auto it = preferences.device_options.find(device_id);
  return it == preferences.device_options.end() ? DeviceOptions{} : it->second;
}

std::string write_preferences(const Preferences& p) {
  std::string out = "{\n";
  auto field = [&](Field f) {
    put_indent(out, 1);
    put_string(out, kFieldNames[f]);
    out += ": ";
  };
  auto put_text = [&](const std::string& text, int) { put_string(out, text); };
  // The comma is fixed because another field always follows a flag: language comes after the last
  // of them.
  auto put_flag = [&](Field f, bool value) {
    field(f);
    out += value ? "true,\n" : "false,\n";
  };

  field(kDeviceOptions);
  // put_map passes each entry's own level, here 2, so extend and quality are indented by six
  // spaces and the closing brace by four.
  put_map(out, p.device_options, 1, [&](const DeviceOptions& o, int level) {
    out += "{\n";
    put_indent(out, level + 1);
    out += "\"extend\": ";
    out += o.extend ? "true" : "false";
    out += ",\n";
    put_indent(out, level + 1);
    out += "\"quality\": ";
    // quality is a uint8_t, and appending it directly would write a raw character instead of
    // digits.
    out += std::to_string(o.quality);
    out += '\n';
    put_indent(out, level);
    out += '}';
  });
  out += ",\n";
  field(kCredentials);
  put_map(out, p.credentials, 1, put_text);
  out += ",\n";
  put_flag(kBackgroundNoticeSeen, p.background_notice_seen);
  put_flag(kInstallSeen, p.install_seen);
  put_flag(kInstallHidden, p.install_hidden);
  put_flag(kInstallConnected, p.install_connected);
  field(kLanguage);
  put_string(out, p.language);
  out += ",\n";
  field(kPins);
  put_map(out, p.pins, 1, put_text);
  out += "\n}";
  return out;
}

Result<Preferences> read_preferences(std::string_view text) {
  // nlohmann skips a leading byte-order mark; this file must not have one, so the first
  // character is checked here.
  std::size_t first = 0;
  while (first < text.size() && is_json_space(text[first])) ++first;
  // Empty or blank text ends with first at the size and fails here too; that test comes first so
  // that text[first] is never read past the end.
  if (first == text.size() || (text[first] != '{' && text[first] != '[')) {
    return fail(std::string("invalid type, expected ") + std::string(kRecordShape));
  }
  PreferencesReader reader;
  bool ok = false;
  try {
    // The final true makes nlohmann reject anything but whitespace after the record.
    ok = Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return fail(std::string("could not read preferences: ") + e.what());
  }
  if (!ok || !reader.complete()) {
    return fail(reader.error().empty() ? std::string("invalid preferences") : reader.error());
  }
  return reader.result();
}

std::filesystem::path preferences_path_from(const std::optional<std::filesystem::path>& local_app_data,
                                            const std::filesystem::path& temp_folder) {
  const std::filesystem::path& base = local_app_data ? *local_app_data : temp_folder;
  return base / "Dravilen" / "preferences.json";
}

std::filesystem::path unreadable_copy_path(const std::filesystem::path& path) {
  std::filesystem::path copy = path;
  // Appends to the file name itself, where /= would add a path component: preferences.json becomes
  // preferences.json.unreadable in the same folder.
  copy += ".unreadable";
  return copy;
}

Preferences load_preferences_from(const std::filesystem::path& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened ends here, with defaults and no copy made.
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto read = in.bad() ? Result<Preferences>(fail("Could not read the file")) : read_preferences(text);
    if (read) return std::move(*read);
    // The next save replaces this file, and with it any pins and credentials a person could
    // still recover by hand; a copy beside it keeps them. The file itself stays untouched.
    if (!text.empty()) {
      // A failed copy must not stop the start, so its error is collected here and dropped.
      std::error_code ignored;
      std::filesystem::copy_file(path, unreadable_copy_path(path),
                                 std::filesystem::copy_options::overwrite_existing, ignored);
    }
    return {};
  } catch (const std::exception&) {
    return {};
  }
}

Status replace_file_contents(const std::filesystem::path& target, std::string_view bytes,
                             const FileReplaceOps& ops) {
  std::filesystem::path temp = target;
  // The name is fixed, so a leftover from an interrupted save is overwritten by the next one.
  // Saves to the same target must therefore not overlap.
  temp += ".tmp";
  if (auto written = ops.write_new(temp, bytes); !written) {
    // The write may have failed halfway, so the partial file is removed; the error returned is
    // still that of the write.
    ops.remove(temp);
    return fail("Could not write the new file", written.error());
  }
  if (auto replaced = ops.replace(temp, target); !replaced) {
    ops.remove(temp);
    return fail("Could not replace the old file", replaced.error());
  }
  return {};
}

Status save_preferences_to(const std::filesystem::path& path, const Preferences& preferences,
                           const FileReplaceOps& ops) {
  if (path.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  // The temporary string lives until this whole statement ends, so the view of it stays valid
  // through both steps.
  return replace_file_contents(path, write_preferences(preferences), ops);
}

}  // namespace zelvane
