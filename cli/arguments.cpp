/*
 * Turns the command line's words into operands and named options in one left-to-right pass, then
 * answers lookups by name. ParseArguments checks names against the caller's rules, so the lookups
 * just compare strings, and a repeated option stays as separate entries. ParseCount is the strict
 * number reader for values stored as text.
 */
#include "cli/arguments.h"

#include <charconv>

namespace vistrel::cli {

bool Arguments::Has(const std::string& name) const {
  for (const Option& option : options)
    if (option.name == name) return true;
  return false;
}

std::optional<std::string> Arguments::Value(const std::string& name) const {
  std::optional<std::string> found;
  // There is no early exit, so a later match overwrites an earlier one: --format a --format b
  // gives b.
  for (const Option& option : options)
    if (option.name == name) found = option.value;
  return found;
}

std::vector<std::string> Arguments::Values(const std::string& name) const {
  std::vector<std::string> values;
  for (const Option& option : options)
    if (option.name == name) values.push_back(option.value);
  return values;
}

std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, const std::vector<OptionRule>& known,
                                        std::string& problem) {
  Arguments parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      parsed.operands.push_back(arg);
      continue;
    }
    // Splits at the first '=' only: --option=q=80 gives the name "option" and the value "q=80".
    size_t equals = arg.find('=');
    std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const OptionRule* rule = nullptr;
    for (const OptionRule& candidate : known)
      if (name == candidate.name) rule = &candidate;
    if (!rule) {
      problem = "unknown option --" + name;
      return std::nullopt;
    }
    Option option{name, {}};
    if (rule->takesValue) {
      if (equals != std::string::npos) {
        option.value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // Takes the next argument even if it starts with "--"; the increment keeps the loop from
        // reading it again.
        option.value = args[++i];
      } else {
        problem = "--" + name + " needs a value";
        return std::nullopt;
      }
    } else if (equals != std::string::npos) {
      problem = "--" + name + " takes no value";
      return std::nullopt;
    }
    parsed.options.push_back(std::move(option));
  }
  return parsed;
}

std::optional<int> ParseCount(const std::string& text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text and overflow set the error, and the end check rejects leftovers, as in "12px".
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace vistrel::cli
