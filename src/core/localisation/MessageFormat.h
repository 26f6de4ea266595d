// Formats checked against their arguments.
//
//   FormatMessage(MessageId::kFlashProgramDone, language, bytes)
//   FormatText("\n    %d MHz: 0x%02X", megahertz, reply[0])
//   FormatRuntime(formatMadeAtRunTime, args...)
//
// FormatMessage reads the English AND the Russian text of the id while compiling, FormatText the
// literal, and the call does not compile when a printf conversion and its argument disagree or
// the count of arguments is not the count of conversions. FormatRuntime applies the same rules
// at run time and gives the format text back unfilled on a mismatch. Either way no argument
// reaches the C library under a conversion that does not take it.
//
// What each conversion takes:
//   %d %i %u %o %x %X (length modifiers hh h l ll j z t) and %c: an integer type, char included;
//       bool and the wide character types are refused. The value is converted to the type the
//       conversion reads (int for %d and %c, unsigned int for %X, long for %ld ...) as a
//       static_cast would, so a std::size_t or a std::uint8_t is fine for %d.
//   %f %F %e %E %g %G %a %A, also with l: float or double. With L: long double only.
//   %s: const char*, char*, a char array, std::string or std::string_view (a terminated copy is
//       made where needed; a null pointer prints "(null)").
//   %p: a data pointer other than a char pointer (char pointers are strings: cast to const void*).
//   * as width or precision: one integer argument each, before the value.
//   %%: no argument, and nothing between the two signs.
// Anything else is refused as a format: %n, %lc, %ls, %hs, positional arguments ("%1$d"), a
// lone '%' or one before a letter that is no conversion.
//
// The id of FormatMessage must be a constant: where the code picks one of two messages, pick
// between two calls (`isFlash ? FormatMessage(kA, ...) : FormatMessage(kB, ...)`), or take
// GetMessageText(id, language) to FormatRuntime.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/localisation/MessageCatalogueData.h"
#include "core/localisation/MessageIds.h"
#include "core/localisation/Messages.h"

namespace vantor {

// Why a format and an argument list do not go together.
enum class FormatProblem : std::uint8_t {
  kNone,
  kUnknownMessage,     // the id has no row in the catalogue
  kBadConversion,      // a '%' that starts no conversion this formatter takes
  kTooFewArguments,    // a conversion (or its '*') has no argument left
  kTooManyArguments,   // arguments are left when the conversions are done
  kArgumentMismatch,   // an argument is not of a type its conversion takes
};

struct FormatCheck {
  FormatProblem problem = FormatProblem::kNone;
  std::size_t argument = 0;  // index of the argument concerned (for kTooManyArguments: the first extra one)
  std::size_t offset = 0;    // where in the text: the '%' of the conversion, or the text's length
  bool inRussian = false;    // the problem is in the Russian text (the English one was checked first)

