#include <cstdio>

int main()
{
    std::puts("Orvane Creator: the main window is not built yet. The engines run through the test "
              "drivers in build/bin (montu-image, engine-cli, disc-job, conv-cli).");
    return 0;
}
