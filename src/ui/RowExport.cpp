/*
 * Appends one delimited record to the caller's string, quoting only the fields that need it. The
 * separator and line end are the caller's, so the same code serves both CSV files and clipboard
 * text.
 */
#include "ui/RowExport.h"

namespace tarnwick::ui {

void AppendRecord(std::string& str, std::span<const std::string_view> aFields, char chSeparator,
                  std::string_view szLineEnd)
{
    for (size_t i = 0; i < aFields.size(); ++i) {
        if (i > 0)
            str += chSeparator;
        const std::string_view sz = aFields[i];
        // Rebuilt for each field; the current separator is one of the characters that force
        // quoting.
        const char aszSpecial[] = {chSeparator, '"', '\r', '\n'};
        if (sz.find_first_of(std::string_view(aszSpecial, sizeof aszSpecial)) == std::string_view::npos) {
            str += sz;
            continue;
        }
        // With ',' as separator, the field a"b becomes "a""b", and the field x,y becomes "x,y".
        str += '"';
        for (char c : sz) {
            if (c == '"')
                str += '"';
            str += c;
        }
        str += '"';
    }
    str += szLineEnd;
}

}  // namespace tarnwick::ui