  constexpr bool ok() const { return problem == FormatProblem::kNone; }
  friend constexpr bool operator==(const FormatCheck&, const FormatCheck&) = default;
};

namespace format_detail {

enum class ArgumentKind : std::uint8_t { kInteger, kFloating, kLongDouble, kString, kPointer, kUnsupported };

template <typename T, typename... Of>
inline constexpr bool kIsOneOf = (std::is_same_v<T, Of> || ...);

// The kind of an argument of type T (already decayed: arrays are pointers, no cv, no reference).
template <typename T>
constexpr ArgumentKind KindOf() {
  if constexpr (kIsOneOf<T, bool, wchar_t, char8_t, char16_t, char32_t>) {
    return ArgumentKind::kUnsupported;
  } else if constexpr (std::is_integral_v<T>) {
    return ArgumentKind::kInteger;
  } else if constexpr (kIsOneOf<T, float, double>) {
    return ArgumentKind::kFloating;
  } else if constexpr (std::is_same_v<T, long double>) {
    return ArgumentKind::kLongDouble;
  } else if constexpr (kIsOneOf<T, const char*, char*, std::string, std::string_view>) {
    return ArgumentKind::kString;
  } else if constexpr (std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>) {
    return ArgumentKind::kPointer;
  } else {
    return ArgumentKind::kUnsupported;
  }
}

template <typename... Args>
inline constexpr std::array<ArgumentKind, sizeof...(Args)> kKindsOf{KindOf<std::decay_t<Args>>()...};

enum class LengthModifier : std::uint8_t { kNone, kHh, kH, kL, kLl, kJ, kZ, kT, kLongDouble };

// One '%' sequence of a format text.
struct Conversion {
  std::size_t begin = 0;  // the '%'
  std::size_t end = 0;    // one past the conversion character (or the text's end)
  bool starWidth = false;
  bool starPrecision = false;
  LengthModifier length = LengthModifier::kNone;
  char type = '\0';  // 'd', 's', '%' ...; '\0' when the text ends first
  bool valid = false;
};

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsValid(const Conversion& c) {
  switch (c.type) {
    case '%':
      return c.end == c.begin + 2;
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
      return c.length != LengthModifier::kLongDouble;
    case 'c': case 's': case 'p':
      return c.length == LengthModifier::kNone;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
      return c.length == LengthModifier::kNone || c.length == LengthModifier::kL ||
             c.length == LengthModifier::kLongDouble;
    default:
      return false;
  }
}

// The conversion whose '%' is format[at].
constexpr Conversion ReadConversion(std::string_view format, std::size_t at) {
  Conversion c;
  c.begin = at;
  std::size_t j = at + 1;
  const auto peek = [&] { return j < format.size() ? format[j] : '\0'; };
  while (peek() != '\0' && std::string_view("-+ #0").find(peek()) != std::string_view::npos) ++j;
  if (peek() == '*') {
    c.starWidth = true;
    ++j;
  } else {
    while (IsDigit(peek())) ++j;
  }
  if (peek() == '.') {
    ++j;
    if (peek() == '*') {
      c.starPrecision = true;
      ++j;
    } else {
      while (IsDigit(peek())) ++j;
    }
  }
  const auto take = [&](char first, LengthModifier one, LengthModifier two) {
    if (peek() != first) return false;
    ++j;
    c.length = one;
    if (peek() == first && two != one) {
      ++j;
      c.length = two;
    }
    return true;
  };
  take('h', LengthModifier::kH, LengthModifier::kHh) || take('l', LengthModifier::kL, LengthModifier::kLl) ||
      take('j', LengthModifier::kJ, LengthModifier::kJ) || take('z', LengthModifier::kZ, LengthModifier::kZ) ||
      take('t', LengthModifier::kT, LengthModifier::kT) ||
      take('L', LengthModifier::kLongDouble, LengthModifier::kLongDouble);
  c.type = peek();
  if (j < format.size()) ++j;
  c.end = j;
  c.valid = IsValid(c);
  return c;
}

constexpr bool Takes(const Conversion& c, ArgumentKind kind) {
  switch (c.type) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c':
      return kind == ArgumentKind::kInteger;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
      return kind == (c.length == LengthModifier::kLongDouble ? ArgumentKind::kLongDouble : ArgumentKind::kFloating);
    case 's':
      return kind == ArgumentKind::kString;
    case 'p':
      return kind == ArgumentKind::kPointer;
    default:
      return false;
  }
}

// Walks the conversions of `format` against the argument kinds (anything with size() and
// operator[] giving an ArgumentKind).
template <typename Kinds>
constexpr FormatCheck CheckConversions(std::string_view format, const Kinds& kinds) {
  const std::size_t count = kinds.size();
  std::size_t next = 0;
  const auto take = [&](const Conversion& c, bool isValue) -> FormatCheck {
    if (next >= count) return {FormatProblem::kTooFewArguments, next, c.begin};
    if (isValue ? !Takes(c, kinds[next]) : kinds[next] != ArgumentKind::kInteger) {
      return {FormatProblem::kArgumentMismatch, next, c.begin};
    }
    ++next;
    return {};
  };
  for (std::size_t at = format.find('%'); at != std::string_view::npos; at = format.find('%', at)) {
    const Conversion c = ReadConversion(format, at);
    at = c.end;
    if (!c.valid) return {FormatProblem::kBadConversion, next, c.begin};
    if (c.type == '%') continue;
    if (c.starWidth) {
      if (const FormatCheck check = take(c, false); !check.ok()) return check;
    }
    if (c.starPrecision) {
      if (const FormatCheck check = take(c, false); !check.ok()) return check;
    }
    if (const FormatCheck check = take(c, true); !check.ok()) return check;
  }
  if (next < count) return {FormatProblem::kTooManyArguments, next, format.size()};
  return {};
}

// Reached only while a format is checked during compilation. Not being constexpr, each of these
// stops the compilation, and the compiler's message names it: the name says what is wrong, the
// notes above it show the id (or the literal) and the argument types. CheckFormat<Args...>(id)
// tells which argument and where in which text.
inline void MessageIdHasNoCatalogueRow() {}
inline void FormatHasAConversionThatIsNotSupported() {}
inline void FormatHasMoreConversionsThanArguments() {}
inline void FormatHasFewerConversionsThanArguments() {}
inline void ArgumentTypeDoesNotMatchItsConversion() {}

constexpr void RefuseUnlessOk(FormatCheck check) {
  switch (check.problem) {
    case FormatProblem::kNone:
      return;
    case FormatProblem::kUnknownMessage:
      MessageIdHasNoCatalogueRow();
      return;
    case FormatProblem::kBadConversion:
      FormatHasAConversionThatIsNotSupported();
      return;
    case FormatProblem::kTooFewArguments:
      FormatHasMoreConversionsThanArguments();
      return;
    case FormatProblem::kTooManyArguments:
      FormatHasFewerConversionsThanArguments();
      return;
    case FormatProblem::kArgumentMismatch:
      ArgumentTypeDoesNotMatchItsConversion();
      return;
  }
}

// An argument as the run-time half takes it.
struct FormatArgument {
  ArgumentKind kind = ArgumentKind::kUnsupported;
  unsigned long long integer = 0;  // modulo 2^64: a negative value is sign-extended
  long double floating = 0;
  std::string_view text;
  const void* pointer = nullptr;
};

template <typename T>
FormatArgument MakeArgument(const T& value) {
  using U = std::decay_t<const T&>;  // a char array is a const char*
  FormatArgument a;
  a.kind = KindOf<U>();
  if constexpr (KindOf<U>() == ArgumentKind::kInteger) {
    a.integer = static_cast<unsigned long long>(value);
  } else if constexpr (KindOf<U>() == ArgumentKind::kFloating || KindOf<U>() == ArgumentKind::kLongDouble) {
    a.floating = static_cast<long double>(value);
  } else if constexpr (KindOf<U>() == ArgumentKind::kString) {
    if constexpr (std::is_pointer_v<U>) {
      const U pointer = value;
      a.text = pointer == nullptr ? std::string_view("(null)") : std::string_view(pointer);
    } else {
      a.text = std::string_view(value);
    }
  } else if constexpr (KindOf<U>() == ArgumentKind::kPointer) {
    a.pointer = const_cast<const void*>(static_cast<const volatile void*>(value));
  }
  return a;
}

// Fills `format` with `args`, checking them first; on a mismatch the format text comes back as it is.
std::string FillFormat(std::string_view format, std::span<const FormatArgument> args);

}  // namespace format_detail

