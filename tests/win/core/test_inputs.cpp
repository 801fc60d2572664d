// The core test program is not packed, so it defines what packing would
// emit: a small sound payload and fixed build strings.
#include "launcher/build_inputs.h"
#include "payload/payload_data.h"

extern "C" const unsigned char payload_data[] = {'Z', 'Q', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
extern "C" const uint64_t payload_size = sizeof payload_data;

extern "C" const wchar_t extraction_template[] = L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
extern "C" const wchar_t product_name[] = L"Voskar Core Test";
extern "C" const wchar_t product_version[] = L"1.0";
extern "C" const wchar_t file_version[] = L"1.0.0";
extern "C" const wchar_t version_string[] = L"1.0-1.0.0";
