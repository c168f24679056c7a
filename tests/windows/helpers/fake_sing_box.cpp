// Stand-in for sing-box under the guard's service: prints one line with its process id and
// command line to standard output (the service log), then runs until it is killed or a file
// "exit-sing-box" appears in the data folder (two folders above its configuration file).
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    std::wstring config;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wstring(argv[i]) == L"-c") config = argv[i + 1];
    }
    std::printf("fake sing-box %lu %ls\n", GetCurrentProcessId(), GetCommandLineW());
    std::fflush(stdout);
    const std::wstring service = config.substr(0, config.find_last_of(L'\\'));
    const std::wstring exitFile =
        service.substr(0, service.find_last_of(L'\\')) + L"\\exit-sing-box";
    while (GetFileAttributesW(exitFile.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(50);
    std::printf("fake sing-box exits\n");
    return 7;
}
