// The process entry of a Win32 program on the stand-in: main builds the command line from argv
// (arguments with blanks quoted), reads the frame limit from NIMBARA_WIN32_FRAMES and calls
// wWinMain with an instance of the program's resources; its result is the exit code.
#include "Win32StandIn.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    std::wstring commandLine;
    for (int i = 0; i < argc; ++i) {
        const std::wstring argument = Win32StandIn::Widen(argv[i]);
        if (i > 0)
            commandLine += L' ';
        commandLine += argument.find(L' ') == std::wstring::npos ? argument : L"\"" + argument + L"\"";
    }
    Win32StandIn::SetCommandLine(commandLine);
    if (const char* frames = std::getenv("NIMBARA_WIN32_FRAMES"))
        Win32StandIn::SetFrameLimit(std::atoi(frames));
    std::wstring arguments = commandLine.substr(std::min(commandLine.size(), commandLine.find(L' ')));
    if (!arguments.empty() && arguments[0] == L' ')
        arguments.erase(0, 1);
    return wWinMain(Win32StandIn::MakeInstance(Win32StandIn::ProgramResources()), nullptr, arguments.data(),
                    SW_SHOWDEFAULT);
}
