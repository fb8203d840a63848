// Command-line parsing for the vistrel tool: positional operands plus
// "--name VALUE" / "--name=VALUE" options, kept in the order given so that
// options which act in sequence (processing steps) can be applied that way.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vistrel::cli {

struct OptionRule {
  const char* name;  // without the leading "--"
  bool takesValue;
};

struct Option {
  std::string name;
  std::string value;
};

struct Arguments {
  std::vector<std::string> operands;
  std::vector<Option> options;

  bool Has(const std::string& name) const;
  // The last value given for `name`.
  std::optional<std::string> Value(const std::string& name) const;
  std::vector<std::string> Values(const std::string& name) const;
};

// Parses `args` against the known options; an unknown option or a missing
// value gives none and a message in `problem`.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, const std::vector<OptionRule>& known,
                                        std::string& problem);

// A non-negative decimal number, or none.
std::optional<int> ParseCount(const std::string& text);

}  // namespace vistrel::cli
