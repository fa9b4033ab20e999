/*
 * Scans the arguments after the program name once, before any Qt object exists. --help, -h and
 * --version print their text and end the run with 0. Options Qt knows are skipped, along with the
 * value after one that takes a value. The first other argument prints the usage to standard error
 * and ends the run with 2.
 */
#include "CommandLine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace tarnwick::ui {

namespace {

constexpr const char* kUsage =
    "Usage: tarnwick [--help | --version]\n"
    "Opens the sensor's window; a second start brings the running window to the front.\n"
    "\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Qt's own options (-platform NAME, -display NAME, -style NAME, ...) are passed on.\n";

// QApplication's options, with one dash or two; those in the first table
// take a value.
constexpr std::array<std::string_view, 14> kQtValueOptions = {
    "platform",   "platformpluginpath", "platformtheme", "plugin",      "display", "name",    "title",
    "geometry",   "session",            "style",         "stylesheet",  "qwindowgeometry", "qwindowtitle",
    "qwindowicon",
};
constexpr std::array<std::string_view, 5> kQtFlagOptions = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

// Both "--style" and "-style" give "style"; an argument without a dash gives an empty name, which
// no table lists, so a bare word is unknown.
std::string_view OptionName(std::string_view szArg)
{
    if (szArg.starts_with("--"))
        return szArg.substr(2);
    return szArg.starts_with('-') ? szArg.substr(1) : std::string_view();
}

template <size_t N>
bool Listed(const std::array<std::string_view, N>& aNames, std::string_view szName)
{
    return std::find(aNames.begin(), aNames.end(), szName) != aNames.end();
}

}  // namespace

std::optional<int> HandleCommandLine(std::span<char* const> aArgs)
{
    for (size_t i = 1; i < aArgs.size(); ++i) {
        const std::string_view szArg = aArgs[i];
        if (szArg == "--help" || szArg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (szArg == "--version") {
            std::printf("tarnwick %s\n", TARNWICK_VERSION);
            return 0;
        }
        const std::string_view szName = OptionName(szArg);
        // A value option given last has nothing to skip, so it falls through and is reported as
        // unknown; one given earlier swallows the next argument, even if that argument is
        // "--help".
        if (Listed(kQtValueOptions, szName) && i + 1 < aArgs.size()) {
            ++i;
            continue;
        }
        if (Listed(kQtFlagOptions, szName))
            continue;
        std::fprintf(stderr, "tarnwick: unknown argument '%.*s'\n%s", static_cast<int>(szArg.size()), szArg.data(),
                     kUsage);
        return 2;
    }
    return std::nullopt;
}

}  // namespace tarnwick::ui
