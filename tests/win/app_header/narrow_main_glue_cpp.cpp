// The one line that packs the C++ build of the narrow-main probe.
#include <voskar/app.h>
VOSKAR_MAIN(probe_main)
