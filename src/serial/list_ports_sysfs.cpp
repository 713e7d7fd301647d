// Serial port listing on Linux, from sysfs. Every tty with a `device` link is
// a real port (virtual consoles and pseudo-terminals have none). For a port of
// a USB device the link points at the USB interface (cdc_acm: ttyACM*) or at a
// usb-serial port directory below the interface (ttyUSB*); the USB device
// itself is the nearest ancestor that carries idVendor. A port is listed only
// if its device node exists: a container may see the host's sysfs but only
// the devices it was given.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>

#include "base/ascii_text.hpp"
#include "base/unique_handle.hpp"
#include "serial/list_ports_sysfs.hpp"

namespace velk_update {
namespace {

namespace fs = std::filesystem;

// A sysfs attribute's text without its trailing newline, or the errno that
// kept it from being read (ENOENT: no such attribute, or a dead link).
Result<std::string, int> read_attribute_text(const fs::path& path) {
  errno = 0;
  const UniqueFile file(std::fopen(path.c_str(), "re"));
  if (!file) return unexpected(errno != 0 ? errno : EIO);
  std::string text;
  char buffer[512];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  if (std::ferror(file.get())) return unexpected(errno != 0 ? errno : EIO);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The text, or nothing when the file cannot be opened or read (absent, a
// directory, permissions, a dead link).
std::optional<std::string> read_attribute(const fs::path& path) {
  Result<std::string, int> text = read_attribute_text(path);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

// A string descriptor's attribute (serial, manufacturer, product), which the
// kernel makes only for a string the device has: nothing when it is absent,
// false when it is there but cannot be read, as the attribute files of a
// device being taken away are for a moment before they go (ENODEV).
bool read_string_attribute(const fs::path& path, std::optional<std::string>& text) {
  Result<std::string, int> read = read_attribute_text(path);
  if (read) {
    text = std::move(read).value();
    return true;
  }
  text.reset();
  return read.error() == ENOENT;
}

// idVendor / idProduct: four hex digits, e.g. "353f".
std::optional<std::uint16_t> read_hex_id(const fs::path& path) {
  const std::optional<std::string> text = read_attribute(path);
  if (!text) return std::nullopt;
  return parse_hex_u16(*text);
}

// "1-1.3": digits, a dash, then digits separated by dots.
bool is_usb_port_path(std::string_view name) {
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return false;
  bool digit_before = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= '0' && c <= '9') {
      digit_before = true;
    } else if ((i == dash || (c == '.' && i > dash)) && digit_before) {
      digit_before = false;
    } else {
      return false;
    }
  }
  return digit_before;
}

std::optional<UsbIdentity> usb_identity(const fs::path& device_dir) {
  UsbIdentity usb;
  const std::optional<std::uint16_t> vid = read_hex_id(device_dir / "idVendor");
  const std::optional<std::uint16_t> pid = read_hex_id(device_dir / "idProduct");
  if (!vid || !pid) return std::nullopt;
  usb.vid = *vid;
  usb.pid = *pid;
  if (!read_string_attribute(device_dir / "serial", usb.serial) ||
      !read_string_attribute(device_dir / "manufacturer", usb.manufacturer) ||
      !read_string_attribute(device_dir / "product", usb.product)) {
    return std::nullopt;
  }
  // A USB device's directory is named by its place: bus, dash, the chain of
  // hub ports ("1-1.3").
  const std::string place = device_dir.filename().string();
  if (is_usb_port_path(place)) usb.location = place;
  const std::optional<std::string> bus = read_attribute(device_dir / "busnum");
  const std::optional<std::string> device = read_attribute(device_dir / "devnum");
  if (bus && device) {
    UsbAddress address;
    const auto parsed = [](const std::string& text, unsigned& number) {
      const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), number);
      return code == std::errc{} && end == text.data() + text.size();
    };
    if (parsed(*bus, address.bus) && parsed(*device, address.device)) usb.address = address;
  }
  // The kernel takes an unplugged device's attributes away one by one, the
  // ids before the strings, while this reads them one by one. A serial number
  // found absent because it was just taken away would make the device pass
  // for another one on the same port; its ids are gone by then, so one more
  // look at them tells the two apart.
  if (!read_hex_id(device_dir / "idVendor")) return std::nullopt;
  return usb;
}

// The USB device a tty's device belongs to: the nearest directory at or above
// it that holds idVendor, not climbing past the sysfs root.
std::optional<UsbIdentity> usb_identity_above(const fs::path& tty_dir, const fs::path& root) {
  std::error_code ec;
  fs::path dir = fs::canonical(tty_dir / "device", ec);
  if (ec) return std::nullopt;
  while (dir != root && dir.has_relative_path()) {
    if (fs::exists(dir / "idVendor", ec)) return usb_identity(dir);
    dir = dir.parent_path();
  }
  return std::nullopt;
}

// Sort key: ttyACM2 before ttyACM10, so the order matches the kernel's
// numbering rather than plain text order.
std::tuple<std::string_view, std::uint64_t, std::string_view> name_key(std::string_view name) {
  std::size_t stem_end = name.size();
  while (stem_end > 0 && name[stem_end - 1] >= '0' && name[stem_end - 1] <= '9') --stem_end;
  std::uint64_t number = 0;
  std::from_chars(name.data() + stem_end, name.data() + name.size(), number);
  return {name.substr(0, stem_end), number, name};
}

}  // namespace

Result<std::vector<PortInfo>, SerialError> list_ports_sysfs(const fs::path& sysfs_root,
                                                            const fs::path& dev_root) {
  const fs::path class_tty = sysfs_root / "class" / "tty";
  const auto failed = [&](const std::error_code& ec) {
    return unexpected(SerialError{SerialErrorKind::unknown(),
                                  "Unable to read " + class_tty.string() + ": " + ec.message()});
  };

  std::error_code ec;
  fs::path root = fs::canonical(sysfs_root, ec);
  if (ec) return failed(ec);

  std::vector<PortInfo> ports;
  fs::directory_iterator it(class_tty, ec);
  if (ec) return failed(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path tty_dir = it->path();
    std::error_code link_ec;
    if (!fs::exists(tty_dir / "device", link_ec)) continue;
    const fs::path node = dev_root / tty_dir.filename();
    if (!fs::exists(node, link_ec)) continue;
    ports.push_back(PortInfo{node.string(), usb_identity_above(tty_dir, root)});
  }
  if (ec) return failed(ec);

  // sysfs directory order changes from boot to boot; selection takes the first
  // match, so give it a stable order.
  std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
    return name_key(a.port_name) < name_key(b.port_name);
  });
  return ports;
}

}  // namespace velk_update
