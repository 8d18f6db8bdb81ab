// The frame's string value types: byte strings and UTF-8 texts for people.
#pragma once

#include <string>
#include <string_view>

class VELString {
 public:
  VELString() = default;
  // Null becomes the empty text, so a null and "" compare equal.
  VELString(const char* iText) : _text(iText ? iText : "") {}  // NOLINT: converts like text
  explicit VELString(std::string iText) : _text(std::move(iText)) {}

  // Points into this object: with a getter that returns by value, such as
  // VELAfrModelBase::GetName, keep the string in a variable first, or the pointer dangles after
  // the statement.
  const char* CastToCharPtr() const { return _text.c_str(); }
  // Counts bytes, not characters: a UTF-8 "é" counts as 2.
  int GetLengthInChar() const { return static_cast<int>(_text.size()); }
  bool IsEmpty() const { return _text.empty(); }
  const std::string& Str() const { return _text; }

  friend bool operator==(const VELString&, const VELString&) = default;

 private:
  std::string _text;
};

class VELUnicodeString {
 public:
  VELUnicodeString() = default;
  VELUnicodeString(const char* iText) : _text(iText ? iText : "") {}  // NOLINT: converts like text
  explicit VELUnicodeString(std::string iText) : _text(std::move(iText)) {}

  const char* ConvertToChar() const { return _text.c_str(); }
  bool IsEmpty() const { return _text.empty(); }
  const std::string& Str() const { return _text; }

  // Compares bytes without Unicode normalization, so a precomposed "é" differs from "e" plus a
  // combining accent.
  friend bool operator==(const VELUnicodeString&, const VELUnicodeString&) = default;

 private:
  std::string _text;
};
