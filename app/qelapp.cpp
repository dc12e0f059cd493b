#include "app/qelapp.h"

#include <algorithm>
#include <cctype>

#include "app/accesscodes.h"
#include "platform/settings.h"

namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A level that can have an access code, written as one or two digits.
bool ParseLevel(const std::string& text, int& level) {
  if (text.empty() || text.size() > 2 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  level = std::stoi(text);
  return AccessCodes::HasCode(level);
}

// "4 is not a user level (1, 2, 3, 5-10)", the value quoted when it is not a number.
std::string NotALevel(const std::string& text) {
  const bool number = !text.empty() && text.size() <= 9 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  return (number ? text : Quoted(text)) + " is not a user level (1, 2, 3, 5-10)";
}

bool IsRegistrationSwitch(const std::string& name) {
  for (const char* known : {"RegServer", "UnregServer", "Embedding", "Automation"}) {
    if (EqualNoCase(name, known)) return true;
  }
  return false;
}

// An option with a value at args[i], "--name VALUE" or "--name=VALUE": true
// when args[i] is that option. `value` then holds the value (i moves past a
// separate one), or `missing` is set when none follows.
bool OptionValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name, std::string& value,
                 bool& missing) {
  const std::string& arg = args[i];
  missing = false;
  if (arg.starts_with(name + "=")) {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (arg != name) return false;
  missing = i + 1 == args.size();
  if (!missing) value = args[++i];
  return true;
}

}  // namespace

StartRequest ParseCommandLine(const std::vector<std::string>& args) {
  StartRequest request;
  // Asked for help, the program gives it, wherever the option stands and
  // whatever else the line holds.
  if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; })) {
    request.mode = StartMode::Help;
    return request;
  }
  const auto bad = [](std::string error) {
    StartRequest r;
    r.mode = StartMode::BadArguments;
    r.error = std::move(error);
    return r;
  };
  bool simulated = false;
  bool levelGiven = false;
  // Setting a code takes --trace beside it and nothing else; it is found
  // wherever it stands, as --help is.
  bool setCode = false;
  int codeLevel = 0;
  std::string beside;  // the first other argument
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    bool missing = false;
    if (OptionValue(args, i, "--set-access-code", value, missing)) {
      if (missing) return bad("--set-access-code: no level given");
      if (!ParseLevel(value, codeLevel)) return bad("--set-access-code: " + NotALevel(value));
      if (setCode) return bad("--set-access-code: one level only, not also " + value);
      setCode = true;
      continue;
    }
    if (arg != "--trace" && beside.empty()) beside = arg;
    if (arg == "--simulated") {
      simulated = true;
    } else if (arg.starts_with("--simulated=")) {
      request.generation = arg.substr(arg.find('=') + 1);
      if (request.generation != "kavel" && request.generation != "mirot" && request.generation != "novar") {
        return bad("--simulated: " + Quoted(request.generation) + " is not a chip generation (kavel, mirot, novar)");
      }
      simulated = true;
    } else if (OptionValue(args, i, "--level", value, missing)) {
      if (missing) return bad("--level: no level given");
      if (!ParseLevel(value, request.level)) return bad("--level: " + NotALevel(value));
      levelGiven = true;
    } else if (arg == "--trace") {
      request.trace = true;
    } else if (arg.size() > 1 && arg[0] == '-' && !IsRegistrationSwitch(arg.substr(1))) {
      return bad("unknown option " + arg);
    }
  }
  if (setCode) {
    if (!beside.empty()) {
      return bad(beside[0] == '-' ? "--set-access-code: not with " + beside
                                  : "--set-access-code: one level only, not also " + beside);
    }
    request.mode = StartMode::SetAccessCode;
    request.level = codeLevel;
    return request;
  }
  // A level without an access code is only for the simulated modem.
  if (levelGiven && !simulated) return bad("--level: only with --simulated (a real run asks for the access code)");
  if (simulated) {
    request.mode = StartMode::Simulated;
    return request;
  }
  // The registration switches count only as the rest of the command line
  // from a '-' or '/' on: scan the joined line as the original parser does.
  std::string line;
  for (std::size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
  for (std::size_t pos = line.find_first_of("-/"); pos != std::string::npos;
       pos = line.find_first_of("-/", pos + 1)) {
    const std::string rest = line.substr(pos + 1);
    if (EqualNoCase(rest, "UnregServer") || EqualNoCase(rest, "RegServer")) {
      request.mode = StartMode::EndAtOnce;
      return request;
    }
  }
  for (const auto& arg : args) {
    if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') &&
        (EqualNoCase(arg.substr(1), "Embedding") || EqualNoCase(arg.substr(1), "Automation"))) {
      request.mode = StartMode::RunWithoutWindow;
    }
  }
  return request;
}

int SetAccessCodeFrom(SettingsStore& store, int level, std::istream& in, std::ostream& out, bool twice) {
  // Both copies of the code are wiped whatever the outcome.
  std::string code, again;
  const auto wipe = [&] {
    code.assign(code.size(), '\0');
    again.assign(again.size(), '\0');
  };
  const auto readLine = [&](const char* prompt, std::string& into) {
    if (twice) out << prompt << std::flush;
    const bool read = static_cast<bool>(std::getline(in, into));
    if (twice) out << "\n";  // the typed line ending is not echoed
    if (!into.empty() && into.back() == '\r') into.pop_back();
    return read;
  };
  const std::string prompt = "Access code for level " + std::to_string(level) + ": ";
  if (!readLine(prompt.c_str(), code)) {
    out << "No access code given.\n";
    return 1;
  }
  if (!AccessCodes::IsValidCode(code)) {
    wipe();
    out << "An access code is " << AccessCodes::kMinLength << " to " << AccessCodes::kMaxLength
        << " printable characters.\n";
    return 1;
  }
  if (twice && (!readLine("The same code again: ", again) || again != code)) {
    wipe();
    out << "The two codes differ; nothing was stored.\n";
    return 1;
  }
  AccessCodes codes(store);
  const bool ok = codes.Set(level, code);
  wipe();
  if (!ok) {
    out << "The access code could not be stored in " << store.Path() << ": " << store.LastError() << "\n";
    return 1;
  }
  out << "Access code of level " << level << " stored in " << store.Path() << ".\n";
  return 0;
}
