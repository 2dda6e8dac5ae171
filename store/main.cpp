// drelm-store: the program around runTool (tool.h). On Windows the arguments are read
// in their UTF-16 form and passed on as UTF-8, so that any file name survives.
#include <cstdio>
#include <string>
#include <vector>

#include "store/tool.h"

#ifdef _WIN32
#include <windows.h>  // before shellapi.h, which needs its types
#endif
#ifdef _WIN32
#include <io.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

int main(int argc, char **argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    static_cast<void>(argv);
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size > 0 ? size_t(size) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &arg[0], size, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        args.push_back(arg);
    }
    LocalFree(wide);
    const bool terminal = _isatty(_fileno(stderr)) != 0;
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const bool terminal = isatty(fileno(stderr)) != 0;
#endif
    static_cast<void>(argc);
    return drelm::store::runTool(args, stdout, stderr, terminal);
}
