#include "tools/phone_command.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tapi/device_configuration.h"
#include "telephony/result_texts.h"
#include "telephony/tel_phone.h"
#include "tools/phone_names.h"

namespace telvora::tools {
namespace {

using Json = nlohmann::ordered_json;
using telephony::TelPhone;

constexpr int kExitOk = 0;
constexpr int kExitCallFailed = 1;
constexpr int kExitError = 2;
constexpr int kDefaultDialTimeoutMs = 60000;
// Both waits run on a Qt timer, which counts milliseconds in an int.
constexpr int kLongestWaitMs = std::numeric_limits<int>::max();
constexpr double kLongestHangupAfterSeconds = kLongestWaitMs / 1000;

constexpr char kUsage[] =
    "usage: telvora-phone lines\n"
    "       telvora-phone dial NUMBER [--line N] [--media voice|data|fax] [--hangup-after SECONDS]"
    " [--timeout MS]\n"
    "\n"
    "dial: --hangup-after 0 to 2147483 seconds, --timeout 0 to 2147483647 ms (default 60000).\n"
    "Exit status: 0 when the call reached the far end (ringing or connected) and was ended\n"
    "as asked; 1 when it ended busy, without dial tone, without answer or with a call error;\n"
    "2 on any other error. TELVORA_MODEMS lists modem devices separated by ',' only.\n";

struct UsageError {
  std::string message;
};

// Writes the JSON lines, each stamped with the seconds since start.
class EventWriter {
 public:
  explicit EventWriter(std::ostream& out) : out_(out), start_(std::chrono::steady_clock::now()) {}

  void Emit(const std::string& event, const Json& fields) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    Json rest;
    rest["event"] = event;
    for (const auto& [key, value] : fields.items()) rest[key] = value;
    // "t" always with three decimals, which a JSON number would not keep.
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld.%03lld", static_cast<long long>(elapsed.count() / 1000),
                  static_cast<long long>(elapsed.count() % 1000));
    out_ << "{\"t\":" << stamp << "," << rest.dump().substr(1) << '\n';
    out_.flush();
  }

  void Result(const std::string& op, int code) {
    Emit("result", Json{{"op", op}, {"code", code}, {"text", telephony::ResultText(code)}});
  }

 private:
  std::ostream& out_;
  std::chrono::steady_clock::time_point start_;
};

std::string Failure(const std::string& op, int code) {
  return op + " failed (" + std::to_string(code) + "): " + telephony::ResultText(code);
}

int Fail(std::ostream& err, const std::string& message) {
  err << "telvora-phone: " << message << '\n';
  return kExitError;
}

int ParseInt(const std::string& option, const std::string& text, const std::string& range = "") {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  throw UsageError{"invalid value for " + option + ": " + text + range};
}

// Seconds within what the hang-up timer can count.
double ParseSeconds(const std::string& option, const std::string& text) {
  try {
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    if (used == text.size() && std::isfinite(value) && value >= 0 && value <= kLongestHangupAfterSeconds) {
      return value;
    }
  } catch (const std::exception&) {
  }
  throw UsageError{"invalid value for " + option + ": " + text + " (0 to " +
                   std::to_string(static_cast<int>(kLongestHangupAfterSeconds)) + " seconds)"};
}

int Lines(std::ostream& out, std::ostream& err) {
  EventWriter writer(out);
  TelPhone phone(nullptr);
  std::optional<int> init_error;
  phone.OnLineState = [&](telephony::TSender, telephony::TLineState state, int param) {
    if (state == telephony::lsError) init_error = param;
  };
  const int count = phone.NumberOfLines();
  if (init_error) return Fail(err, Failure("TAPI initialisation", *init_error));
  std::optional<std::string> failure;
  for (int id = 0; id < count; ++id) {
    int caps = 0, addresses = 0;
    std::u16string name;
    const int caps_result = phone.GetLineCaps(id, caps);
    const int name_result = phone.GetLineName(id, name);
    const int addresses_result = phone.GetNumberOfAddresses(id, addresses);
    for (const auto& [op, code] : {std::pair<const char*, int>{"GetLineCaps", caps_result},
                                   {"GetLineName", name_result},
                                   {"GetNumberOfAddresses", addresses_result}}) {
      if (code == 0) continue;
      writer.Result(op, code);
      if (!failure) failure = Failure(op, code) + " (line " + std::to_string(id) + ")";
    }
    writer.Emit("line", Json{{"id", id},
                             {"name", QString::fromStdU16String(name).toStdString()},
                             {"caps", caps},
                             {"addresses", addresses}});
  }
  return failure ? Fail(err, *failure) : kExitOk;
}

struct DialOptions {
  std::string number;
  int line = 0;
  telephony::TMediaMode media = telephony::mmVoice;
  std::optional<double> hangup_after;
  int timeout_ms = kDefaultDialTimeoutMs;
};

