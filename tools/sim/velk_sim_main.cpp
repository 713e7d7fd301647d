// velk-sim: a simulated Velk device on a pseudo-terminal, for trying the
// update command without hardware and for end-to-end tests and benchmarks.

#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/unique_handle.hpp"
#include "sim/sim_device.hpp"

namespace {

constexpr std::string_view kHelp = R"(Usage: velk-sim [OPTIONS]

Simulates a Velk device on a pseudo-terminal. Prints the port to give to
velk-update as the first line of standard output, then runs until SIGINT or
SIGTERM. Requests are counted from 1 (the closing Disable counts too).

Options:
  --banner TEXT            console banner printed at start (default "Velk console\r\n> ");
                           TEXT understands \r \n \t \\ and \xHH
  --console-reply TEXT     printed by the console after the byte-mode command
  --endless-console        the console prints forever and never enters byte mode
  --hangup-in-console MS   unplug MS milliseconds after the byte-mode command
  --wire-speed             pace both directions like a 115200-baud 8N1 line
  --no-spin                with --wire-speed: sleep through every wait instead of
                           spinning its last 100 us, so that many simulators can
                           share the cores (answers leave some tens of us late)
  --latency-us N           wait N microseconds before every answer
  --fail-request N:STATUS  answer request N with STATUS (no effect on the device)
  --fail-command CMD:STATUS
                           answer every CMD with STATUS; CMD is erase, write,
                           reset, read, version or disable
  --payload-at N:LEN       add LEN payload bytes (0xA5) to the answer of request N
  --delay-at N:MS          answer request N after MS milliseconds
  --split-at N:MS          send the answer header of request N in two pieces of 4
                           bytes, MS milliseconds apart
  --bad-marker-at N        answer request N with marker 0x00
  --oversized-at N:LEN     answer request N announcing and sending LEN payload bytes
  --silent-at N            do not answer request N
  --mute-at N              answer neither request N nor any later one
  --hangup-at N            unplug on receiving request N
  --region FILE            write the update region to FILE when the update is
                           scheduled (RequestReset) and at exit
  --log FILE               one line per request received: kind and sub-code in
                           decimal, e.g. "6 3" (EraseSwap), "6 2 32 32" (WriteSwap
                           at 32 of 32 bytes), "5" (Disable)
  --received FILE          write every byte received, console included, to FILE
                           at exit
  --region-size BYTES      capacity of the update region (default 16777216)
  -h, --help               show this help
)";

[[noreturn]] void usage_error(const std::string& message) {
  fmt::print(stderr, "velk-sim: {}\nTry 'velk-sim --help'.\n", message);
  std::exit(2);
}

std::uint64_t number(std::string_view text, std::string_view option) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    usage_error(fmt::format("{}: not a number: {}", option, text));
  }
  return value;
}

std::pair<std::string_view, std::string_view> pair_of(std::string_view text,
                                                      std::string_view option) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) usage_error(fmt::format("{}: expected A:B", option));
  return {text.substr(0, colon), text.substr(colon + 1)};
}

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r') {
      out += '\r';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 't') {
      out += '\t';
    } else if (c == 'x') {
      const std::string_view digits = text.substr(i + 1, 2);
      unsigned value = 0;
      const auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
      if (ec != std::errc() || end == digits.data()) usage_error("bad \\x escape");
      i += static_cast<std::size_t>(end - digits.data());
      out += static_cast<char>(value);
    } else {
      out += c;
    }
  }
  return out;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

struct Scripted {
  std::size_t request = 0;
  velk_sim::Command command = velk_sim::Command::Other;
  velk_sim::Reaction reaction;
};

}  // namespace