// ---- checks that tests and static_asserts can ask ------------------------------------------

// The check of a literal (or any constant) format against arguments of types Args.
template <typename... Args>
constexpr FormatCheck CheckFormat(std::string_view format) {
  return format_detail::CheckConversions(format, format_detail::kKindsOf<Args...>);
}

// The check of both texts of a catalogue row against arguments of types Args.
template <typename... Args>
constexpr FormatCheck CheckFormat(const CatalogueEntry& entry) {
  if (const FormatCheck english = CheckFormat<Args...>(entry.english); !english.ok()) return english;
  FormatCheck russian = CheckFormat<Args...>(entry.russian);
  russian.inRussian = !russian.ok();
  return russian;
}

// The check of both texts of a catalogue message against arguments of types Args.
template <typename... Args>
constexpr FormatCheck CheckFormat(MessageId id) {
  const std::size_t row = CatalogueIndexOf(id);
  if (row == kCatalogueSize) return {FormatProblem::kUnknownMessage, 0, 0};
  return CheckFormat<Args...>(kCatalogue[row]);
}

template <typename... Args>
constexpr bool FormatMatches(MessageId id) {
  return CheckFormat<Args...>(id).ok();
}

template <typename... Args>
constexpr bool FormatMatches(std::string_view format) {
  return CheckFormat<Args...>(format).ok();
}

