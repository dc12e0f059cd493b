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

}  // namespace

StartRequest ParseCommandLine(const std::vector<std::string>& args) {
  StartRequest request;
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    request.mode = StartMode::Help;
    return request;
  }
  if (!args.empty() && args[0] == "--set-access-code") {
    request.mode = StartMode::BadArguments;
    if (args.size() == 2 && !args[1].empty() && args[1].size() <= 2 &&
        std::all_of(args[1].begin(), args[1].end(), [](char c) { return c >= '0' && c <= '9'; })) {
      request.level = std::stoi(args[1]);
      if (AccessCodes::HasCode(request.level)) request.mode = StartMode::SetAccessCode;
    }
    return request;
  }
  if (std::find(args.begin(), args.end(), "--simulated") != args.end()) {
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

int SetAccessCodeFrom(SettingsStore& store, int level, std::istream& in, std::ostream& out) {
  std::string code;
  if (!std::getline(in, code)) {
    out << "No access code given.\n";
    return 1;
  }
  if (!code.empty() && code.back() == '\r') code.pop_back();
  if (!AccessCodes::IsValidCode(code)) {
    code.assign(code.size(), '\0');
    out << "An access code is " << AccessCodes::kMinLength << " to " << AccessCodes::kMaxLength
        << " printable characters.\n";
    return 1;
  }
  AccessCodes codes(store);
  const bool ok = codes.Set(level, code);
  code.assign(code.size(), '\0');
  if (!ok) {
    out << "The access code could not be stored in " << store.Path() << ": " << store.LastError() << "\n";
    return 1;
  }
  out << "Access code of level " << level << " stored in " << store.Path() << ".\n";
  return 0;
}
