// Holds a serial port open, as another program would, until its standard input ends:
//   wine_hold_port.exe \\.\COM6 Z:\tmp\held     (the file appears once the port is held)
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/serial_port.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: wine_hold_port PORT FLAG-FILE\n";
        return 2;
    }
    const platform::PortHandle handle = platform::OpenPortExclusive(argv[1]);
    if (handle == platform::INVALID_PORT_HANDLE) {
        std::cerr << "cannot open " << argv[1] << ": error " << platform::LastErrorCode() << "\n";
        return 1;
    }
    std::FILE* flag = std::fopen(argv[2], "w");
    if (flag != nullptr) std::fclose(flag);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    platform::ClosePort(handle);
    return 0;
}
