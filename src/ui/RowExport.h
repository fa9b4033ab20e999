// Rows as delimited text for the clipboard and for CSV files (RFC 4180): a
// field holding the separator, a double quote, CR or LF is put in double
// quotes with each of its double quotes doubled; other fields stay as they are.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnwick::ui {

inline constexpr char kCsvSeparator = ',';
inline constexpr std::string_view kCsvLineEnd = "\r\n";
inline constexpr char kCopySeparator = '\t';
inline constexpr std::string_view kCopyLineEnd = "\n";

// Appends the fields as one record and the line end to str.
void AppendRecord(std::string& str, std::span<const std::string_view> aFields, char chSeparator,
                  std::string_view szLineEnd);

}  // namespace tarnwick::ui
