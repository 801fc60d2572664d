// The symbols that packing emits into every launcher (payload and build
// strings), for a test program that links the launcher library but is not a
// packed executable.
#include "launcher/build_inputs.h"
#include "payload/payload_data.h"

extern "C" const unsigned char payload_data[] = {'Z', 'Q', 'Y'};
extern "C" const uint64_t payload_size = sizeof payload_data;

extern "C" const wchar_t extraction_template[] = L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
extern "C" const wchar_t product_name[] = L"child_test";
extern "C" const wchar_t product_version[] = L"1.0";
extern "C" const wchar_t file_version[] = L"1.0";
extern "C" const wchar_t version_string[] = L"1.0-1.0";
