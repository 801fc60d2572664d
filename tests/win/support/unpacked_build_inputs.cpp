// Test programs link the launcher library but are not packed, so this stands
// in for what packing emits: a payload that is only a header and an empty
// trailer, and fixed build strings the tests can expect.
#include "payload/build_inputs.h"
#include "payload/payload_data.h"

extern "C" const unsigned char payload_data[] = {'Z', 'Q', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
extern "C" const uint64_t payload_size = sizeof payload_data;
extern "C" const uint64_t manifest_size = 0;

extern "C" const wchar_t extraction_template[] = L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
extern "C" const wchar_t product_name[] = L"Voskar Test";
extern "C" const wchar_t product_version[] = L"1.2";
extern "C" const wchar_t file_version[] = L"3.4.5";
extern "C" const wchar_t version_string[] = L"1.2-3.4.5";
// Tests that want the job, the sweep or the session window call them
// directly; a test program that runs the launcher must not sweep the scratch
// directories of others.
extern "C" const uint64_t end_app_with_launcher = 0;
extern "C" const uint64_t sweep_dead_runs = 0;
extern "C" const uint64_t session_end_window = 0;
extern "C" const uint64_t unpack_window = 0;
extern "C" const uint64_t unpacked_size = 0;
extern "C" const uint64_t cache_mode = 0;
// Of the length a packed build's has: the cache stamp holds its digits.
extern "C" const wchar_t payload_identity[] = L"00112233445566778899aabbccddeeff";
extern "C" const uint64_t main_is_executable = 0;
