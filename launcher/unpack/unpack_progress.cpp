#include "launcher/unpack/unpack_progress.h"

std::atomic<uint64_t> unpacked_bytes{0};
