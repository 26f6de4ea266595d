// The run-time half of the checked formats: each conversion is handed to snprintf on its own,
// with the argument converted to exactly the type that conversion reads.
#include "core/localisation/MessageFormat.h"

#include <cstdint>
#include <cstdio>

namespace vantor::format_detail {

namespace {

struct ArgumentKinds {
  std::span<const FormatArgument> args;
  std::size_t size() const { return args.size(); }
  ArgumentKind operator[](std::size_t i) const { return args[i].kind; }
};

// Appends one conversion `spec` ("%02X", "%*d" ...) filled with its '*' values and `value`.
template <typename T>
bool Print(std::string& out, const std::string& spec, std::span<const int> stars, T value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  const auto print = [&](char* buffer, std::size_t size) {
    switch (stars.size()) {
      case 0:
        return std::snprintf(buffer, size, spec.c_str(), value);
      case 1:
        return std::snprintf(buffer, size, spec.c_str(), stars[0], value);
      default:
        return std::snprintf(buffer, size, spec.c_str(), stars[0], stars[1], value);
    }
  };
#pragma GCC diagnostic pop
  char small[128];
  const int needed = print(small, sizeof small);
  if (needed < 0) return false;
  const auto length = static_cast<std::size_t>(needed);
  if (length < sizeof small) {
    out.append(small, length);
    return true;
  }
  const std::size_t start = out.size();
  out.resize(start + length + 1);
  print(out.data() + start, length + 1);
  out.resize(start + length);
  return true;
}

bool PrintSigned(std::string& out, const std::string& spec, std::span<const int> stars, const Conversion& c,
                 unsigned long long v) {
  switch (c.length) {
    case LengthModifier::kL:
      return Print(out, spec, stars, static_cast<long>(v));
    case LengthModifier::kLl:
      return Print(out, spec, stars, static_cast<long long>(v));
    case LengthModifier::kJ:
      return Print(out, spec, stars, static_cast<std::intmax_t>(v));
    case LengthModifier::kZ:
      return Print(out, spec, stars, static_cast<std::make_signed_t<std::size_t>>(v));
    case LengthModifier::kT:
      return Print(out, spec, stars, static_cast<std::ptrdiff_t>(v));
    default:  // none, h, hh: printf reads an int and narrows it itself
      return Print(out, spec, stars, static_cast<int>(v));
  }
}

bool PrintUnsigned(std::string& out, const std::string& spec, std::span<const int> stars, const Conversion& c,
                   unsigned long long v) {
  switch (c.length) {
    case LengthModifier::kL:
      return Print(out, spec, stars, static_cast<unsigned long>(v));
    case LengthModifier::kLl:
      return Print(out, spec, stars, v);
    case LengthModifier::kJ:
      return Print(out, spec, stars, static_cast<std::uintmax_t>(v));
    case LengthModifier::kZ:
      return Print(out, spec, stars, static_cast<std::size_t>(v));
    case LengthModifier::kT:
      return Print(out, spec, stars, static_cast<std::make_unsigned_t<std::ptrdiff_t>>(v));
    default:
      return Print(out, spec, stars, static_cast<unsigned int>(v));
  }
}

bool PrintOne(std::string& out, const Conversion& c, std::string_view format, std::span<const int> stars,
              const FormatArgument& value) {
  const std::string spec(format.substr(c.begin, c.end - c.begin));
  switch (c.type) {
    case 'd': case 'i':
      return PrintSigned(out, spec, stars, c, value.integer);
    case 'u': case 'o': case 'x': case 'X':
      return PrintUnsigned(out, spec, stars, c, value.integer);
    case 'c':
      return Print(out, spec, stars, static_cast<int>(value.integer));
    case 's':
      return Print(out, spec, stars, std::string(value.text).c_str());
    case 'p':
      return Print(out, spec, stars, value.pointer);
    default:  // the floating conversions
      if (c.length == LengthModifier::kLongDouble) return Print(out, spec, stars, value.floating);
      return Print(out, spec, stars, static_cast<double>(value.floating));
  }
}

}  // namespace

std::string FillFormat(std::string_view format, std::span<const FormatArgument> args) {
  if (!CheckConversions(format, ArgumentKinds{args}).ok()) return std::string(format);
  std::string out;
  out.reserve(format.size() + 8 * args.size());
  std::size_t next = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t percent = format.find('%', at);
    out.append(format.substr(at, percent == std::string_view::npos ? std::string_view::npos : percent - at));
    if (percent == std::string_view::npos) break;
    const Conversion c = ReadConversion(format, percent);
    at = c.end;
    if (c.type == '%') {
      out += '%';
      continue;
    }
    std::array<int, 2> stars{};
    std::size_t starCount = 0;
    if (c.starWidth) stars[starCount++] = static_cast<int>(args[next++].integer);
    if (c.starPrecision) stars[starCount++] = static_cast<int>(args[next++].integer);
    if (!PrintOne(out, c, format, std::span<const int>(stars.data(), starCount), args[next++])) {
      return std::string(format);
    }
  }
  return out;
}

}  // namespace vantor::format_detail
