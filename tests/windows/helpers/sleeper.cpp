// Stands in for a core: sleeps until it is ended. The tests copy it as "xray.exe".
#include <windows.h>

int main() {
    Sleep(INFINITE);
    return 0;
}
