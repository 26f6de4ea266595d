#include "common/OptionParser.h"

#include <algorithm>
#include <utility>

namespace vantor::common {

namespace {

bool IsLongOption(const std::string& word) { return word.size() > 2 && word.rfind("--", 0) == 0; }

// Whether a word can be an option's value: not empty, and not an option itself ("-" alone and
// negative numbers are values; "--", "--yes" and "-x" are not).
bool IsValueWord(const std::string& word) {
  if (word.empty() || word == "--") return false;
  if (word[0] != '-' || word.size() == 1) return true;
  return (word[1] >= '0' && word[1] <= '9') || word[1] == '.';
}

}  // namespace

void OptionParser::AddValue(std::string name, ValueHandler take) {
  values_.push_back(Value{std::move(name), std::move(take)});
}

void OptionParser::AddOptionalValue(std::string name, ValueHandler take) {
  optionals_.push_back(Value{std::move(name), std::move(take)});
}

void OptionParser::AddFlag(std::string name, FlagHandler set) {
  flags_.push_back(Flag{std::move(name), std::move(set)});
}

void OptionParser::AddKept(std::string name, std::string keptAs) {
  kept_.push_back(Kept{std::move(name), std::move(keptAs)});
}

void OptionParser::AddHelp(std::string name) { help_.push_back(std::move(name)); }

const OptionParser::Value* OptionParser::FindValue(const std::string& name) const {
  const auto it = std::find_if(values_.begin(), values_.end(), [&](const Value& v) { return v.name == name; });
  return it == values_.end() ? nullptr : &*it;
}

const OptionParser::Value* OptionParser::FindOptional(const std::string& name) const {
  const auto it = std::find_if(optionals_.begin(), optionals_.end(), [&](const Value& v) { return v.name == name; });
  return it == optionals_.end() ? nullptr : &*it;
}

const OptionParser::Flag* OptionParser::FindFlag(const std::string& name) const {
  const auto it = std::find_if(flags_.begin(), flags_.end(), [&](const Flag& f) { return f.name == name; });
  return it == flags_.end() ? nullptr : &*it;
}

const OptionParser::Kept* OptionParser::FindKept(const std::string& name) const {
  const auto it = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.name == name; });
  return it == kept_.end() ? nullptr : &*it;
}

bool OptionParser::IsHelp(const std::string& word) const {
  return std::find(help_.begin(), help_.end(), word) != help_.end();
}

OptionParser::Result OptionParser::Parse(const std::vector<std::string>& args) const {
  Result result;
  // No option ever takes "--" as its value (a value that looks like an option is never taken),
  // so the first one on the line is the end of the options.
  const auto marker = std::find(args.begin(), args.end(), std::string("--"));
  std::vector<std::string> head(args.begin(), marker);

  if (std::any_of(head.begin(), head.end(), [&](const std::string& word) { return IsHelp(word); })) {
    result.help = true;
    return result;
  }

  // Every word of the head that looks like a long option is one (values never do), so the
  // malformed ones can be told in the line's order before anything is taken.
  for (const std::string& word : head) {
    if (!IsLongOption(word)) continue;
    const auto eq = word.find('=');
    const std::string name = word.substr(0, eq);
    const bool inlineValue = eq != std::string::npos;
    if (FindValue(name) != nullptr) {
      if (inlineValue && eq + 1 == word.size()) {
        result.error = name + " needs a value";
        return result;
      }
    } else if (FindOptional(name) != nullptr) {
      if (inlineValue && eq + 1 == word.size()) {
        result.error = name + " needs a value";
        return result;
      }
    } else if (FindFlag(name) != nullptr || FindKept(name) != nullptr || IsHelp(name)) {
      if (inlineValue) {
        result.error = name + " takes no value";
        return result;
      }
    } else {
      result.error = "unknown option " + name;
      return result;
    }
  }

  // One pass in the line's order: every option word takes its value (from after '=', or the next
  // word unless that looks like an option) and runs its handler; the other words are positional.
  for (std::size_t i = 0; i < head.size(); ++i) {
    const std::string& word = head[i];
    if (IsLongOption(word)) {
      const auto eq = word.find('=');
      const std::string name = word.substr(0, eq);
      const bool inlineValue = eq != std::string::npos;
      if (const Value* optional = FindOptional(name)) {
        if (std::string problem = optional->take(inlineValue ? word.substr(eq + 1) : std::string()); !problem.empty()) {
          result.error = std::move(problem);
          return result;
        }
      } else if (const Value* value = FindValue(name)) {
        std::string taken;
        if (inlineValue) {
          taken = word.substr(eq + 1);
        } else if (i + 1 < head.size() && IsValueWord(head[i + 1])) {
          taken = head[++i];
        } else {
          result.error = name + " needs a value";
          return result;
        }
        if (std::string problem = value->take(taken); !problem.empty()) {
          result.error = std::move(problem);
          return result;
        }
      } else if (const Flag* flag = FindFlag(name)) {
        flag->set();
      } else if (const Kept* kept = FindKept(name)) {
        result.positional.push_back(kept->keptAs);
      }
      continue;
    }
    if (const Flag* flag = FindFlag(word)) {  // a single-dash flag such as "-v"
      flag->set();
      continue;
    }
    result.positional.push_back(word);
  }
  if (marker != args.end()) result.positional.insert(result.positional.end(), marker + 1, args.end());
  return result;
}

}  // namespace vantor::common
