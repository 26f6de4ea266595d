#include "common/OptionParser.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <utility>

namespace vantor::common {

namespace {

bool IsLongOption(const std::string& word) { return word.size() > 2 && word.rfind("--", 0) == 0; }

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

  // Options with an optional value are whole words: taken here, in the line's order among
  // themselves, and left out of what CLI11 reads.
  for (auto it = head.begin(); it != head.end();) {
    const Value* optional = IsLongOption(*it) ? FindOptional(it->substr(0, it->find('='))) : nullptr;
    if (optional == nullptr) {
      ++it;
      continue;
    }
    const auto eq = it->find('=');
    if (std::string problem = optional->take(eq == std::string::npos ? std::string() : it->substr(eq + 1));
        !problem.empty()) {
      result.error = std::move(problem);
      return result;
    }
    it = head.erase(it);
  }

  // CLI11 takes the values: "--name=value", or the next word unless that looks like an option.
  // Kept options and single-dash words are not declared to it, so they stay among the words it
  // leaves, in their places.
  CLI::App app;
  app.set_help_flag();
  app.allow_extras();
  std::map<const CLI::Option*, const Value*> valueOf;
  std::map<const CLI::Option*, const Flag*> flagOf;
  for (const Value& v : values_) {
    CLI::Option* option = app.add_option(v.name)->expected(0, 1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    valueOf[option] = &v;
  }
  for (const Flag& f : flags_) {
    if (IsLongOption(f.name)) flagOf[app.add_flag(f.name)] = &f;
  }
  std::vector<std::string> reversed(head.rbegin(), head.rend());  // CLI11 reads from the back
  try {
    app.parse(reversed);
  } catch (const CLI::Error& e) {
    result.error = e.what();
    return result;
  }

  // One entry per occurrence, in the line's order; an option's results line up with its entries.
  std::map<const CLI::Option*, std::size_t> occurrences;
  for (const CLI::Option* option : app.parse_order()) {
    const std::size_t index = occurrences[option]++;
    if (const auto v = valueOf.find(option); v != valueOf.end()) {
      const auto& values = option->results();
      const std::string value = index < values.size() ? values[index] : std::string();
      if (value.empty()) {
        result.error = v->second->name + " needs a value";
        return result;
      }
      if (std::string problem = v->second->take(value); !problem.empty()) {
        result.error = std::move(problem);
        return result;
      }
    } else if (const auto f = flagOf.find(option); f != flagOf.end()) {
      f->second->set();
    }
  }

  for (const std::string& word : app.remaining()) {
    if (const Kept* k = FindKept(word)) {
      result.positional.push_back(k->keptAs);
    } else if (const Flag* f = FindFlag(word)) {  // a single-dash word such as "-h"
      f->set();
    } else {
      result.positional.push_back(word);
    }
  }
  if (marker != args.end()) result.positional.insert(result.positional.end(), marker + 1, args.end());
  return result;
}

}  // namespace vantor::common