int main(int argc, char** argv) {
  velk_sim::Options options;
  options.banner = "Velk console\r\n> ";
  // Only the region is ever looked at; a long run must not keep every frame.
  options.keep_history = false;
  std::vector<Scripted> script;
  std::string region_path;
  std::string log_path;
  std::string received_path;

  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size()) usage_error(fmt::format("{} needs a value", arg));
      return args[++i];
    };
    auto at = [&](velk_sim::Reaction reaction) {
      script.push_back({static_cast<std::size_t>(number(value(), arg)), {}, std::move(reaction)});
    };
    auto at_with = [&](auto&& fill) {
      const auto [n, v] = pair_of(value(), arg);
      velk_sim::Reaction reaction;
      fill(reaction, number(v, arg));
      script.push_back({static_cast<std::size_t>(number(n, arg)), {}, std::move(reaction)});
    };
    if (arg == "-h" || arg == "--help") {
      fmt::print("{}", kHelp);
      return 0;
    } else if (arg == "--banner") {
      options.banner = unescape(value());
    } else if (arg == "--console-reply") {
      options.console_reply = unescape(value());
    } else if (arg == "--endless-console") {
      options.endless_console = true;
    } else if (arg == "--hangup-in-console") {
      options.hang_up_in_console = std::chrono::milliseconds(number(value(), arg));
    } else if (arg == "--wire-speed") {
      options.wire_speed = true;
    } else if (arg == "--no-spin") {
      options.spin_waits = false;
    } else if (arg == "--latency-us") {
      options.latency = std::chrono::microseconds(number(value(), arg));
    } else if (arg == "--region-size") {
      options.region_capacity = number(value(), arg);
    } else if (arg == "--region") {
      region_path = value();
    } else if (arg == "--received") {
      received_path = value();
      options.keep_history = true;
    } else if (arg == "--log") {
      log_path = value();
    } else if (arg == "--fail-request") {
      at_with(
          [](velk_sim::Reaction& r, std::uint64_t v) { r.status = static_cast<std::uint16_t>(v); });
    } else if (arg == "--fail-command") {
      const auto [name, status] = pair_of(value(), arg);
      Scripted entry;
      if (!velk_sim::parse_command(name, entry.command)) {
        usage_error(fmt::format("{}: unknown command {}", arg, name));
      }
      entry.reaction.status = static_cast<std::uint16_t>(number(status, arg));
      script.push_back(std::move(entry));
    } else if (arg == "--payload-at") {
      at_with([](velk_sim::Reaction& r, std::uint64_t v) {
        r.payload = std::vector<std::uint8_t>(v, 0xA5);
      });
    } else if (arg == "--delay-at") {
      at_with(
          [](velk_sim::Reaction& r, std::uint64_t v) { r.delay = std::chrono::milliseconds(v); });
    } else if (arg == "--split-at") {
      at_with([](velk_sim::Reaction& r, std::uint64_t v) {
        r.split_at = 4;
        r.split_pause = std::chrono::milliseconds(v);
      });
    } else if (arg == "--bad-marker-at") {
      velk_sim::Reaction r;
      r.marker = 0x00;
      at(r);
    } else if (arg == "--oversized-at") {
      at_with([](velk_sim::Reaction& r, std::uint64_t v) {
        r.payload = std::vector<std::uint8_t>(v, 0x5A);
      });
    } else if (arg == "--silent-at") {
      velk_sim::Reaction r;
      r.silent = true;
      at(r);
    } else if (arg == "--mute-at") {
      velk_sim::Reaction r;
      r.mute = true;
      at(r);
    } else if (arg == "--hangup-at") {
      velk_sim::Reaction r;
      r.hang_up = true;
      at(r);
    } else {
      usage_error(fmt::format("unknown argument {}", arg));
    }
  }

  // The device thread must not take the signals; main waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  velk_update::UniqueFile log;
  if (!log_path.empty()) {
    log.reset(std::fopen(log_path.c_str(), "w"));
    if (!log) {
      fmt::print(stderr, "velk-sim: {}: {}\n", log_path, std::strerror(errno));
      return 1;
    }
  }
  // Set before the port is announced; frames cannot arrive earlier.
  std::atomic<velk_sim::SimDevice*> device_ptr = nullptr;
  options.on_frame = [&](const velk_sim::ReceivedFrame& frame) {
    if (log) {
      fmt::print(log.get(), "{}\n", frame.describe());
      std::fflush(log.get());
    }
    if (!region_path.empty() && frame.command() == velk_sim::Command::RequestReset &&
        device_ptr.load()->reset_scheduled()) {
      write_file(region_path, device_ptr.load()->region());
    }
  };

  auto device = velk_sim::SimDevice::start(std::move(options));
  if (!device) {
    fmt::print(stderr, "velk-sim: {}\n", device.error());
    return 1;
  }
  device_ptr = device->get();
  // Scripting before the port is announced, so nothing can reach the device first.
  for (auto& entry : script) {
    if (entry.request != 0) {
      (*device)->on_request(entry.request, std::move(entry.reaction));
    } else {
      (*device)->on_command(entry.command, std::move(entry.reaction));
    }
  }
  fmt::print("{}\n", (*device)->port());
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&signals, &signal_number);
  (*device)->stop();
  int status = 0;
  if (!region_path.empty() && !write_file(region_path, (*device)->region())) {
    fmt::print(stderr, "velk-sim: cannot write {}\n", region_path);
    status = 1;
  }
  if (!received_path.empty() && !write_file(received_path, (*device)->received())) {
    fmt::print(stderr, "velk-sim: cannot write {}\n", received_path);
    status = 1;
  }
  return status;
}
