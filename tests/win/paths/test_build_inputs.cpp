// Unit tests are not packed, so the strings that packing emits are defined
// here with fixed values the tests can expect.
#include "launcher/build_inputs.h"

extern "C" const wchar_t extraction_template[] = L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
extern "C" const wchar_t product_name[] = L"Voskar Test";
extern "C" const wchar_t product_version[] = L"1.2";
extern "C" const wchar_t file_version[] = L"3.4.5";
extern "C" const wchar_t version_string[] = L"1.2-3.4.5";

// Never read by these tests; the launcher library refers to it.
#include "payload/payload_data.h"

extern "C" const unsigned char payload_data[] = {'Z', 'Q', 'Y'};
extern "C" const uint64_t payload_size = sizeof payload_data;