// ---- the checked formats ---------------------------------------------------------------------

// A message id that has been checked against the argument types Args (decayed), like
// std::format_string: made at compile time from a MessageId, refused there on a mismatch.
template <typename... Args>
class MessageFormat {
 public:
  // Implicit on purpose: the id converts where the call is written.
  consteval MessageFormat(MessageId id) : id_(id) {  // NOLINT(google-explicit-constructor)
    format_detail::RefuseUnlessOk(CheckFormat<Args...>(id));
  }
  constexpr MessageId id() const { return id_; }

 private:
  MessageId id_;
};

// A literal format checked against the argument types Args (decayed).
template <typename... Args>
class LiteralFormat {
 public:
  template <std::size_t N>
  consteval LiteralFormat(const char (&text)[N]) : text_(text) {  // NOLINT(google-explicit-constructor)
    format_detail::RefuseUnlessOk(CheckFormat<Args...>(text_));
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// The parameter types to write in a function that passes a checked format on:
//   template <typename... Args>
//   std::string Format(MessageFormatFor<Args...> format, Args&&... args) const {
//     return FormatMessage(format, language, std::forward<Args>(args)...);
//   }
template <typename... Args>
using MessageFormatFor = MessageFormat<std::decay_t<Args>...>;
template <typename... Args>
using LiteralFormatFor = LiteralFormat<std::decay_t<Args>...>;

// The text of `format`'s message in `language`, filled with `args`.
template <typename... Args>
[[nodiscard]] std::string FormatMessage(MessageFormatFor<Args...> format, Language language, Args&&... args) {
  const std::array<format_detail::FormatArgument, sizeof...(Args)> filled{format_detail::MakeArgument(args)...};
  return format_detail::FillFormat(GetMessageText(format.id(), language), filled);
}

// A literal format filled with `args` ("%%" halves even when there are none).
template <typename... Args>
[[nodiscard]] std::string FormatText(LiteralFormatFor<Args...> format, Args&&... args) {
  const std::array<format_detail::FormatArgument, sizeof...(Args)> filled{format_detail::MakeArgument(args)...};
  return format_detail::FillFormat(format.text(), filled);
}

// A format made at run time, checked at run time: on a mismatch (or a conversion this formatter
// does not take) the result is `format` itself, unfilled. Argument types that no conversion takes
// are refused while compiling.
template <typename... Args>
[[nodiscard]] std::string FormatRuntime(std::string_view format, Args&&... args) {
  static_assert(((format_detail::KindOf<std::decay_t<Args>>() != format_detail::ArgumentKind::kUnsupported) && ...),
                "FormatRuntime: an argument of a type that no printf conversion takes");
  const std::array<format_detail::FormatArgument, sizeof...(Args)> filled{format_detail::MakeArgument(args)...};
  return format_detail::FillFormat(format, filled);
}

}  // namespace vantor
