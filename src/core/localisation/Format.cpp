// Old form: the unchecked varargs FormatText. The checked formats are in MessageFormat.cpp.
#include "core/localisation/Messages.h"

#include <cstdarg>
#include <cstdio>

namespace vantor {

std::string FormatText(std::string_view format, ...) {
  const std::string fmt(format);  // catalogue views are terminated; a copy keeps that certain
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int needed = std::vsnprintf(nullptr, 0, fmt.c_str(), args);
  std::string out;
  if (needed > 0) {
    out.resize(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(out.data(), out.size(), fmt.c_str(), again);
    out.resize(static_cast<std::size_t>(needed));
  }
#pragma GCC diagnostic pop
  va_end(again);
  va_end(args);
  return out;
}

}  // namespace vantor
