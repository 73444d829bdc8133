/*
 * Keeps the registry of subcommands, with helpers for option values, error lines and a terminal
 * progress bar. The registry is a function-local static map, so each CommandRegistration built at
 * file scope finds it constructed whatever order the files are initialised in. Commands and
 * FindCommand hand out pointers into that map.
 */
#include "cli/Command.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>

namespace sg::cli {

namespace {
std::map<std::string, Command>& Registry() {
  static std::map<std::string, Command> registry;
  return registry;
}
}  // namespace

CommandRegistration::CommandRegistration(Command command) {
  std::string name = command.name;
  // The name is copied first because the key and the moved command are arguments of one call. With
  // a duplicate name emplace keeps the first registration.
  Registry().emplace(std::move(name), std::move(command));
}

std::vector<const Command*> Commands() {
  std::vector<const Command*> list;
  // Map nodes never move, so the pointers stay valid, and the list comes out in name order.
  for (const auto& [name, command] : Registry()) list.push_back(&command);
  return list;
}

const Command* FindCommand(const std::string& name) {
  auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : &it->second;
}

const std::string& OptionValue(const Args& args, std::size_t& i) {
  if (i + 1 >= args.size()) throw UsageError("option " + args[i] + " needs a value");
  ++i;
  return args[i];
}

int NumberOption(const std::string& option, const std::string& text, int min, int max) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The range check covers overflow through ec, and the end check rejects trailing text such as
  // "4x". A leading '+' or space also fails, and so does "0" when min is 1.
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max)
    throw UsageError("option " + option + " takes a number from " + std::to_string(min) + " to " + std::to_string(max) +
                     ", not '" + text + "'");
  return value;
}

void PrintError(const std::string& path, const std::string& message) {
  std::string line = path + ": " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// total_ is at least 1, so Set never divides by zero.
ProgressBar::ProgressBar(int total) : total_(std::max(total, 1)), active_(::isatty(2) == 1) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Set(int done) {
  if (!active_) return;
  constexpr int kWidth = 40;
  done_ = std::clamp(done, 0, total_);
  // The product is widened to long long so large totals cannot overflow. For example, 5 of 20
  // gives 5*40/20 = 10 '#'.
  int filled = static_cast<int>(static_cast<long long>(done_) * kWidth / total_);
  std::string line = "\r[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                     std::to_string(done_) + "/" + std::to_string(total_);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Clear() {
  if (!drawn_) return;
  std::string clear = "\r" + std::string(64, ' ') + "\r";
  std::fwrite(clear.data(), 1, clear.size(), stderr);
  std::fflush(stderr);
  drawn_ = false;
}

void ProgressBar::Finish() {
  Clear();
  // After Finish, Set draws nothing more.
  active_ = false;
}

}  // namespace sg::cli