DialOptions ParseDial(const std::vector<std::string>& args) {
  DialOptions o;
  bool have_number = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
      return args[++i];
    };
    if (a == "--line") {
      const std::string range = " (0 to " + std::to_string(std::numeric_limits<int>::max()) + ")";
      o.line = ParseInt(a, value(), range);
      if (o.line < 0) throw UsageError{"invalid value for --line: " + args[i] + range};
    } else if (a == "--media") {
      const std::string& m = value();
      if (m == "voice") {
        o.media = telephony::mmVoice;
      } else if (m == "data") {
        o.media = telephony::mmData;
      } else if (m == "fax") {
        o.media = telephony::mmFax;
      } else {
        throw UsageError{"invalid value for --media: " + m};
      }
    } else if (a == "--hangup-after") {
      o.hangup_after = ParseSeconds(a, value());
    } else if (a == "--timeout") {
      const std::string range = " (0 to " + std::to_string(kLongestWaitMs) + " ms)";
      o.timeout_ms = ParseInt(a, value(), range);
      if (o.timeout_ms < 0) throw UsageError{"invalid value for --timeout: " + args[i] + range};
    } else if (a.rfind("--", 0) == 0) {
      throw UsageError{"unknown option " + a};
    } else if (!have_number) {
      o.number = a;
      have_number = true;
    } else {
      throw UsageError{"unexpected argument " + a};
    }
  }
  if (!have_number) throw UsageError{"dial needs a NUMBER"};
  // An empty dial string would only take the line off hook; the phone
  // book's own empty dial is its business, a script's is a slip.
  if (o.number.find_first_not_of(' ') == std::string::npos) throw UsageError{"dial needs a NUMBER, not an empty one"};
  return o;
}

// How a call ended, from its states: it reached the far end (ringing,
// connected, handed to a fax layer) or why it did not.
class CallOutcome {
 public:
  void Saw(telephony::TCallState state, int code) {
    switch (state) {
      case telephony::csRingBack:
      case telephony::csConnected:
      case telephony::csWaitingForFaxCommand: reached_ = true; break;
      case telephony::csBusy: Fail("the call ended busy"); break;
      case telephony::csNoDialTone: Fail("the call ended without dial tone"); break;
      case telephony::csRemotePartyDisconnected:
        if (!reached_) Fail("the call ended without answer");
        break;
      case telephony::csError: Fail(Failure("the call", code)); break;
      default: break;
    }
  }
  void RequestFailed(int code) { Fail(Failure("the request", code)); }
  // Why the call counts as failed, or nothing when it reached the far end.
  std::optional<std::string> Failed() const {
    if (failure_) return failure_;
    if (!reached_) return std::string("the call ended before it reached the far end");
    return std::nullopt;
  }

 private:
  void Fail(const std::string& why) {
    if (!failure_) failure_ = why;
  }
  bool reached_ = false;
  std::optional<std::string> failure_;
};

int Dial(const DialOptions& o, std::ostream& out, std::ostream& err) {
  EventWriter writer(out);
  TelPhone phone(nullptr);
  phone.SetMediaMode(o.media);
  QEventLoop loop;
  std::optional<std::string> failure;  // an error other than the call's own
  CallOutcome outcome;
  bool idle = false, request_failed = false;
  phone.OnLineState = [&](telephony::TSender, telephony::TLineState state, int param) {
    writer.Emit("line-state", Json{{"state", LineStateName(state)}, {"param", param}});
    if (state == telephony::lsError) {
      // A make-call reply that failed or never came: the call failed.
      outcome.RequestFailed(param);
      request_failed = true;
      loop.quit();
    } else if (state == telephony::lsDeactivated && param == 0) {
      if (!failure) failure = "the line was closed";
      loop.quit();
    }
  };
  phone.OnCallState = [&](telephony::TSender, telephony::TCallState state, int p1, int p2, int call) {
    writer.Emit("call-state",
                Json{{"state", CallStateName(state)}, {"param1", p1}, {"param2", p2}, {"call", call}});
    outcome.Saw(state, p1);
    if (state == telephony::csDisconnected || state == telephony::csOfferedCallDropped) {
      idle = true;
      loop.quit();
    }
  };

  int result = phone.LineActive(o.line, true);
  writer.Result("LineActive", result);
  if (result != 0) return Fail(err, Failure("LineActive", result));
  result = phone.DialNumber(o.number, 0);
  writer.Result("DialNumber", result);
  if (result != 0) return Fail(err, Failure("DialNumber", result));

  QTimer hangup_timer;
  hangup_timer.setSingleShot(true);
  QObject::connect(&hangup_timer, &QTimer::timeout, [&] {
    const int code = phone.Hangup();
    writer.Result("Hangup", code);
    if (code != 0 && !failure) failure = Failure("Hangup", code);
  });
  if (o.hangup_after) hangup_timer.start(static_cast<int>(std::llround(*o.hangup_after * 1000)));
  bool timed_out = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] {
    timed_out = true;
    loop.quit();
  });
  deadline.start(o.timeout_ms);
  if (!idle && !failure && !request_failed) loop.exec();
  if (failure) return Fail(err, *failure);
  if (timed_out && !idle && !request_failed) {
    return Fail(err, "the call did not end within " + std::to_string(o.timeout_ms) + " ms");
  }
  if (const auto why = outcome.Failed()) {
    err << "telvora-phone: " << *why << '\n';
    return kExitCallFailed;
  }
  return kExitOk;
}

}  // namespace

int RunPhoneCommand(int argc, char** argv, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty()) throw UsageError{"missing command (lines or dial)"};
    for (const std::string& a : args) {
      if (a == "--help" || a == "-h") {
        out << kUsage;
        return kExitOk;
      }
    }
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "lines" || command == "dial") {
      if (const auto problem = tapi::DeviceEnvironmentProblem()) return Fail(err, *problem);
    }
    if (command == "lines") {
      if (!args.empty()) throw UsageError{"unexpected argument " + args.front()};
      return Lines(out, err);
    }
    if (command == "dial") return Dial(ParseDial(args), out, err);
    throw UsageError{"unknown command " + command};
  } catch (const UsageError& e) {
    return Fail(err, e.message);
  }
}

}  // namespace telvora::tools
