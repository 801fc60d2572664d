// The host calls that read the same on every system voskar-pack runs on.
#include "packer/host/host_system.h"

#include <thread>

int available_processors()
{
    unsigned count = std::thread::hardware_concurrency();
    return count < 1 ? 1 : count > 64 ? 64 : static_cast<int>(count);
}
